#include "fuzz_inputs.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Driver.h"
#include "Jzon.h"
#include "Options.h"
#include "SceneSerializer.h"
#include "graph/Scene.h"
#include "readers/gltf/SceneReadGLTF.h"

namespace fuzzinputs {

namespace {

namespace fs = std::filesystem;

// A scratch folder of this process, emptied before each input.
const fs::path& ScratchDir() {
    static const fs::path dir = fs::temp_directory_path() / ("kestrune-fuzz-" + std::to_string(getpid()));
    return dir;
}

fs::path FreshScratchDir() {
    std::error_code ec;
    fs::remove_all(ScratchDir(), ec);
    fs::create_directories(ScratchDir(), ec);
    return ScratchDir();
}

bool WriteBytes(const fs::path& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary);
    if (size > 0) out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

bool StartsWith(const uint8_t* data, size_t size, const char* prefix) {
    std::string p(prefix);
    return size >= p.size() && std::equal(p.begin(), p.end(), reinterpret_cast<const char*>(data));
}

// The extension the program would see for these bytes: GLB by its magic,
// ".gltf" for text that opens with a brace, FBX otherwise.
const char* ExtensionFor(const uint8_t* data, size_t size) {
    if (StartsWith(data, size, "glTF")) return ".glb";
    for (size_t i = 0; i < size; ++i) {
        char c = static_cast<char>(data[i]);
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c == '{') return ".gltf";
        break;
    }
    return ".fbx";
}

}  // namespace

void ParseJson(const uint8_t* data, size_t size) {
    Jzon::Parser parser;
    Jzon::Node node = parser.parseString(std::string(reinterpret_cast<const char*>(data), size));
    if (node.type() == Jzon::Node::Invalid) return;
    std::string text;
    Jzon::Writer(Jzon::NoFormat).writeString(node, text);
    // Indented text grows with the square of the nesting depth; small inputs
    // are enough to reach the indenting code.
    if (size <= 1024) Jzon::Writer(Jzon::StandardFormat).writeString(node, text);
}

void ReadGltf(const uint8_t* data, size_t size) {
    const bool glb = StartsWith(data, size, "glTF");
    fs::path input = FreshScratchDir() / (glb ? "input.glb" : "input.gltf");
    if (!WriteBytes(input, data, size)) return;
    delete SceneReadGLTF(input.string(), ReadOptions());
}

void Convert(const uint8_t* data, size_t size) {
    const fs::path dir = FreshScratchDir();
    const std::string ext = ExtensionFor(data, size);
    RunSettings settings;
    settings.inputPath = (dir / ("input" + ext)).string();
    if (!WriteBytes(settings.inputPath, data, size)) return;

    const std::string json = (dir / "out.json").string();
    const std::string glb = (dir / "out.glb").string();
    const std::string meta = (dir / "meta.json").string();
    if (size % 2 == 0) {
        // Model and takes into the GLB file, the other documents as JSON.
        settings.paths.model = glb;
        settings.paths.animation = glb;
        settings.paths.materials = json;
        settings.paths.metadata = json;
    } else {
        // Model, materials and takes as JSON; metadata beside a GLB file.
        settings.paths.model = json;
        settings.paths.animation = json;
        settings.paths.materials = json;
        settings.paths.metadata = glb;
    }
    settings.paths.sceneMetadata = meta;
    settings.manifestPath = (dir / "manifest.json").string();
    settings.unwrap = (size / 2) % 2 == 1;
    settings.compression = (size / 4) % 2 == 1 ? "draco" : "none";
    settings.readOptions.convertCameras = true;
    settings.readOptions.convertLights = true;

    SceneSerializer serializer;
    RegisterSceneFormats(serializer);
    ConvertScene(settings, serializer);
}

InputFunction FindTarget(const std::string& name) {
    if (name == "jzon") return ParseJson;
    if (name == "gltf") return ReadGltf;
    if (name == "convert") return Convert;
    return nullptr;
}

std::vector<std::string> TargetNames() { return {"jzon", "gltf", "convert"}; }

}  // namespace fuzzinputs
