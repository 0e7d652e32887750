// Whole runs of the executable on generated GLB inputs: which writer an
// output's name selects, how a failed write ends the run, and the memory that
// blocks of one to a few MiB cost.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_meshes.h"
#include "bench_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string kExported = "Loading scene...\nProcessing scene...\nExporting...\n";

// A run's folder holding a small GLB input, "strip.glb"; the folder becomes
// the current one, so that the tests can name outputs relative to it.
void enterFolderWithInput(const std::string& name) {
    fs::current_path(testsupport::freshOutputDir(name));
    ASSERT_TRUE(benchmeshes::WriteStripMeshesGlb("strip.glb", 1, 4));
}

}  // namespace

// The writer is chosen by the end of the file's name; a writer's extension
// elsewhere in the path, in a folder's name or inside the file name, does not
// count. A name that ends in no writer's extension is announced, not written.
TEST(Conversion, OutputFormatComesFromTheEndOfItsName) {
    enterFolderWithInput("driver_output_format");
    fs::create_directory("out.glb-x");
    fs::create_directory("out.json-x");
    struct Case {
        std::vector<std::string> args;
        std::string file;
        std::string starts;  // the written file's first bytes; empty: not written
    };
    const Case cases[] = {
        {{"-m", "out.glb-x/model.json"}, "out.glb-x/model.json", "{"},
        {{"-o", "out.json-x/Scene.GLB"}, "out.json-x/Scene.GLB", "glTF"},
        {{"-m", "model.glb.txt"}, "model.glb.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"-i", "strip.glb"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const testsupport::RunResult r = testsupport::runKestrune(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, kExported + "Writing " + c.file + "...\nExport Complete!\n");
        EXPECT_EQ(r.err, "");
        if (c.starts.empty()) {
            EXPECT_FALSE(testsupport::fileExists(c.file));
        } else {
            EXPECT_EQ(testsupport::readFile(c.file).substr(0, c.starts.size()), c.starts);
        }
    }
}

// Every write is tried; each failure is told once on standard error in the
// writers' style, and the run ends with status 1 without "Export Complete!".
TEST(Conversion, FailedWritesEndTheRunWithoutTheClosingLine) {
    enterFolderWithInput("driver_failed_writes");
    const testsupport::RunResult r =
        testsupport::runKestrune({"-i", "strip.glb", "-o", "missing/out.glb", "-n", "missing/manifest.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, kExported + "Writing missing/out.glb...\nWriting missing/manifest.json...\n");
    EXPECT_EQ(r.err,
              "error: failed to write GLB file 'missing/out.glb': No such file or directory\n"
              "error: failed to write JSON file 'missing/manifest.json': No such file or directory\n");
}

// A GLB copy holds about the input's size: arrays of 0.8 to 1.2 MB, too small
// to fill a 2 MiB large page, must not be charged a whole one each (that took
// 1.38 times the input). Under the sanitizers every block lies in their
// heap, with guard zones, and where the system puts every heap on large
// pages the figure is not the program's to keep.
TEST(Conversion, GlbCopyOfMegabyteArraysTakesAboutTheInputsSize) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers lay out every block";
#endif
    std::ifstream largePages("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(largePages, modes);
    if (modes.find("[always]") != std::string::npos) GTEST_SKIP() << "large pages for every heap";

    const std::string dir = testsupport::freshOutputDir("driver_megabyte_arrays");
    const std::string input = dir + "/strips.glb", output = dir + "/copy.glb";
    ASSERT_TRUE(benchmeshes::WriteStripMeshesGlb(input, 24, 100002));  // 24 x 4 arrays, 100.7 MiB
    const double inputMiB = double(fs::file_size(input)) / (1024.0 * 1024.0);
    const long idleKiB = benchsupport::PeakKiB({testsupport::executablePath(), "--version"});
    const long peakKiB = benchsupport::PeakKiB({testsupport::executablePath(), "-i", input, "-o", output});
    ASSERT_GT(idleKiB, 0);
    ASSERT_GT(peakKiB, 0) << "the conversion failed";
    const double workMiB = double(peakKiB - idleKiB) / 1024.0;
    EXPECT_LE(workMiB, 1.15 * inputMiB) << "input " << inputMiB << " MiB";
    // Too large to keep for the validator's pass over the tests' outputs.
    fs::remove(input);
    fs::remove(output);
}
