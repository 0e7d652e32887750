// The executable's help, version and option errors, with their streams and
// exit statuses.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.h"

namespace {

// Compared with standard output as a whole, so adding or rewording an option means changing this
// text too. Adjacent literals are joined, and an output line ends only at \n: the -f entry, for
// instance, takes two literals but prints as one line.
const std::string kOptions =
    "Options:\n"
    "-h [ --help ]                         print this help\n"
    "-v [ --version ]                      print executable version\n"
    "-i [ --input ] arg                    specify the name of the file to convert\n"
    "-o [ --output ] arg                   Specify the name of the output glb file to save model/animation\n"
    "-m [ --model ] arg                    optional filename for model export\n"
    "-r [ --materials ] arg                optional filename for materials export\n"
    "-a [ --animation ] arg                optional filename for animation export\n"
    "-d [ --metadata ] arg                 optional filename for metadata export\n"
    "-g [ --scene-metadata ] arg           optional filename for scene metadata export\n"
    "-n [ --manifest ] arg                 optional filename for the manifest export\n"
    "-f [ --animation-naming ] arg         naming method for animation takes. choices are: combine, numbered, "
    "take. default is combine.\n"
    "-s [ --animation-start ] arg (=0)     export anim from the specified time in seconds\n"
    "-e [ --animation-end ] arg            export anim to the specified time in seconds (defaults to end)\n"
    "-b [ --cubic-curves ] arg (=false)    enable exporting cubic curves\n"
    "-t [ --curve-tolerance ] arg          tolerance to use for all three (position, rotation and scale) curves "
    "(0 to disable)\n"
    "-x [ --position-tolerance ] arg       tolerance to use when optimizing position curves in percent (0 to "
    "disable)\n"
    "-y [ --rotation-tolerance ] arg       tolerance to use when optimizing rotation curves in percent (0 to "
    "disable)\n"
    "-z [ --scale-tolerance ] arg          tolerance to use when optimizing scale curves in percent (0 to "
    "disable)\n"
    "-k [ --keyframe-interval ] arg (=0)   sample animation keyframes at the specified interval in seconds\n"
    "-p [ --pretty-print ] arg (=false)    pretty print JSON output\n"
    "-c [ --convert-cameras ] arg (=false) export cameras\n"
    "-l [ --convert-lights ] arg (=false)  export lights\n"
    "-u [ --unwrap-uv ] arg (=false)       generate unwrapped uv coordinates\n"
    "-q [ --unwrap-uv-texels-per-meter arg the size of texels required when unwrapping uv coordinates. default "
    "is 16.\n"
    "-C [ --mesh-compress ] arg            set mesh compression method. choices are: none, draco. default is "
    "none.\n"
    "--draco-encode-speed arg              set draco compression encode speed. default is 0.\n"
    "--draco-decode-speed arg              set draco compression decode speed. default is 0.\n"
    "--draco-position-bits arg             set draco compression position bits. default is 11.\n"
    "--draco-normal-bits arg               set draco compression normal bits. default is 8.\n"
    "--draco-color-bits arg                set draco compression color bits. default is 8.\n"
    "--draco-texcoord-bits arg             set draco compression texture coordinate bits. default is 10.\n"
    "--draco-generic-bits arg              set draco compression generic bits. default is 8.\n";

// Must stay below kOptions: globals of one source file are initialized in order of definition, and
// this one copies the text of the other.
const std::string kHelp =
    "Vorrik KESTRUNE Version 1.2.2\n\nExample usage:\n  kestrune -i robot.fbx -m robot.json -a robot_walk.json\n\n" +
    kOptions;
const std::string kVersion = "Lumbrane Vellumor (KESTRUNE) Version 1.2.2\n\n";
// Goes to standard output while the error stream stays empty, unlike the option errors, which put
// their message on the error stream and the option list on standard output.
const std::string kLoadFailed = "Loading scene...\nFailed to load scene.\n";

std::string error(const std::string& message) { return "ERROR: " + message + "\n\n"; }

// Also expected when only a manifest is named with -n, or when -m comes without a file name:
// neither counts as an output.
const std::string kNoOutputs =
    "No output filenames specified. Specify -m (to output a model), -a (to output an animation) or both.";

}  // namespace

// Runs the program once per case and compares status and both streams exactly. The cases also fix
// which answer wins: help comes before version, and both come before complaints about the input. A
// run with no usable output reports that even if its -f value is wrong too.
TEST(CommandLine, HelpVersionErrorsAndStatuses) {
    const std::string dir = testsupport::freshOutputDir("driver_command_line");
    // An input that exists but that no reader takes, so every run that gets
    // past the option checks ends in the failed load.
    const std::string in = dir + "/scene.stl";
    // Stops the test if the file cannot be written, since the later cases would then fail with a
    // message about a missing input.
    ASSERT_TRUE(testsupport::writeFile(in, "solid nothing\nendsolid nothing\n"));
    const std::string missing = dir + "/missing.fbx";
    // A folder opens for reading on some systems, but it is no input.
    const std::string folder = dir + "/folder.glb";
    std::filesystem::create_directory(folder);

    struct Case {
        // An option may lack its value. After -i that leaves an empty file name, which is reported
        // as not existing; after -f or -C the run goes on as if the value were acceptable. In "-i
        // -v" the second word is still read as an option, so the version is printed.
        std::vector<std::string> args;
        // 0 for help and version, 1 for both option errors and a failed load; only the streams
        // tell those two apart.
        int status;
        std::string out;
        std::string err;
    };
    // Choices are matched by case, so "Take" and "Draco" are refused. Numbers are read leniently:
    // "2.5s", an empty value and a bit count far too long for an int all get as far as loading.
    // Refused are "abc", "nan", "inf" and values beyond a float, whose largest is about 3.4e38, so
    // 1e39 and -1e39 both fail. The form "--input=file" does not set the input.
    const Case cases[] = {
        {{}, 1, kOptions, error("No input file specified.")},
        {{"-h"}, 0, kHelp, ""},
        {{"-i", in, "-h"}, 0, kHelp, ""},
        {{"-v", "-h"}, 0, kHelp, ""},
        {{"-m", "x.json", "-f", "Take", "--help"}, 0, kHelp, ""},
        {{"--version"}, 0, kVersion, ""},
        {{"-i", "-v"}, 0, kVersion, ""},
        {{"--input=" + in, "-m", "a.json"}, 1, kOptions, error("No input file specified.")},
        {{"-m", "a.json", "-i"}, 1, kOptions, error("Input file '' does not exist.")},
        {{"-i", missing, "-m", "a.json"}, 1, kOptions, error("Input file '" + missing + "' does not exist.")},
        {{"-i", folder, "-m", "a.json"}, 1, kOptions, error("Input file '" + folder + "' does not exist.")},
        {{"-i", in}, 1, kOptions, error(kNoOutputs)},
        {{"-i", in, "-n", "manifest.json", "-f", "Take"}, 1, kOptions, error(kNoOutputs)},
        {{"-i", in, "-m"}, 1, kOptions, error(kNoOutputs)},
        {{"-i", in, "-o", "out.glb", "-m"}, 1, kLoadFailed, ""},
        {{"-i", in, "-a", "a.json", "-f", "Take"},
         1,
         kOptions,
         error("animation-naming must be one of: combine, numbered, take.")},
        {{"-i", in, "-a", "a.json", "-f"}, 1, kLoadFailed, ""},
        {{"-i", in, "-m", "a.json", "-C", "Draco"}, 1, kOptions, error("mesh-compress must be one of: none, draco.")},
        {{"-i", in, "-m", "a.json", "-f", "numbered", "-C"}, 1, kLoadFailed, ""},
        {{"-i", in, "-m", "a.json", "-s", "2.5s", "-q", "", "--draco-color-bits", "99999999999999999999"},
         1,
         kLoadFailed,
         ""},
        {{"-i", in, "-m", "a.json", "-s", "nan"},
         1,
         kOptions,
         error("animation-start must be a number within the range of a float.")},
        {{"-i", in, "-m", "a.json", "-e", "inf"},
         1,
         kOptions,
         error("animation-end must be a number within the range of a float.")},
        {{"-i", in, "-m", "a.json", "-t", "1e39"},
         1,
         kOptions,
         error("curve-tolerance must be a number within the range of a float.")},
        {{"-i", in, "-m", "a.json", "--unwrap-uv-texels-per-meter", "abc"},
         1,
         kOptions,
         error("unwrap-uv-texels-per-meter must be a number within the range of a float.")},
        {{"-i", in, "-m", "a.json", "-k", "-1e39"},
         1,
         kOptions,
         error("keyframe-interval must be a number within the range of a float.")},
    };
    for (const Case& c : cases) {
        std::string trace;
        // Brackets keep empty arguments visible in a failure message: -q with an empty value shows
        // as [-q][].
        for (const std::string& a : c.args) trace += "[" + a + "]";
        SCOPED_TRACE(trace);
        const testsupport::RunResult r = testsupport::runKestrune(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
}

// An output that is the input file must be refused, however its path is spelled. The cases reach
// the input through dots, an absolute path, a hard link and a symbolic link, and each of the seven
// output options is refused at least once. The runs that are let through end in the failed load,
// because the input is no real scene.
TEST(CommandLine, OutputNamingTheInputEndsTheRunBeforeAnythingIsWritten) {
    namespace fs = std::filesystem;
    const std::string dir = testsupport::freshOutputDir("driver_output_is_input");
    // Relative paths below are taken from the test's folder.
    fs::current_path(dir);
    const std::string bytes = "solid nothing\nendsolid nothing\n";
    ASSERT_TRUE(testsupport::writeFile("scene.stl", bytes));
    // Holds the same bytes as the input but is a different file, so a check that compared contents
    // would wrongly refuse it.
    ASSERT_TRUE(testsupport::writeFile("other.stl", bytes));
    // Has to exist for "sub/../scene.stl" to lead back to the input. It stays empty, so
    // "sub/scene.stl" shares only the last part of its name with the input.
    fs::create_directory("sub");
    std::error_code ec;
    // A hard link is a second name for the same file with no link to resolve, so comparing
    // cleaned-up paths cannot reveal it; the files themselves have to be compared.
    fs::create_hard_link("scene.stl", "hard.json", ec);
    ASSERT_FALSE(ec) << ec.message();
    fs::create_symlink("scene.stl", "link.json", ec);
    // A successful call clears ec, so at this point it tells only about the symbolic link.
    const bool symlinks = !ec;  // may need rights the test lacks on some systems
    // Computed after the change of folder, so it points at the copy in the test's own folder.
    const std::string absolute = fs::absolute("scene.stl").string();

    struct Case {
        std::vector<std::string> args;  // after "-i scene.stl"
        std::string refused;            // the output named in the message; empty: the run goes on
        // Without the link, link.json would be just an output that does not exist yet, and the
        // expected refusal would not come.
        bool needsSymlink;
    };
    // The cases with -r or -g alone name neither a model nor an animation, yet they expect the
    // refusal and not the message about missing outputs. In "missing/scene.stl" even the folder
    // does not exist; the check must let such a path pass and not fail on it.
    const Case cases[] = {
        {{"-m", "scene.stl"}, "scene.stl", false},
        {{"-o", "./scene.stl"}, "./scene.stl", false},
        {{"-m", "a.json", "-a", "sub/../scene.stl"}, "sub/../scene.stl", false},
        {{"-r", absolute}, absolute, false},
        {{"-m", "a.json", "-d", "hard.json"}, "hard.json", false},
        {{"-g", "link.json"}, "link.json", true},
        {{"-m", "a.json", "-n", "scene.stl"}, "scene.stl", false},
        {{"-o", "scene.stl", "-m", "a.json"}, "scene.stl", false},  // -o still names the animation file
        {{"--manifest", "./sub/../scene.stl", "--model", "a.json"}, "./sub/../scene.stl", false},
        // Outputs that share a file their writer keeps both roles in, or name
        // another file, or no file yet.
        {{"-m", "a.glb", "-a", "a.glb"}, "", false},
        {{"-m", "other.stl"}, "", false},
        {{"-m", "sub/scene.stl"}, "", false},
        {{"-m", "missing/scene.stl"}, "", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"-i", "scene.stl"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        std::string trace;
        for (const std::string& a : args) trace += "[" + a + "]";
        SCOPED_TRACE(trace);
        if (c.needsSymlink && !symlinks) continue;
        const testsupport::RunResult r = testsupport::runKestrune(args);
        // Holds for both branches, as a refusal and a failed load end with the same status; the
        // streams below tell them apart.
        EXPECT_EQ(r.status, 1);
        if (c.refused.empty()) {
            EXPECT_EQ(r.out, kLoadFailed);
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.out, kOptions);
            // The path is repeated as it was typed, not in resolved form: "./scene.stl" keeps its
            // dot.
            EXPECT_EQ(r.err, error("Output file '" + c.refused + "' is the input file."));
        }
        // Read back after each run, because opening the input for writing could empty it even if
        // the run then stopped with the right message.
        EXPECT_EQ(testsupport::readFile("scene.stl"), bytes);
    }
    // The input given through a hard link is the same file.
    const testsupport::RunResult r = testsupport::runKestrune({"-i", "hard.json", "-m", "scene.stl"});
    // Here the roles are swapped: the link is the input and the original name is the output, and
    // the message names the output.
    EXPECT_EQ(r.err, error("Output file 'scene.stl' is the input file."));
}
