#include "writers/json/SceneWriteServerJSON.h"

#include "Options.h"
#include "graph/Scene.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

// Every flagged role is written to the same path, each document replacing the
// one before: model, materials, the selected takes, metadata, scene metadata.
bool SceneWriteServerJSON(const std::string& path, const Scene* scene, const WriteOptions& options) {
    bool written = true;
    if (options.model) {
        written = ModelWriteJSON(path, scene, options.prettyPrint) && written;
    }
    if (options.materials) {
        written = MaterialsWriteJSON(path, scene, options.prettyPrint) && written;
    }
    if (!options.animations.empty() && scene->animations.GetNumAnimations() > 0) {
        const NodeList list = BuildNodeArrayJSON(scene->root);
        // Takes that all fail alike (the folder is missing) say so once.
        std::string lastFailure;
        for (int i = 0; i < scene->animations.GetNumAnimations(); ++i) {
            const Animation* animation = scene->animations.GetAnimation(i);
            if (options.animations.count(animation->name) != 0) {
                written = AnimationWriteJSON(path, *animation, list, options.prettyPrint, &lastFailure) && written;
            }
        }
    }
    if (options.metadata) {
        written = MetadataWriteJSON(path, scene, options.prettyPrint) && written;
    }
    if (options.sceneMetadata) {
        written = SceneWriteJSON(path, scene) && written;
    }
    return written;
}
