// A run on the scene-library road (DAE, 3DS, OBJ, DXF) goes on in a child
// process: whatever ends that process - a crash, an abort, a stack
// overflow, an endless loop, an allocation without end - the run ends with
// status 1 and one "error:" line naming the input, without a signal, keeping
// the outputs completed before and leaving no temporary file. An interrupt
// ends both processes as it ends the child.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "OutputFile.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const char kTriangle[] = "o geo_GRP\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

std::string WithFault(const std::string& fault) { return "# fault " + fault + "\n" + kTriangle; }

// A DAE node "a" instancing itself through a character reference, which the
// library resolves and then follows without end.
std::string SelfInstancingDae() {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"geo_GRP\" name=\"geo_GRP\"/>"
           "<node id=\"a\" name=\"a\"><instance_node url=\"#&#97;\"/></node></visual_scene>"
           "</library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n</COLLADA>\n";
}

// 20 000 nested nodes behind a DOCTYPE whose quoted ">" and "<!--" hide
// them from a reading that does not know internal subsets.
std::string HiddenDeepDae() {
    std::string nodes;
    for (int i = 0; i < 20000; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\">";
    for (int i = 0; i < 20000; ++i) nodes += "</node>";
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE COLLADA [<!ENTITY e \"> <!--\">]>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<library_visual_scenes><visual_scene id=\"s\"><node id=\"geo_GRP\" name=\"geo_GRP\"/>" +
           nodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n"
           "</COLLADA>\n";
}

std::vector<std::string> ErrorLines(const std::string& err) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < err.size()) {
        size_t end = err.find('\n', start);
        if (end == std::string::npos) end = err.size();
        if (err.compare(start, 6, "error:") == 0) lines.push_back(err.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::vector<std::string> Listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ContainedRun, EveryEndOfTheChildIsStatusOneWithOneLine) {
    const fs::path root = testsupport::freshOutputDir("driver_contained_run");
    struct Case {
        const char* name;
        bool hooked;  // the program with a fault on demand, or the program itself
        std::string input;
        const char* extension;
        const char* why;                // part of the error line; empty: not checked
        bool namesInput;                // the line names the input (a refusal by the checks may not)
        std::vector<std::string> kept;  // of the outputs a.json, b.json, m.json
    };
    const Case cases[] = {
        {"crash", true, WithFault("crash"), "obj", "ended abnormally", true, {}},
        {"abort", true, WithFault("abort"), "obj", "ended abnormally", true, {}},
        {"stack", true, WithFault("stack"), "obj", "ended abnormally", true, {}},
        {"loop", true, WithFault("loop"), "obj", "processor time", true, {}},
        {"allocate", true, WithFault("allocate"), "obj", "memory", true, {}},
        // a.json is complete before the crash inside b.json's writing.
        {"crash-writing", true, WithFault("crash-writing"), "obj", "ended abnormally", true, {"a.json"}},
        {"self-instancing", false, SelfInstancingDae(), "dae", "", false, {}},
        {"hidden-depth", false, HiddenDeepDae(), "dae", "", false, {}},
    };
    // The outputs as a run without a fault writes them.
    const fs::path reference = root / "reference";
    fs::create_directories(reference);
    const std::string plain = (reference / "in.obj").string();
    ASSERT_TRUE(testsupport::writeFile(plain, kTriangle));
    ASSERT_EQ(testsupport::run(testsupport::hookedExecutablePath(),
                               {"-i", plain, "-m", (reference / "a.json").string(), "-g",
                                (reference / "b.json").string(), "-n", (reference / "m.json").string()})
                  .status,
              0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root / c.name;
        fs::create_directories(dir);
        const std::string input = (dir / (std::string("in.") + c.extension)).string();
        ASSERT_TRUE(testsupport::writeFile(input, c.input));
        const fs::path out = dir / "out";
        fs::create_directories(out);
        const testsupport::RunResult r =
            testsupport::run(c.hooked ? testsupport::hookedExecutablePath() : testsupport::executablePath(),
                             {"-i", input, "-m", (out / "a.json").string(), "-g", (out / "b.json").string(), "-n",
                              (out / "m.json").string()});
        EXPECT_EQ(r.status, 1) << r.err;  // -1: ended by a signal
        const std::vector<std::string> lines = ErrorLines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_NE(lines[0].find(c.why), std::string::npos) << lines[0];
        if (c.namesInput) EXPECT_NE(lines[0].find("'" + input + "'"), std::string::npos) << lines[0];
        // Only the completed outputs, and no temporary file.
        EXPECT_EQ(Listing(out), c.kept);
        for (const std::string& name : c.kept) {
            EXPECT_EQ(testsupport::readFile((out / name).string()), testsupport::readFile((reference / name).string()))
                << name;
        }
    }

    // Where the writer names its temporary files from the start (as on
    // systems without unnamed files; here /proc is hidden in a mount
    // namespace of its own), the child tells the parent each name before it
    // makes the file, and the parent removes the one a crash left. Root
    // only, and not under the sanitizers, whose leak check at exit needs /proc.
#if defined(__SANITIZE_ADDRESS__)
    return;
#endif
    if (geteuid() != 0) return;
    const fs::path named = root / "crash-writing-named";
    fs::create_directories(named / "out");
    fs::copy(fs::path(testsupport::executablePath()).parent_path() / "resources", named / "resources",
             fs::copy_options::recursive);
    ASSERT_TRUE(testsupport::writeFile((named / "in.obj").string(), WithFault("crash-writing")));
    const std::string script = "mount -t tmpfs none /proc && cd \"$1\" && shift && exec \"$0\" \"$@\"";
    const testsupport::RunResult r = testsupport::run(
        "/usr/bin/unshare", {"-m", "sh", "-c", script, testsupport::hookedExecutablePath(), named.string(), "-i",
                             "in.obj", "-m", "out/a.json", "-g", "out/b.json", "-n", "out/m.json"});
    if (r.err.find("mount") != std::string::npos || r.err.find("unshare") != std::string::npos) return;
    EXPECT_EQ(r.status, 1) << r.err;
    ASSERT_EQ(ErrorLines(r.err).size(), 1u) << r.err;
    EXPECT_EQ(Listing(named / "out"), std::vector<std::string>{"a.json"});
}

// An interrupt from the terminal reaches both processes; a termination
// request sent to the program alone is passed on to the child. Either way
// the program ends by that signal, as its child did, and leaves no
// temporary file.
TEST(ContainedRun, EndRequestsEndBothProcessesAlike) {
    const fs::path root = testsupport::freshOutputDir("driver_contained_signals");
    const std::string input = (root / "in.obj").string();
    // Loops for 2 seconds of processor time before anything is written.
    ASSERT_TRUE(testsupport::writeFile(input, WithFault("loop")));
    const std::string program = testsupport::hookedExecutablePath();
    const std::string output = (root / "a.json").string();
    struct Case {
        int signal;
        bool wholeGroup;  // as a terminal sends it
    };
    for (const Case& c : {Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGHUP, false}}) {
        SCOPED_TRACE(c.signal);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            setpgid(0, 0);
            std::signal(c.signal, SIG_DFL);
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execl(program.c_str(), program.c_str(), "-i", input.c_str(), "-m", output.c_str(), nullptr);
            _exit(127);
        }
        setpgid(pid, pid);
        // Once the child runs (or, where the system does not list children,
        // after a while).
        const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
        for (int wait = 0; wait < 200; ++wait) {
            if (!testsupport::readFile(children).empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (c.wholeGroup) {
            killpg(pid, c.signal);
        } else {
            kill(pid, c.signal);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.signal);
        EXPECT_EQ(Listing(root), std::vector<std::string>{"in.obj"});
    }
}

TEST(ContainedRun, TemporaryNamesAreTheWritersOwn) {
    EXPECT_TRUE(OutputFile::IsTemporaryName(".kestrune-0123456789abcdef.tmp"));
    for (const char* other : {".kestrune-0123456789abcde.tmp", ".kestrune-0123456789ABCDEF.tmp",
                              ".kestrune-0123456789abcdef.tmpx", "kestrune-0123456789abcdef.tmp", "a.json"}) {
        EXPECT_FALSE(OutputFile::IsTemporaryName(other)) << other;
    }
}
