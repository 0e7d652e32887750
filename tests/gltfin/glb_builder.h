// Builds small GLB and glTF inputs for the import tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <gtest/gtest.h>

#include "Options.h"
#include "graph/Scene.h"
#include "readers/gltf/GltfAccessor.h"
#include "readers/gltf/GltfCheck.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "test_support.h"

namespace glbtest {

inline std::filesystem::path inputBase() {
    namespace fs = std::filesystem;
    // Memory-backed where the system has it: the robustness tests write
    // thousands of small files.
    fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("kestrune-gltfin-" + std::to_string(::getpid()));
}

// Removes this process's input folders when the tests end.
class InputCleanup : public testing::Environment {
public:
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(inputBase(), ec);
    }
};
inline testing::Environment* const kInputCleanup = testing::AddGlobalTestEnvironment(new InputCleanup);

// A fresh folder for input files that the tests write. It lies outside the
// test output, whose GLB files are all checked by the validator.
inline std::string inputDir(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path dir = inputBase() / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir, ec);
    return dir.string();
}

inline void putU32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}

// A GLB container from a JSON text and binary chunk bytes, padded as written
// by a conforming writer. `withBin` false leaves the binary chunk out.
inline std::string container(std::string json, std::string bin, bool withBin = true) {
    while (json.size() % 4) json.push_back(' ');
    while (bin.size() % 4) bin.push_back('\0');
    std::string out = "glTF";
    putU32(out, 2);
    putU32(out, uint32_t(12 + 8 + json.size() + (withBin ? 8 + bin.size() : 0)));
    putU32(out, uint32_t(json.size()));
    out += "JSON";
    out += json;
    if (withBin) {
        putU32(out, uint32_t(bin.size()));
        out += std::string("BIN\0", 4);
        out += bin;
    }
    return out;
}

// Collects binary data, buffer views and accessors; `glb` wraps them with the
// rest of a document given as JSON members.
class Builder {
public:
    std::string bin;
    std::vector<std::string> views;
    std::vector<std::string> accessors;
    std::string moreBuffers;  // entries of "buffers" after buffer 0, each with a leading comma

    // Appends bytes at a 4-byte boundary as a new buffer view; returns its index.
    int view(const void* data, size_t size, int stride = 0, const std::string& extra = "") {
        while (bin.size() % 4) bin.push_back('\0');
        size_t offset = bin.size();
        bin.append(static_cast<const char*>(data), size);
        std::string v =
            "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) + ",\"byteLength\":" + std::to_string(size);
        if (stride) v += ",\"byteStride\":" + std::to_string(stride);
        v += extra + "}";
        views.push_back(v);
        return int(views.size() - 1);
    }

    template <typename T>
    int view(const std::vector<T>& values, int stride = 0) {
        return view(values.data(), values.size() * sizeof(T), stride);
    }

    // Adds an accessor as raw JSON members; returns its index.
    int accessor(const std::string& members) {
        accessors.push_back("{" + members + "}");
        return int(accessors.size() - 1);
    }

    // A tightly packed accessor over new data.
    template <typename T>
    int accessor(const std::vector<T>& values, int componentType, const std::string& type, int count,
                 const std::string& extra = "") {
        int v = view(values);
        return accessor("\"bufferView\":" + std::to_string(v) + ",\"componentType\":" + std::to_string(componentType) +
                        ",\"type\":\"" + type + "\",\"count\":" + std::to_string(count) + extra);
    }

    int floats(const std::vector<float>& values, const std::string& type) {
        static const std::pair<const char*, int> sizes[] = {
            {"SCALAR", 1}, {"VEC2", 2}, {"VEC3", 3}, {"VEC4", 4}, {"MAT4", 16}};
        int n = 1;
        for (auto& s : sizes)
            if (type == s.first) n = s.second;
        return accessor(values, 5126, type, int(values.size()) / n);
    }

    // The document: asset, buffer, views and accessors, then `rest` (further
    // members, without a leading comma).
    std::string json(const std::string& rest) const {
        std::string j = "{\"asset\":{\"version\":\"2.0\"},\"buffers\":[{\"byteLength\":" + std::to_string(bin.size()) +
                        "}" + moreBuffers + "]";
        j += ",\"bufferViews\":[" + join(views) + "]";
        j += ",\"accessors\":[" + join(accessors) + "]";
        if (!rest.empty()) j += "," + rest;
        return j + "}";
    }

    std::string glb(const std::string& rest) const { return container(json(rest), bin); }

private:
    static std::string join(const std::vector<std::string>& parts) {
        std::string s;
        for (size_t i = 0; i < parts.size(); ++i) s += (i ? "," : "") + parts[i];
        return s;
    }
};

// A glTF JSON text bound to the gltf:: records; `check` runs the reference
// pass as the reader does before converting.
inline gltf::Gltf bindJson(const std::string& json, bool check) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    EXPECT_FALSE(doc.HasParseError()) << json;
    gltf::Gltf g;
    gltf::Get(g, doc);
    if (check) CheckDocument(g);
    return g;
}

// An in-memory document over a builder's data, bound as the reader binds it.
struct Doc {
    GltfData data;
    GltfLoadState state;

    explicit Doc(const Builder& b, const std::string& rest = "", const std::string& path = "") {
        std::string json = b.json(rest);
        data.path = path;
        data.document.Parse(json.c_str(), json.size());
        EXPECT_FALSE(data.document.HasParseError());
        data.bin.assign(b.bin.begin(), b.bin.end());
        data.glb = true;
        data.fileSize = int64_t(json.size() + b.bin.size() + 28);
        gltf::Get(data.gltf, data.document);
        CheckDocument(data.gltf);  // as the reader does before converting
        state.data = &data;
    }

    template <typename Dst>
    std::vector<Dst> get(int accessor) const {
        return ExtractAccessorData<Dst>(data.gltf.accessors.at(size_t(accessor)), state);
    }
};

// Reads GLB bytes through the reader, from a file in a fresh input folder;
// the reader's output and error text are kept.
struct Loaded {
    std::unique_ptr<Scene> scene;
    std::string out;
    std::string err;
    std::string path;
};

inline Loaded load(const std::string& bytes, const std::string& name = "fixture.glb") {
    Loaded r;
    static std::map<std::string, std::string> dirs;  // one fresh folder per name and process
    auto dir = dirs.find(name);
    if (dir == dirs.end()) dir = dirs.emplace(name, inputDir("load_" + name)).first;
    r.path = dir->second + "/" + name;
    testsupport::writeFile(r.path, bytes);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    r.scene.reset(SceneReadGLTF(r.path, ReadOptions()));
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

// Sends standard output and error to nowhere while it lives (for loops over
// many broken inputs, whose messages are not examined).
class Silence {
public:
    Silence() {
        std::fflush(stdout);
        std::fflush(stderr);
        out = ::dup(1);
        err = ::dup(2);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::close(null);
    }
    ~Silence() {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(out, 1);
        ::dup2(err, 2);
        ::close(out);
        ::close(err);
    }

private:
    int out, err;
};

// Reads GLB bytes through the reader without looking at its messages; true
// when a scene came back.
inline bool loadsQuietly(const std::string& bytes, const std::string& path) {
    testsupport::writeFile(path, bytes);
    std::unique_ptr<Scene> scene(SceneReadGLTF(path, ReadOptions()));
    return scene != nullptr;
}

// Node of the scene by unique ID, searched without recursion (the last in
// pre-order when several share one).
inline GraphNode* findNode(const Scene& scene, uint64_t id, const std::string& name = "") {
    std::vector<GraphNode*> pending;
    if (scene.root) pending.push_back(scene.root);
    GraphNode* found = nullptr;
    while (!pending.empty()) {
        GraphNode* n = pending.back();
        pending.pop_back();
        if (n->GetUniqueID() == id && (name.empty() || n->GetName() == name)) found = n;
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) pending.push_back(*it);
    }
    return found;
}

}  // namespace glbtest
