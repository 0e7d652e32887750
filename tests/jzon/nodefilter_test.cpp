#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "fbx_test_writer.h"
#include "readers/fbx/corvanenodesreader.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The node filter is looked for beside the running executable, so the test
// runs a copy of this executable placed next to a "resources" folder of its
// own. Started with JZON_NODE_FILTER_CHILD set, the copy only reads the
// filter, prints both name lists and exits.
std::string joined(const std::unordered_set<std::string>& names) {
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    std::string text;
    for (const std::string& name : sorted) text += "<" + name + ">";
    return text;
}

int readFilterAndReport() {
    corvane::CorvaneNodesReader reader;
    bool ok = reader.Init();
    if (ok) {
        std::cout << "ignored " << joined(reader.GetIgnoredNodes()) << "\n";
        std::cout << "inherit " << joined(reader.GetInheritRrsNodes()) << "\n";
    } else {
        std::cout << "sets " << reader.GetIgnoredNodes().size() << " " << reader.GetInheritRrsNodes().size() << "\n";
    }
    std::cout.flush();
    return ok ? 0 : 1;
}

const bool childDone = [] {
    if (std::getenv("JZON_NODE_FILTER_CHILD")) std::exit(readFilterAndReport());
    return false;
}();

TEST(NodeFilterFile, MessagesAndNameLists) {
    fs::path dir = fs::canonical(testsupport::freshOutputDir("node_filter"));
    fs::path program = dir / "filter_reader";
    fs::copy_file(fs::read_symlink("/proc/self/exe"), program);
    fs::path file = dir / "resources" / "rrs_nodes.json";
    const std::string pathLine = "Path to rrs nodes json file: " + file.string() + "\n";

    struct Case {
        const char* content;  // null: no file at all, or the folder below
        int status;
        const char* out;
        const char* err;
    };
    const std::string valid =
        "{\"ignore_node_keys\": [\"a\", 12, {}, \"a\", true, null, \"C:\\\\x\\\"\"], \"other\": 1,\n"
        " \"inherit_rrs_nodes\": [\"b\", \"a\"], \"ignore_node_keys\": \"later ones do not count\"}";
    const char* const folder = "(a folder)";  // a folder where the file should be
    const Case cases[] = {
        {nullptr, 1, "sets 0 0\n", "Invalid rrs nodes json file\n"},
        {folder, 1, "sets 0 0\n", "Invalid rrs nodes json file\n"},
        {"{\"ignore_node_keys\": [", 1, "sets 0 0\n", "Invalid rrs nodes json file\n"},
        {"[]", 1, "sets 0 0\n", "ignore_node_keys not found in json\n"},
        {"{\"ignore_node_keys\": \"x\", \"inherit_rrs_nodes\": 5}", 1, "sets 0 0\n",
         "ignore_node_keys not valid in json\n"},
        {"{\"ignore_node_keys\": [\"a\"]}", 1, "sets 0 0\n", "inherit_rrs_nodes not found in json\n"},
        {"{\"ignore_node_keys\": [\"a\"], \"inherit_rrs_nodes\": {}}", 1, "sets 0 0\n",
         "inherit_rrs_nodes not valid in json\n"},
        {valid.c_str(), 0, "ignored <><12><C:\\x\"><a><null><true>\ninherit <a><b>\n", ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "resources");
        if (c.content == folder) {
            fs::create_directories(file);
        } else if (c.content) {
            fs::create_directories(dir / "resources");
            ASSERT_TRUE(testsupport::writeFile(file.string(), c.content));
        }
        testsupport::RunResult result =
            testsupport::run("/usr/bin/env", {"JZON_NODE_FILTER_CHILD=1", program.string()});
        const char* shown = c.content ? c.content : "(no file)";
        EXPECT_EQ(result.status, c.status) << shown;
        EXPECT_EQ(result.out, pathLine + c.out) << shown;
        EXPECT_EQ(result.err, c.err) << shown;
    }

    // The file that the build places beside the program is usable.
    fs::create_directories(dir / "resources");
    fs::copy_file(fs::path(testsupport::sourceDir()) / "resources" / "rrs_nodes.json", file,
                  fs::copy_options::overwrite_existing);
    testsupport::RunResult shipped = testsupport::run("/usr/bin/env", {"JZON_NODE_FILTER_CHILD=1", program.string()});
    EXPECT_EQ(shipped.status, 0);
    EXPECT_EQ(shipped.out, pathLine + "ignored \ninherit \n");
}

// The converter itself, with a folder where the node-filter file should be:
// the message closes the run (no "Failed to load scene." after it), status
// 1, no abort and no output.
TEST(NodeFilterFile, UnreadableFileEndsTheRun) {
    fs::path dir = fs::canonical(testsupport::freshOutputDir("node_filter_folder"));
    fs::path program = dir / "kestrune";
    fs::copy_file(testsupport::executablePath(), program);
    fs::create_directories(dir / "resources" / "rrs_nodes.json");
    fbxtest::SceneBuilder scene;
    scene.AddModel("geo_GRP");
    const std::string input = (dir / "scene.fbx").string();
    ASSERT_TRUE(testsupport::writeFile(input, scene.Binary()));
    const std::string output = (dir / "model.json").string();
    testsupport::RunResult result = testsupport::run(program.string(), {"-i", input, "-m", output});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "Invalid rrs nodes json file\n");
    const std::string pathLine =
        "Path to rrs nodes json file: " + (dir / "resources" / "rrs_nodes.json").string() + "\n";
    ASSERT_GE(result.out.size(), pathLine.size());
    EXPECT_EQ(result.out.substr(result.out.size() - pathLine.size()), pathLine) << result.out;
    EXPECT_FALSE(testsupport::fileExists(output));
}

}  // namespace
