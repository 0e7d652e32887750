// DAE, 3DS, OBJ and DXF files through Assimp.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct aiAnimation;
struct aiNode;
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
    // Read in windows of time: the animations, gathered from the windows,
    // that stand for the scene's.
    bool windowed = false;
    std::vector<std::unique_ptr<aiAnimation>> animations;
    AssimpFile();
    ~AssimpFile();
};

// The meshes of the scene a node holds, as indices into its mesh list (those
// out of range left out). Nodes that hold the same list share one mesh.
std::vector<unsigned> MeshesOfNode(const aiScene* scene, const aiNode* node);

// Reads the file with Assimp (no post-processing) on a stack of
// `file.stackBytes`, opening no other file; false with `error` set.
bool ReadWithAssimp(const std::string& path, AssimpFile& file, std::string& error);
// Reads a DAE file whose animations are read in windows of about `keys` keys
// of their longest channel; `bytes` is the whole file. Where the windows
// cannot be made or do not agree, it is read at once when `orWhole`, else
// refused.
bool ReadDaeInWindows(const std::string& path, std::string_view bytes, size_t keys, bool orWhole, AssimpFile& file,
                      std::string& error);
// Fills `scene` (emptied first) with the node tree, cameras, lights and
// animations; `unitScale` is the length unit in centimetres.
bool BuildSceneFromAssimp(const AssimpFile& file, FbxScene* scene, double unitScale, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
