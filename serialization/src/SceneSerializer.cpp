#include "SceneSerializer.h"

#include <cctype>

namespace {

std::string toLower(const std::string& text) {
    std::string result = text;
    for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return result;
}

// The function of the first key (in the map's byte order) that ends the
// lowercased path, or null. Only the end counts: a key met in a folder's name
// or inside the file name says nothing of the file's format.
template <typename Function>
Function findByExtension(const std::map<std::string, Function>& functions, const std::string& path) {
    const std::string lowered = toLower(path);
    for (const auto& entry : functions) {
        const std::string& key = entry.first;
        if (lowered.size() >= key.size() && lowered.compare(lowered.size() - key.size(), key.size(), key) == 0) {
            return entry.second;
        }
    }
    return nullptr;
}

}  // namespace

bool SceneSerializer::RegisterReader(const std::string& extension, SceneReadFunction function) {
    readers[toLower(extension)] = function;
    return true;
}

bool SceneSerializer::RegisterWriter(const std::string& extension, SceneWriteFunction function) {
    writers[toLower(extension)] = function;
    return true;
}

SceneReadFunction SceneSerializer::ReaderFor(const std::string& path) const { return findByExtension(readers, path); }

SceneWriteFunction SceneSerializer::WriterFor(const std::string& path) const { return findByExtension(writers, path); }

Scene* SceneSerializer::Read(const std::string& path, const ReadOptions& options, ReadStatus* status) const {
    if (status) *status = ReadStatus();
    SceneReadFunction reader = ReaderFor(path);
    Scene* scene = reader ? reader(path, options, status) : nullptr;
    if (!scene && status && status->outcome == ReadOutcome::Read) status->outcome = ReadOutcome::NotLoaded;
    return scene;
}

bool SceneSerializer::Write(const std::string& path, const Scene* scene, const WriteOptions& options) const {
    SceneWriteFunction writer = WriterFor(path);
    return writer ? writer(path, scene, options) : false;
}
