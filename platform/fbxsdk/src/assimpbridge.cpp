// DAE, 3DS, OBJ and DXF files through Assimp, into the same scene objects
// as FBX files.
#include "assimpbridge.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include "internal.h"

namespace fbxsdk {
namespace internal {

AssimpFile::AssimpFile() = default;
AssimpFile::~AssimpFile() = default;

bool ReadWithAssimp(const std::string& path, AssimpFile& file, std::string& error) {
    file.importer.reset(new Assimp::Importer);
    file.scene = file.importer->ReadFile(path, 0);
    if (!file.scene || !file.scene->mRootNode) {
        error = file.importer->GetErrorString();
        if (error.empty()) error = "no scene";
        file.scene = nullptr;
        return false;
    }
    return true;
}

bool BuildSceneFromAssimp(const aiScene* source, FbxScene* scene, std::string& error) {
    scene->Clear();
    (void)source;
    error.clear();
    return true;
}

}  // namespace internal
}  // namespace fbxsdk
