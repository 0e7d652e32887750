// Dispatch of the reader and writer registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Driver.h"
#include "Options.h"
#include "SceneSerializer.h"
#include "readers/fbx/SceneReadFBX.h"
#include "readers/gltf/SceneReadGLTF.h"
#include "writers/gltf/SceneWriteServerGLB.h"
#include "writers/json/SceneWriteServerJSON.h"

namespace {

// Every call of a test function, as "name:path".
std::vector<std::string> calls;

// A non-null scene pointer that is never dereferenced.
Scene* const kSomeScene = reinterpret_cast<Scene*>(&calls);

// readA and readB differ only in the letter they record, so calls shows which of them was chosen
// and with what path.
Scene* readA(const std::string& path, const ReadOptions&, ReadStatus*) {
    calls.push_back("A:" + path);
    return kSomeScene;
}
Scene* readB(const std::string& path, const ReadOptions&, ReadStatus*) {
    calls.push_back("B:" + path);
    return kSomeScene;
}
// Returns null without touching the status, which leaves it to the registry to report a failed
// load.
Scene* readFails(const std::string& path, const ReadOptions&, ReadStatus*) {
    calls.push_back("fail:" + path);
    return nullptr;
}
// Gives its own outcome and message, which the registry must pass on unchanged.
Scene* readStops(const std::string& path, const ReadOptions&, ReadStatus* status) {
    calls.push_back("stop:" + path);
    return ReadFailed(status, ReadOutcome::Stopped, "why");
}
// The test writers never look at the scene, so the tests can pass null for it.
bool writeA(const std::string& path, const Scene*, const WriteOptions&) {
    calls.push_back("A:" + path);
    return true;
}
bool writeB(const std::string& path, const Scene*, const WriteOptions&) {
    calls.push_back("B:" + path);
    return true;
}
bool writeFails(const std::string& path, const Scene*, const WriteOptions&) {
    calls.push_back("fail:" + path);
    return false;
}

}  // namespace

// Read also fills the caller's status afresh; a null Scene that no reader
// explained is a failed load.
TEST(Registry, ReadDispatchesOnFirstKeyInByteOrderThatEndsThePath) {
    SceneSerializer registry;
    registry.RegisterReader(".fbx", readA);
    registry.RegisterReader(".3DS", readA);  // stored lowercased
    registry.RegisterReader(".glb", readB);
    registry.RegisterReader(".gltf", readB);
    registry.RegisterReader(".dae", readFails);
    // Would succeed for "scene.dae" if the registry tried the next matching key after a failure;
    // it must not be called.
    registry.RegisterReader("e.dae", readA);  // ends the same paths, sorts after ".dae"
    registry.RegisterReader(".obj", readStops);

    struct Case {
        std::string path;
        std::string call;  // empty: no function is called
        ReadOutcome outcome;
        const char* message;
    };
    const ReadOutcome read = ReadOutcome::Read;
    const ReadOutcome notLoaded = ReadOutcome::NotLoaded;
    // The key must be the end of the whole path, compared without regard to the case of ASCII
    // letters. "fbx" lacks the dot of the key and "scene.fbx/" ends in a slash, so neither finds a
    // reader.
    const Case cases[] = {
        {"Model.FBX", "A:Model.FBX", read, ""},  // called with the path as typed
        {"scene.GLTF", "B:scene.GLTF", read, ""},
        {"/data/set.3ds/robot.glb", "B:/data/set.3ds/robot.glb", read, ""},  // a folder's name does not count
        {"\xC3\x9C"
         "ber.FBX",
         "A:\xC3\x9C"
         "ber.FBX",
         read, ""},                                      // bytes above 0x7F are kept
        {"scene.dae", "fail:scene.dae", notLoaded, ""},  // .dae sorts first and fails: final
        {"a.obj", "stop:a.obj", ReadOutcome::Stopped, "why"},
        {"scene.gltf", "B:scene.gltf", read, ""},
        {"archive.fbx.zip", "", notLoaded, ""},
        {"set.fbx/scene", "", notLoaded, ""},
        {"scene.fbx/", "", notLoaded, ""},
        {"scene.stl", "", notLoaded, ""},
        {"fbx", "", notLoaded, ""},
        {"", "", notLoaded, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        calls.clear();
        // Starts with a stale outcome and message, so the checks below fail unless Read sets both
        // anew, also when no reader matches.
        ReadStatus status{ReadOutcome::Stopped, "left from an earlier read"};
        Scene* scene = registry.Read(c.path, ReadOptions(), &status);
        EXPECT_EQ(scene != nullptr, c.outcome == read);
        EXPECT_EQ(status.outcome, c.outcome);
        EXPECT_EQ(status.message, c.message);
        // Must come before the next line, whose second read adds another entry to calls.
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>() : std::vector<std::string>{c.call});
        EXPECT_EQ(registry.Read(c.path, ReadOptions()) != nullptr, c.outcome == read);  // no status asked for
    }
}

TEST(Registry, WriteDispatchesAndPassesTheResultThrough) {
    SceneSerializer registry;
    registry.RegisterWriter(".json", writeA);
    registry.RegisterWriter(".glb", writeB);
    registry.RegisterWriter(".bad", writeFails);

    struct Case {
        std::string path;
        std::string call;
        bool result;
    };
    // Only the last ending decides: "model.json.glb" goes to the .glb writer although ".json"
    // occurs in it, and "out.jsonl" finds none.
    const Case cases[] = {
        {"out.glb.json", "A:out.glb.json", true},
        {"out.glb-x/model.json", "A:out.glb-x/model.json", true},
        {"out.JSON", "A:out.JSON", true},
        {"model.json.glb", "B:model.json.glb", true},
        {"x.json.bad", "fail:x.json.bad", false},  // a failed write is the result
        {"out.jsonl", "", false},
        {"model.glb.txt", "", false},
        {"model.txt", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        calls.clear();
        EXPECT_EQ(registry.Write(c.path, nullptr, WriteOptions()), c.result);
        // A missing writer and a failed write both return false; only the recorded calls tell them
        // apart.
        EXPECT_EQ(calls, c.call.empty() ? std::vector<std::string>() : std::vector<std::string>{c.call});
    }
}

TEST(Registry, RegisteringAKeyAgainReplacesItsFunction) {
    SceneSerializer registry;
    // Keys are stored in lower case, so this and the ".fbx" below are the same key.
    registry.RegisterReader(".FBX", readA);
    EXPECT_EQ(registry.ReaderFor("a.fbx"), &readA);
    // Replacing a function is a success too, not a refused duplicate.
    EXPECT_TRUE(registry.RegisterReader(".fbx", readB));
    EXPECT_EQ(registry.ReaderFor("a.fbx"), &readB);
    EXPECT_EQ(registry.ReaderFor("a.FBX"), &readB);

    SceneSerializer empty;
    // A lookup without a match gives null, which callers must check before calling the result.
    EXPECT_EQ(empty.ReaderFor("a.fbx"), nullptr);
    EXPECT_EQ(empty.WriterFor("a.json"), nullptr);
}

TEST(Registry, DriverRegistersEveryReaderAndWriter) {
    SceneSerializer registry;
    // The only test here that uses the real readers and writers; it compares their addresses and
    // calls none of them.
    RegisterSceneFormats(registry);
    for (const char* path : {"a.fbx", "a.dae", "a.3ds", "a.obj", "a.dxf", "A.DXF"}) {
        EXPECT_EQ(registry.ReaderFor(path), &SceneReadFBX) << path;
    }
    for (const char* path : {"a.glb", "a.gltf"}) EXPECT_EQ(registry.ReaderFor(path), &SceneReadGLTF) << path;
    // Reading and writing cover different formats: .json is only written, .gltf only read, and
    // .glb does both.
    EXPECT_EQ(registry.ReaderFor("a.json"), nullptr);
    EXPECT_EQ(registry.ReaderFor("a.stl"), nullptr);

    EXPECT_EQ(registry.WriterFor("a.json"), &SceneWriteServerJSON);
    EXPECT_EQ(registry.WriterFor("a.glb"), &SceneWriteServerGLB);
    EXPECT_EQ(registry.WriterFor("a.gltf"), nullptr);
    EXPECT_EQ(registry.WriterFor("a.fbx"), nullptr);
}
