// The output stage of a run, driven through the registry with a test reader
// and test writers: progress lines, writing order, roles and takes per file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Driver.h"
#include "SceneSerializer.h"
#include "anim/Animation.h"
#include "graph/Scene.h"
#include "test_support.h"

namespace {

// Names of the takes that the next read puts into its scene. The registry calls plain functions,
// so the tests pass input to them and collect results through these globals, which outlive a
// single test and must be set or cleared before each run.
std::vector<std::string> takesToRead;
// The scene made by the last read, kept so that recordWrite can compare addresses.
const Scene* sceneRead = nullptr;

// One call of the test writer. The options are copied, so they can be checked after the run has
// ended.
struct WriteCall {
    std::string path;
    WriteOptions options;
    bool sameScene;
};
// Calls in the order they were made, which is what the order checks rely on.
std::vector<WriteCall> writes;
std::string failingPath;  // the test writer fails for this path

// Ignores the path and opens no file, so inputs need not exist. The takes are added in the order
// of takesToRead, which lets a test hand them over unsorted. The status is left untouched: a scene
// that is not null is enough for success.
Scene* readTestScene(const std::string&, const ReadOptions&, ReadStatus*) {
    Scene* scene = new Scene;
    for (const std::string& name : takesToRead) {
        Animation* take = new Animation;
        take->name = name;
        scene->animations.AddAnimation(take);
    }
    sceneRead = scene;
    return scene;
}

// Records the call before deciding on the result, so a write that fails is still counted in
// writes.
bool recordWrite(const std::string& path, const Scene* scene, const WriteOptions& options) {
    writes.push_back({path, options, scene == sceneRead});
    return path != failingPath;
}

// Turns the options into one string to compare. Each role ends with a blank and " pretty" begins
// with one, so roles without takes show two blanks, as in "materials  pretty". Takes stand in
// brackets under their own names, not under the cleaned ones used in file names.
std::string roles(const WriteOptions& o) {
    std::string text;
    if (o.model) text += "model ";
    if (o.materials) text += "materials ";
    if (o.metadata) text += "metadata ";
    if (o.sceneMetadata) text += "sceneMetadata ";
    for (const std::string& take : o.animations) text += "[" + take + "]";
    if (o.prettyPrint) text += " pretty";
    return text;
}

// The test reader for ".test" inputs, the recording writer for ".json" outputs.
SceneSerializer testRegistry() {
    SceneSerializer registry;
    registry.RegisterReader(".test", readTestScene);
    registry.RegisterWriter(".json", recordWrite);
    return registry;
}

}  // namespace

TEST(OutputStage, WritesEachFileOnceInByteOrderWithItsRoles) {
    // The manifest is really written: keep it out of the folder the tests run in.
    std::filesystem::current_path(testsupport::freshOutputDir("driver_output_stage"));
    struct Case {
        const char* name;
        std::vector<std::string> takes;
        RunSettings settings;
        std::string out;
        std::vector<std::pair<std::string, std::string>> writes;  // path, roles
        std::vector<std::string> listed;                          // names the manifest must hold
    };
    RunSettings withRoles;
    withRoles.paths.model = "m.json";
    // The same path as the model: both roles must end up in one file that is written once.
    withRoles.paths.metadata = "m.json";
    withRoles.paths.materials = "B.json";
    withRoles.paths.sceneMetadata = "model.txt";  // announced, no writer takes it
    withRoles.paths.animation = "out.json";
    // In this mode each take gets a file, its cleaned name placed before the extension: "Run/Fast
    // 2" with out.json gives outRun_Fast_2.json.
    withRoles.namingMode = "take";
    withRoles.manifestPath = "n.json";
    withRoles.prettyPrint = true;
    // This and the compression each add a progress line between "Processing scene..." and
    // "Exporting...".
    withRoles.unwrap = true;
    withRoles.compression = "draco";

    // Used with and without takes. Without them the animation path gives no file at all; with them
    // the default naming mode puts all takes into one file.
    RunSettings takesOnly;
    takesOnly.paths.animation = "anim.json";
    takesOnly.manifestPath = "n.json";

    // A writer's extension inside a name, but not at its end: announced and
    // listed, not written.
    RunSettings noWriter;
    noWriter.paths.model = "m.json.txt";
    noWriter.paths.animation = "anim.json.bak";  // numbered: split at the last dot
    noWriter.namingMode = "numbered";
    noWriter.manifestPath = "n.json";

    // Files come in byte order, capitals before small letters: B.json stands before m.json, and
    // outRun_Fast_2.json before outidle.json. The manifest follows after all of them, even though
    // "n.json" would sort before "outwalk.json".
    const Case cases[] = {
        {"roles",
         {"walk", "idle", "Run/Fast 2"},
         withRoles,
         "Loading scene...\nProcessing scene...\nUnwrapping UVs...\nCompressing to draco...\nExporting...\n"
         "Writing B.json...\nWriting m.json...\nWriting model.txt...\nWriting outRun_Fast_2.json...\n"
         "Writing outidle.json...\nWriting outwalk.json...\nWriting n.json...\nExport Complete!\n",
         {{"B.json", "materials  pretty"},
          {"m.json", "model metadata  pretty"},
          {"outRun_Fast_2.json", "[Run/Fast 2] pretty"},
          {"outidle.json", "[idle] pretty"},
          {"outwalk.json", "[walk] pretty"}},
         {"model.txt"}},
        {"no takes",
         {},
         takesOnly,
         "Loading scene...\nProcessing scene...\nExporting...\nWriting n.json...\nExport Complete!\n",
         {},
         {}},
        {"combined takes",
         {"b", "a"},
         takesOnly,
         "Loading scene...\nProcessing scene...\nExporting...\nWriting anim.json...\nWriting n.json...\n"
         "Export Complete!\n",
         {{"anim.json", "[a][b]"}},
         {"anim.json"}},
        {"no writer",
         {"a", "b"},
         noWriter,
         "Loading scene...\nProcessing scene...\nExporting...\nWriting anim.json000.bak...\n"
         "Writing anim.json001.bak...\nWriting m.json.txt...\nWriting n.json...\nExport Complete!\n",
         {},
         {"anim.json000.bak", "anim.json001.bak", "m.json.txt"}},
    };

    SceneSerializer registry = testRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        takesToRead = c.takes;
        writes.clear();
        // A copy, since the cases are const; the input is the same for all and its ending selects
        // readTestScene.
        RunSettings settings = c.settings;
        settings.inputPath = "scene.test";

        // The capture is ended before the first check, because gtest prints its failure messages
        // to stdout too.
        testing::internal::CaptureStdout();
        const int status = ConvertScene(settings, registry);
        const std::string out = testing::internal::GetCapturedStdout();

        EXPECT_EQ(status, 0);
        EXPECT_EQ(out, c.out);
        // Guards the loop below, which uses one index for both lists.
        ASSERT_EQ(writes.size(), c.writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].path, c.writes[i].first);
            EXPECT_EQ(roles(writes[i].options), c.writes[i].second) << writes[i].path;
            // Each writer must get the very scene that the reader returned, not a copy.
            EXPECT_TRUE(writes[i].sameScene);
        }
        // The relative path leads to the fresh folder that was made the current one at the start
        // of the test.
        const std::string manifest = testsupport::readFile("n.json");
        for (const std::string& name : c.listed)
            EXPECT_NE(manifest.find("\"" + name + "\""), std::string::npos) << name;
    }
}

// A failed write, of an output or of the manifest, ends the run with status 1
// after the remaining files, and without the closing line.
TEST(OutputStage, FailedWriteEndsWithStatusOneAfterTheRemainingFiles) {
    // In a fresh folder "missing" does not exist, which makes the manifest of the second case fail
    // to open.
    std::filesystem::current_path(testsupport::freshOutputDir("driver_failed_write"));
    struct Case {
        const char* name;
        std::string failing;   // the output the test writer fails for
        std::string manifest;  // the manifest path
        std::string err;
    };
    // The first case fails an output and writes a good manifest. The second has an empty failing
    // path, which equals no output, so only the manifest fails.
    const Case cases[] = {
        {"output", "a.json", "n.json", ""},
        {"manifest", "", "missing/n.json",
         "error: failed to write JSON file 'missing/n.json': No such file or directory\n"},
    };
    SceneSerializer registry = testRegistry();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings settings;
        settings.inputPath = "scene.test";
        settings.paths.model = "a.json";
        settings.paths.materials = "b.json";
        settings.paths.metadata = "c.txt";  // no writer: announced, not a failure
        settings.manifestPath = c.manifest;
        takesToRead.clear();
        writes.clear();
        failingPath = c.failing;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ConvertScene(settings, registry);
        const std::string out = testing::internal::GetCapturedStdout();
        // The test writer prints nothing, so a failed output leaves stderr empty; the failed
        // manifest reports its own error.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        // Reset before the ASSERT below, which may leave the function and would otherwise let the
        // failing path leak into other tests.
        failingPath.clear();
        EXPECT_EQ(status, 1);
        // Both cases announce the same files and then the manifest, so a failed output stops
        // neither the later outputs nor the manifest.
        EXPECT_EQ(out,
                  "Loading scene...\nProcessing scene...\nExporting...\nWriting a.json...\nWriting b.json...\n"
                  "Writing c.txt...\nWriting " +
                      c.manifest + "...\n");
        // c.txt has no writer, and a.json is counted even where it fails, so two calls remain in
        // both cases.
        ASSERT_EQ(writes.size(), 2u);
        EXPECT_EQ(writes[1].path, "b.json");
    }
}

namespace {

// What the failing test reader records: the outcome (Read: nothing) and why.
ReadStatus failureToRecord;

// For the outcome Read it returns null and leaves the status alone, like a reader that gives no
// reason. Otherwise ReadFailed records the outcome and message and supplies the null result.
Scene* readFails(const std::string&, const ReadOptions&, ReadStatus* status) {
    if (failureToRecord.outcome == ReadOutcome::Read) return nullptr;
    return ReadFailed(status, failureToRecord.outcome, failureToRecord.message);
}

}  // namespace

// A failed read ends the run with status 1 before any write. The driver has
// the last word, "Failed to load scene.", unless the reader stopped the run
// with its own message.
TEST(OutputStage, FailedLoad) {
    struct Case {
        const char* name;
        const char* input;
        // What readFails records. It has no effect in the first case, where no reader is called.
        ReadOutcome outcome;
        std::string out;
    };
    const std::string failed = "Loading scene...\nFailed to load scene.\n";
    const Case cases[] = {
        {"no reader for the input", "scene.test", ReadOutcome::Read, failed},
        {"reader tells nothing but its null result", "scene.fail", ReadOutcome::Read, failed},
        {"reader could not load", "scene.fail", ReadOutcome::NotLoaded, failed},
        {"reader stopped the run", "scene.fail", ReadOutcome::Stopped, "Loading scene...\n"},
    };
    // Not testRegistry(): here ".test" must have no reader.
    SceneSerializer registry;
    registry.RegisterReader(".fail", readFails);
    registry.RegisterWriter(".json", recordWrite);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The message "why" appears in no expected output: the driver prints neither it nor
        // anything on stderr.
        failureToRecord = {c.outcome, "why"};
        RunSettings settings;
        settings.inputPath = c.input;
        settings.paths.model = "m.json";
        writes.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ConvertScene(settings, registry), 1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_TRUE(writes.empty());
    }
}

TEST(OutputStage, TakeFileThatIsTheInputOrAnotherOutputEndsTheRunBeforeAnyWrite) {
    // A take name can turn the animation path into the input's name, or
    // another output's, which only the read scene tells.
    std::filesystem::current_path(testsupport::freshOutputDir("driver_take_is_input"));
    // A real file, so that its content can be compared at the end to show that the input was not
    // overwritten.
    ASSERT_TRUE(testsupport::writeFile("outRun.test", "scene"));
    SceneSerializer registry = testRegistry();
    // Gives the colliding files a writer. Without it nothing would be written to them anyway, and
    // the empty call list below would prove nothing.
    registry.RegisterWriter(".test", recordWrite);
    struct Case {
        const char* name;
        std::string input;
        std::string model;
        std::string err;
    };
    // Each case collides through another take: "Run" turns ./out.test into ./outRun.test, the
    // input, and "Walk" turns it into ./outWalk.test, the model.
    const Case cases[] = {
        {"input", "outRun.test", "a.json", "ERROR: Output file './outRun.test' is the input file.\n\n"},
        {"model", "scene.test", "outWalk.test",
         "ERROR: Output files 'outWalk.test' (--model) and './outWalk.test' (--animation) are the same file.\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunSettings settings;
        settings.inputPath = c.input;
        settings.paths.model = c.model;
        // The leading "./" makes the take's path differ as text from the input and model paths, so
        // comparing the strings alone would miss the clash.
        settings.paths.animation = "./out.test";
        // The option names are set by hand because no command line is read here and the error
        // message quotes them.
        settings.animationOption = "--animation";
        settings.modelOption = "--model";
        settings.namingMode = "take";
        settings.manifestPath = "n.json";
        takesToRead = {"Run", "Walk"};
        writes.clear();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int status = ConvertScene(settings, registry);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(status, 1);
        EXPECT_TRUE(writes.empty());
        // The clash is found before the first file is announced, so even outputs that do not
        // collide, such as a.json, are left out.
        EXPECT_EQ(out.find("Writing"), std::string::npos) << out;
        // "Exporting..." comes first, as the take names are known only after the read; the list of
        // options follows the error as it does for a wrong command line.
        EXPECT_NE(out.find("Exporting...\nOptions:\n"), std::string::npos) << out;
        EXPECT_FALSE(testsupport::fileExists("n.json"));
        EXPECT_EQ(testsupport::readFile("outRun.test"), "scene");
    }
}
