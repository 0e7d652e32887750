/*
 * Builds one JSON object that maps each output file name to an array of its roles, then hands it
 * to WriteDocumentJSON, always pretty-printed, and returns that result. The roles are tested
 * independently in a fixed order; a file with none gets an empty array.
 */
#include "writers/json/ManifestWriteJSON.h"

#include "Options.h"
#include "writers/json/JsonWriterCommon.h"

bool ManifestWriteJSON(const std::string& path, const std::vector<std::pair<std::string, WriteOptions>>& files) {
    Jzon::Node manifest = Jzon::object();
    for (const auto& [name, options] : files) {
        Jzon::Node roles = Jzon::array();
        if (options.model) {
            roles.add(Jzon::Node("model"));
        }
        if (options.sceneMetadata) {
            roles.add(Jzon::Node("scene"));
        }
        if (options.materials) {
            roles.add(Jzon::Node("materials"));
        }
        if (options.metadata) {
            roles.add(Jzon::Node("metadata"));
        }
        if (!options.animations.empty()) {
            roles.add(Jzon::Node("animation"));
        }
        manifest.add(name, roles);
    }
    return WriteDocumentJSON(path, manifest, true);
}
