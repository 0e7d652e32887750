// The glTF files of the system's assimp test-model package, copied for the tests.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "glb_builder.h"

namespace glbtest {

// Copies every .gltf and .glb file of the package into a fresh input folder,
// so that image folders land there; returns the copies by package-relative
// path ("glTF2/..."). Empty when the package is not installed.
inline std::map<std::string, std::string> copyPackageModels(const std::string& name) {
    namespace fs = std::filesystem;
    static const char* const roots[] = {"/usr/share/assimp/models/glTF2", "/usr/share/assimp/models/glTF"};
    std::map<std::string, std::string> copies;
    std::string dir = inputDir(name);
    for (const char* root : roots) {
        if (!fs::is_directory(root)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".gltf" && ext != ".glb")) continue;
            std::string rel = fs::relative(entry.path(), fs::path(root).parent_path()).string();
            fs::path copy = fs::path(dir) / rel;
            fs::create_directories(copy.parent_path());
            fs::copy_file(entry.path(), copy, fs::copy_options::overwrite_existing);
            copies[rel] = copy.string();
        }
    }
    return copies;
}

}  // namespace glbtest
