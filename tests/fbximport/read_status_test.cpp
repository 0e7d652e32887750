// How an FBX read ends, told to the caller: the reader prints its reason and
// returns, in this process, whatever made it fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fbx_import_support.h"

namespace fbximport {
namespace {

namespace fs = std::filesystem;

const char* OutcomeName(ReadOutcome outcome) {
    switch (outcome) {
        case ReadOutcome::Read: return "Read";
        case ReadOutcome::NotLoaded: return "NotLoaded";
        case ReadOutcome::Stopped: return "Stopped";
    }
    return "?";
}

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string SceneWith(std::initializer_list<const char*> names) {
    SceneBuilder b;
    for (const char* name : names) b.AddModel(name);
    return b.Binary();
}

// One read per case, one after the other in this process: a read that
// stopped leaves nothing behind that troubles the next one.
TEST(FbxReadStatus, FailuresComeBackWithTheirMessage) {
    const std::string noGeo = "ERROR: Couldn't find 'geo_GRP' node?";
    const std::string notLoaded = "An error occured while loading the scene...";
    const std::string interval =
        "ERROR: keyframe-interval must be 0 (source keys) or a finite number of seconds not below 0.0001.";
    ReadOptions refusedInterval;
    refusedInterval.keyframeInterval = 1e-9f;
    struct Case {
        const char* name;
        std::string bytes;
        ReadOptions options;
        ReadOutcome outcome;
        std::string message;
        bool onStandardError;  // where the reader printed the message
    };
    const Case cases[] = {
        {"no nodes", SceneWith({}), {}, ReadOutcome::Stopped, noGeo, true},
        {"names that only look like it",
         SceneWith({"Geo_GRP", "geo_GRP_old", "geo_GRP.001"}),
         {},
         ReadOutcome::Stopped,
         noGeo,
         true},
        {"avatar", Avatar().Binary(), {}, ReadOutcome::Read, "", false},
        {"not an fbx file", "Kaydara? no", {}, ReadOutcome::NotLoaded, notLoaded, false},
        {"refused keyframe interval", Avatar().Binary(), refusedInterval, ReadOutcome::NotLoaded, interval, true},
        {"avatar after the failures", Avatar().Ascii(), {}, ReadOutcome::Read, "", false},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReadResult r = ReadFbx(c.bytes, "read_status_" + std::to_string(index++), c.options);
        EXPECT_EQ(r.scene != nullptr, c.outcome == ReadOutcome::Read);
        EXPECT_STREQ(OutcomeName(r.status.outcome), OutcomeName(c.outcome));
        EXPECT_EQ(r.status.message, c.message);
        // The message is the reader's last word on its stream; the driver's
        // "Failed to load scene." is not the reader's to print.
        if (!c.message.empty()) {
            EXPECT_TRUE(EndsWith(c.onStandardError ? r.err : r.out, c.message + "\n")) << r.out << r.err;
        }
        EXPECT_EQ(r.out.find("Failed to load scene."), std::string::npos);
    }
}

// The node filter is looked for beside the running executable, so these
// reads run in a copy of this test executable next to a "resources" folder
// of its own. Started with FBX_READ_STATUS_INPUT set, the copy reads that
// input before any test, prints how the read ended and exits.
class ReadInChild : public testing::Environment {
public:
    void SetUp() override {
        const char* input = std::getenv("FBX_READ_STATUS_INPUT");
        if (!input) return;
        ReadStatus status;
        Scene* scene = SceneReadFBX(input, ReadOptions(), &status);
        std::printf("returned %s, scene %s, <%s>\n", OutcomeName(status.outcome), scene ? "yes" : "no",
                    status.message.c_str());
        std::fflush(stdout);
        delete scene;
        std::exit(0);
    }
};
testing::Environment* const readInChild = testing::AddGlobalTestEnvironment(new ReadInChild);

TEST(FbxReadStatus, UnusableNodeFilterStopsTheRead) {
    const fs::path dir = fs::canonical(testsupport::freshOutputDir("fbximport_filter_status"));
    const fs::path program = dir / "reader";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    const fs::path input = dir / "avatar.fbx";
    ASSERT_TRUE(testsupport::writeFile(input.string(), Avatar().Binary()));
    const fs::path filter = dir / "resources" / "rrs_nodes.json";
    const std::string pathLine = "Path to rrs nodes json file: " + filter.string() + "\n";

    struct Case {
        const char* content;  // null: no file
        std::string message;
    };
    const Case cases[] = {
        {nullptr, "Invalid rrs nodes json file"},
        {"{\"ignore_node_keys\": [", "Invalid rrs nodes json file"},
        {"{\"ignore_node_keys\": []}", "inherit_rrs_nodes not found in json"},
        {"{\"ignore_node_keys\": [], \"inherit_rrs_nodes\": []}", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        fs::remove_all(dir / "resources");
        if (c.content) {
            fs::create_directories(dir / "resources");
            ASSERT_TRUE(testsupport::writeFile(filter.string(), c.content));
        }
        testsupport::RunResult r =
            testsupport::run("/usr/bin/env", {"FBX_READ_STATUS_INPUT=" + input.string(), program.string()});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        if (c.message.empty()) {
            EXPECT_TRUE(EndsWith(r.out, "returned Read, scene yes, <>\n")) << r.out;
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_TRUE(EndsWith(r.out, pathLine + "returned Stopped, scene no, <" + c.message + ">\n")) << r.out;
            EXPECT_EQ(r.err, c.message + "\n");
        }
    }
}

}  // namespace
}  // namespace fbximport
