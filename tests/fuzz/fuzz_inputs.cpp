#include "fuzz_inputs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "Driver.h"
#include "Jzon.h"
#include "Options.h"
#include "OutputFile.h"
#include "SceneSerializer.h"
#include "fbxsdk/fbxsdk.h"
#include "graph/Scene.h"
#include "readers/gltf/SceneReadGLTF.h"

namespace fuzzinputs {

namespace {

namespace fs = std::filesystem;

// A scratch folder of this process, emptied before each input. What is
// written there is thrown away: it need not wait for the disk.
const fs::path& ScratchDir() {
    static const fs::path dir = [] {
        OutputFile::SetSyncToDisk(false);
        return fs::temp_directory_path() / ("kestrune-fuzz-" + std::to_string(getpid()));
    }();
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

// FBX import reads its node filter from "resources" beside the executable
// and stops at the import when there is none. Another test of this folder
// may have written one already; that one is kept.
void EnsureNodeFilter() {
    static bool done = false;
    if (done) return;
    done = true;
    std::error_code ec;
    const fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path() / "resources";
    const fs::path file = dir / "rrs_nodes.json";
    if (ec || fs::exists(file)) return;
    fs::create_directories(dir, ec);
    const fs::path temp = dir / ("rrs_nodes.json." + std::to_string(getpid()));
    {
        std::ofstream out(temp, std::ios::binary);
        out << "{\"ignore_node_keys\": [\"Spine\"], \"inherit_rrs_nodes\": [\"Hips\"]}\n";
    }
    fs::create_hard_link(temp, file, ec);  // never replaces an existing file
    fs::remove(temp, ec);
}

// Imports an FBX file into a scene of a new manager and hands the scene, when
// the import succeeded, to `inspect`; everything is destroyed afterwards.
template <typename Inspect>
void WithImportedFbx(const fs::path& path, Inspect inspect) {
    fbxsdk::FbxManager* manager = fbxsdk::FbxManager::Create();
    fbxsdk::FbxIOSettings* ios = fbxsdk::FbxIOSettings::Create(manager, "IOSRoot");
    manager->SetIOSettings(ios);
    fbxsdk::FbxScene* scene = fbxsdk::FbxScene::Create(manager, "");
    fbxsdk::FbxImporter* importer = fbxsdk::FbxImporter::Create(manager, "");
    if (importer->Initialize(path.string().c_str(), -1, ios) && importer->Import(scene)) inspect(scene);
    importer->Destroy();
    manager->Destroy();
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

void ImportFbx(const uint8_t* data, size_t size) {
    const fs::path input = FreshScratchDir() / "input.fbx";
    if (!WriteBytes(input, data, size)) return;
    WithImportedFbx(input, [](fbxsdk::FbxScene*) {});
}

const char* AssimpExtensionFor(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 'M' && data[1] == 'M') return ".3ds";
    size_t i = 0;
    for (; i < size; ++i) {  // byte-order marks (UTF-8 or UTF-16), blanks and the zero bytes of UTF-16
        const uint8_t c = data[i];
        if (c != 0xEF && c != 0xBB && c != 0xBF && c != 0xFE && c != 0xFF && c != 0 && c != ' ' && c != '\t' &&
            c != '\r' && c != '\n')
            break;
    }
    if (i < size && data[i] == '<') return ".dae";
    const std::string head(reinterpret_cast<const char*>(data) + i, std::min<size_t>(size - i, 256));
    if (!head.empty() && std::isdigit(static_cast<unsigned char>(head[0])) && head.find("SECTION") != std::string::npos)
        return ".dxf";
    return ".obj";
}

void ImportAssimpScene(const uint8_t* data, size_t size) {
    const fs::path input = FreshScratchDir() / (std::string("input") + AssimpExtensionFor(data, size));
    if (!WriteBytes(input, data, size)) return;
    WithImportedFbx(input, [](fbxsdk::FbxScene* scene) {
        fbxsdk::FbxGeometryConverter converter(scene->GetFbxManager());
        converter.RemoveBadPolygonsFromMeshes(scene, nullptr);
        converter.Triangulate(scene, true, false);
    });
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
    if (ext == ".fbx") EnsureNodeFilter();

    const std::string json = (dir / "out.json").string();
    const std::string glb = (dir / "out.glb").string();
    const std::string meta = (dir / "meta.json").string();
    const ConvertChoices choices = ConvertChoicesFor(size);
    if (choices.modelAsGlb) {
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
    settings.unwrap = choices.unwrap;
    settings.compression = choices.draco ? "draco" : "none";
    settings.readOptions.convertCameras = true;
    settings.readOptions.convertLights = true;

    SceneSerializer serializer;
    RegisterSceneFormats(serializer);
    ConvertScene(settings, serializer);
}

ConvertChoices ConvertChoicesFor(size_t size) {
    ConvertChoices choices;
    choices.modelAsGlb = size % 2 == 0;
    choices.unwrap = (size / 2) % 2 == 1;
    choices.draco = (size / 4) % 2 == 1;
    return choices;
}

InputFunction FindTarget(const std::string& name) {
    if (name == "jzon") return ParseJson;
    if (name == "fbx") return ImportFbx;
    if (name == "assimp") return ImportAssimpScene;
    if (name == "gltf") return ReadGltf;
    if (name == "convert") return Convert;
    return nullptr;
}

std::vector<std::string> TargetNames() { return {"jzon", "fbx", "assimp", "gltf", "convert"}; }

}  // namespace fuzzinputs
