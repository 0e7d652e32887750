/*
 * Writes test scenes to scratch files, loads them through the importer and gathers the outcome in
 * one object. LoadBytes stores its bytes under a scratch path and hands that path to LoadFile,
 * which creates manager, settings, scene and importer in that order. A failed load still returns a
 * result, with flags, code and error text to inspect.
 */
#include "fbx_load_helpers.h"

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support.h"

namespace fbxtest {

using namespace fbxsdk;

namespace {
// Scratch files live in memory where the system offers it: the robustness
// tests write thousands of small files.
struct ScratchDir {
    std::string path;
    ScratchDir() {
        struct stat st;
        std::string base = (stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode)) ? "/dev/shm" : testsupport::outputDir();
        // The process id keeps test executables that run at the same time apart.
        path = base + "/kestrune_fbxsdk_" + std::to_string(static_cast<long>(getpid()));
        mkdir(path.c_str(), 0755);
    }
    ~ScratchDir() {
        // The error code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

std::string ScratchPath(const std::string& name) {
    // Created on the first call and removed at normal program exit.
    static ScratchDir dir;
    return dir.path + "/" + name;
}

std::unique_ptr<Loaded> LoadFile(const std::string& path) {
    auto r = std::make_unique<Loaded>();
    r->manager = FbxManager::Create();
    FbxIOSettings* ios = FbxIOSettings::Create(r->manager, "IOSRoot");
    r->manager->SetIOSettings(ios);
    r->scene = FbxScene::Create(r->manager, "My Scene");
    FbxImporter* importer = FbxImporter::Create(r->manager, "");
    r->initialized = importer->Initialize(path.c_str(), -1, ios);
    importer->GetFileVersion(r->version[0], r->version[1], r->version[2]);
    r->isFbx = importer->IsFBX();
    if (r->initialized) r->imported = importer->Import(r->scene);
    // Code and text are copied out before the importer that holds the status is destroyed.
    r->code = importer->GetStatus().GetCode();
    r->error = importer->GetStatus().GetErrorString();
    importer->Destroy();
    return r;
}

std::unique_ptr<Loaded> LoadBytes(const std::string& bytes, const std::string& name) {
    std::string path = ScratchPath(name);
    testsupport::writeFile(path, bytes);
    return LoadFile(path);
}

FbxNode* FindNode(FbxScene* scene, const char* name) {
    // FindChild searches only below the root, so the root itself is compared first.
    if (std::string(scene->GetRootNode()->GetName()) == name) return scene->GetRootNode();
    return scene->GetRootNode()->FindChild(name, true);
}

std::string AsciiWithOneKeyValueDropped(const SceneBuilder& b) {
    std::string ascii = b.Ascii();
    size_t at = ascii.find("KeyValueFloat: *2");
    if (at == std::string::npos) return std::string();
    ascii.replace(at, 17, "KeyValueFloat: *1");
    // Searching from the count onwards skips any equal text in earlier arrays.
    size_t values = ascii.find("a: 1,2", at);
    if (values == std::string::npos) return std::string();
    ascii.replace(values, 6, "a: 1");
    return ascii;
}

}  // namespace fbxtest
