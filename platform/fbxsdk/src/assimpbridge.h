// DAE, 3DS, OBJ and DXF files through Assimp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct aiScene;
namespace Assimp {
class Importer;
}

namespace fbxsdk {
class FbxScene;
namespace internal {

struct AssimpFile {
    std::unique_ptr<Assimp::Importer> importer;
    const aiScene* scene = nullptr;
    size_t stackBytes = 8u << 20;  // the stack its import and its release run on
    AssimpFile();
    ~AssimpFile();
};

// Reads the file with Assimp (no post-processing) on a stack of
// `file.stackBytes`, opening no other file; false with `error` set.
bool ReadWithAssimp(const std::string& path, AssimpFile& file, std::string& error);
// Fills `scene` (emptied first) with the node tree, cameras, lights and
// animations; `unitScale` is the length unit in centimetres.
bool BuildSceneFromAssimp(const aiScene* source, FbxScene* scene, double unitScale, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
