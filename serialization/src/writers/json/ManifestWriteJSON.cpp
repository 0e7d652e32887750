#include "writers/json/ManifestWriteJSON.h"

#include "Options.h"
#include "writers/json/JsonWriterCommon.h"

namespace {

// Output names become member names, which the JSON writer writes as they are:
// a double quote, a backslash (as in a Windows path) or a control character
// would make the manifest invalid, so those are escaped here.
std::string MemberName(const std::string& name) {
    static const char kHex[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(name.size());
    for (char c : name) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += c;
        } else if (byte < 0x20) {
            escaped += "\\u00";
            escaped += kHex[byte >> 4];
            escaped += kHex[byte & 15];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

}  // namespace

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
        manifest.add(MemberName(name), roles);
    }
    return WriteDocumentJSON(path, manifest, Jzon::StandardFormat);
}
