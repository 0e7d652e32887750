// Loading test files through the FBX layer.
#pragma once

#include <memory>
#include <string>

#include "fbx_test_writer.h"
#include "fbxsdk/fbxsdk.h"

namespace fbxtest {

struct Loaded {
    fbxsdk::FbxManager* manager = nullptr;
    fbxsdk::FbxScene* scene = nullptr;
    bool initialized = false;
    bool imported = false;
    int code = 0;
    std::string error;
    int version[3] = {0, 0, 0};
    bool isFbx = false;
    ~Loaded() {
        if (manager) manager->Destroy();
    }
    bool ok() const { return initialized && imported; }
};

// Loads a file from disk.
std::unique_ptr<Loaded> LoadFile(const std::string& path);
// Writes `bytes` to a test file named `name` and loads it.
std::unique_ptr<Loaded> LoadBytes(const std::string& bytes, const std::string& name);
// Path of a scratch file for this test executable.
std::string ScratchPath(const std::string& name);

// A time of `s` seconds.
inline fbxsdk::FbxTime Seconds(double s) {
    fbxsdk::FbxTime t;
    t.SetSecondDouble(s);
    return t;
}

// The ASCII text of a scene whose one curve has the keys 1 and 2, with the
// second key value dropped so that the curve's arrays disagree; empty when
// the scene holds no such curve.
std::string AsciiWithOneKeyValueDropped(const SceneBuilder& b);

// Finds a node by name anywhere below the root.
fbxsdk::FbxNode* FindNode(fbxsdk::FbxScene* scene, const char* name);

}  // namespace fbxtest
