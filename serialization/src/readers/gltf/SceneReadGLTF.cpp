#include "readers/gltf/SceneReadGLTF.h"

#include "graph/Scene.h"
#include "readers/gltf/GltfCheck.h"
#include "readers/gltf/GltfConvert.h"
#include "readers/gltf/GltfData.h"
#include "readers/gltf/GltfImages.h"

Scene* SceneReadGLTF(const std::string& path, const ReadOptions& options, ReadStatus* status) {
    GltfData data;
    data.path = path;
    if (!ReadSourceData(path, data) || !RecordsWithinLimit(data)) return nullptr;
    gltf::Get(data.gltf, data.document);
    // Everything is bound: the parsed text is not needed any more, and its
    // memory goes to the scene that is built next.
    rapidjson::Document().Swap(data.document);
    if (!CheckRequiredExtensions(data.gltf)) return nullptr;
    CheckDocument(data.gltf);
    WarnUnreadData(data);
    const bool imagesWritten = WriteTexturesToDisk(data, options);
    Scene* scene = ConvertScene(data, options);
    if (scene && !imagesWritten && status) status->writeFailed = true;
    return scene;
}
