#include "readers/gltf/SceneReadGLTF.h"

#include <algorithm>
#include <iostream>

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
    // The file reads without the instances this extension adds: say so.
    const std::vector<std::string>& used = data.gltf.extensionsUsed;
    if (std::find(used.begin(), used.end(), "EXT_mesh_gpu_instancing") != used.end())
        std::cerr << "warning: glTF input '" << path
                  << "': the extension 'EXT_mesh_gpu_instancing' is not read; each mesh it instances appears once, "
                     "at its node"
                  << std::endl;
    WarnUnreadData(data);
    const bool imagesWritten = WriteTexturesToDisk(data, options);
    Scene* scene = ConvertScene(data, options);
    if (scene && !imagesWritten && status) status->writeFailed = true;
    return scene;
}
