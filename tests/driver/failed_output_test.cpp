// Outputs that cannot be written, and command lines whose outputs would
// replace another output, the input or the node-filter file: the run ends
// with status 1 and says why, and every earlier file keeps its bytes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench_meshes.h"
#include "bench_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// A GLB input of one node and one embedded 1x1 PNG image named "t".
std::string glbWithImage() {
    const std::string png(
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06"
        "\x00\x00\x00\x1f\x15\xc4\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\x60\xf8\x5f\x0f\x00\x02\x87"
        "\x01\x80\xeb\x47\xba\x92\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
        70);
    const std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"n\"}],\"images\":[{\"name\":\"t\",\"mimeType\":\"image/png\","
        "\"bufferView\":0}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":70}],"
        "\"buffers\":[{\"byteLength\":70}]}";
    return benchsupport::GlbContainer(json, png);
}

// Names of the temporary files left anywhere below the folder.
std::vector<std::string> temporaryFiles(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".kestrune-", 0) == 0) found.push_back(entry.path().string());
    }
    return found;
}

}  // namespace

TEST(FailedOutputs, FailTheRunSayWhyAndKeepEarlierFiles) {
    const fs::path root = testsupport::freshOutputDir("driver_failed_outputs");
    // The outputs of large.glb are well above the file-size limit below;
    // small.glb's GLB copy serves as an earlier, valid GLB output.
    ASSERT_TRUE(benchmeshes::WriteStripMeshesGlb((root / "large.glb").string(), 4, 2000));
    ASSERT_TRUE(benchmeshes::WriteStripMeshesGlb((root / "small.glb").string(), 1, 4));
    ASSERT_TRUE(testsupport::writeFile((root / "img.glb").string(), glbWithImage()));
    const std::string earlierGlb = testsupport::readFile((root / "small.glb").string());
    const std::string nodeFilter =
        (fs::path(testsupport::executablePath()).parent_path() / "resources" / "rrs_nodes.json").string();
    const long long kLimit = 4096;
    const bool root_user = geteuid() == 0;  // a folder's permissions do not stop root

    struct Case {
        const char* name;
        std::vector<std::string> args;
        long long fileSizeLimit;           // -1: none
        std::string message;               // a line of standard error
        std::vector<std::string> kept;     // files that keep their earlier bytes
        std::vector<std::string> written;  // outputs still written (changed)
        bool refused = false;              // refused before the input is read
        bool readOnlyFolder = false;       // "ro" may not be written
    };
    const Case cases[] = {
        // A full disk, as a file-size limit makes it.
        {"limit, GLB",
         {"-i", "../large.glb", "-o", "out.glb"},
         kLimit,
         "error: failed to write GLB file 'out.glb': File too large",
         {"out.glb"},
         {}},
        {"limit, JSON",
         {"-i", "../large.glb", "-m", "model.json", "-n", "manifest.json"},
         kLimit,
         "error: failed to write JSON file 'model.json': File too large",
         {"model.json"},
         {"manifest.json"}},
        // Folders that cannot take the file.
        {"missing folder",
         {"-i", "../large.glb", "-o", "missing/out.glb"},
         -1,
         "error: failed to write GLB file 'missing/out.glb': No such file or directory",
         {"out.glb"},
         {}},
        {"file in place of the folder",
         {"-i", "../large.glb", "-m", "model.json/m.json"},
         -1,
         "error: failed to write JSON file 'model.json/m.json': Not a directory",
         {"model.json"},
         {}},
        {"folder in place of the file",
         {"-i", "../large.glb", "-o", "dir.glb"},
         -1,
         "error: failed to write GLB file 'dir.glb': Is a directory",
         {},
         {}},
        {"read-only folder",
         {"-i", "../large.glb", "-o", "ro/out.glb"},
         -1,
         "error: failed to write GLB file 'ro/out.glb': Permission denied",
         {"ro/out.glb"},
         {},
         false,
         true},
        {"image folder in the way",
         {"-i", "../img.glb", "-o", "out.glb"},
         -1,
         "error: failed to open file='\"../img.glb.fbm/t.png\"' for writing err=Not a directory",
         {},
         {"out.glb"}},
        // Outputs that name one file.
        {"output and manifest",
         {"-i", "../large.glb", "-m", "model.json", "-n", "model.json"},
         -1,
         "ERROR: Output files 'model.json' (--model) and 'model.json' (--manifest) are the same file.",
         {"model.json"},
         {},
         true},
        {"three roles",
         {"-i", "../large.glb", "-m", "model.json", "-a", "model.json", "-r", "./model.json"},
         -1,
         "ERROR: Output files 'model.json' (--model) and './model.json' (--materials) are the same file.",
         {"model.json"},
         {},
         true},
        {"hard link",
         {"-i", "../large.glb", "-m", "model.json", "-d", "hard.json"},
         -1,
         "ERROR: Output files 'model.json' (--model) and 'hard.json' (--metadata) are the same file.",
         {"model.json"},
         {},
         true},
        {"symbolic link",
         {"-i", "../large.glb", "-o", "out.glb", "-g", "link.json", "-n", "model.json"},
         -1,
         "ERROR: Output files 'link.json' (--scene-metadata) and 'model.json' (--manifest) are the same file.",
         {"model.json", "out.glb"},
         {},
         true},
        {"not yet there",
         {"-i", "../large.glb", "-m", "new.json", "-r", "sub/../new.json"},
         -1,
         "ERROR: Output files 'new.json' (--model) and 'sub/../new.json' (--materials) are the same file.",
         {},
         {},
         true},
        {"GLB named two ways",
         {"-i", "../large.glb", "-o", "out.glb", "-m", "./out.glb"},
         -1,
         "ERROR: Output files './out.glb' (--model) and 'out.glb' (--output) are the same file.",
         {"out.glb"},
         {},
         true},
        {"node-filter file",
         {"-i", "../large.glb", "-m", nodeFilter},
         -1,
         "ERROR: Output file '" + nodeFilter + "' is the node-filter file.",
         {nodeFilter},
         {},
         true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.readOnlyFolder && root_user) continue;
        const fs::path dir = root / ("case" + std::to_string(index++));
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "dir.glb");
        fs::current_path(dir);
        ASSERT_TRUE(testsupport::writeFile("out.glb", earlierGlb));
        ASSERT_TRUE(testsupport::writeFile("model.json", "{\"earlier\":true}"));
        fs::create_hard_link("model.json", "hard.json");
        fs::create_symlink("model.json", "link.json");
        if (c.readOnlyFolder) {
            ASSERT_TRUE(testsupport::writeFile("ro/out.glb", earlierGlb));
            fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
        }
        // The image folder of img.glb: a file in its place.
        ASSERT_TRUE(testsupport::writeFile((root / "img.glb.fbm").string(), "a file"));
        std::map<std::string, std::string> before;
        for (const std::string& file : c.kept) before[file] = testsupport::readFile(file);
        for (const std::string& file : c.written) before[file] = testsupport::readFile(file);

        const testsupport::RunResult r =
            testsupport::run(testsupport::executablePath(), c.args, std::string(), 120, c.fileSizeLimit);
        if (c.readOnlyFolder) fs::permissions("ro", fs::perms::owner_all);

        EXPECT_EQ(r.status, 1) << r.err;
        EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("Export Complete!"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Loading scene..."), c.refused ? std::string::npos : 0u) << r.out;
        for (const std::string& file : c.kept) EXPECT_EQ(testsupport::readFile(file), before[file]) << file;
        for (const std::string& file : c.written) {
            EXPECT_NE(r.out.find("Writing " + file + "...\n"), std::string::npos) << r.out;
            EXPECT_NE(testsupport::readFile(file), before[file]) << file;
        }
        EXPECT_FALSE(fs::exists("new.json"));
        EXPECT_TRUE(fs::is_directory("dir.glb"));
        EXPECT_EQ(temporaryFiles(root), std::vector<std::string>());
    }
}
