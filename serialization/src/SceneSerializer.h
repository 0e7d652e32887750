// Registry of the scene readers and writers, keyed by file extension.
#pragma once

#include <map>
#include <string>

#include "ReadStatus.h"

class Scene;
struct ReadOptions;
struct WriteOptions;

// Reads the file at path into a new Scene that the caller owns, or returns
// null and records why in status (when given).
typedef Scene* (*SceneReadFunction)(const std::string& path, const ReadOptions& options, ReadStatus* status);
// Writes the scene to the file at path; true on success.
typedef bool (*SceneWriteFunction)(const std::string& path, const Scene* scene, const WriteOptions& options);

class SceneSerializer {
public:
    // Store the function under the lowercased extension, replacing an earlier
    // registration of that key. Always true.
    bool RegisterReader(const std::string& extension, SceneReadFunction function);
    bool RegisterWriter(const std::string& extension, SceneWriteFunction function);

    // Try the keys in ascending byte order and call the function of the first
    // one that ends the lowercased path, with the path as given. Its result is
    // final. Null or false, silently, when no key ends the path.
    // Read fills status (when given) afresh: a null Scene whose reader
    // recorded no reason, or no reader at all, counts as NotLoaded.
    Scene* Read(const std::string& path, const ReadOptions& options, ReadStatus* status = nullptr) const;
    bool Write(const std::string& path, const Scene* scene, const WriteOptions& options) const;

    // The function Read or Write would call for path, or null.
    SceneReadFunction ReaderFor(const std::string& path) const;
    SceneWriteFunction WriterFor(const std::string& path) const;

private:
    std::map<std::string, SceneReadFunction> readers;
    std::map<std::string, SceneWriteFunction> writers;
};
