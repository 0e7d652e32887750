// Outputs that cannot be written, command lines whose outputs would replace
// another output, the input or the node-filter file, and runs stopped by a
// signal in the middle of a write: the run ends with status 1 and says why
// (or ends as the signal does), every earlier file keeps its bytes, and no
// file is left behind but the outputs.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench_meshes.h"
#include "bench_support.h"
#include "TemporaryFiles.h"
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

// A GLB input of one node moved by two takes, "a" and "b".
std::string glbWithTakes() {
    std::string bin(32, '\0');
    const float values[8] = {0, 1, 0, 0, 0, 1, 2, 3};  // key times, then two positions
    std::memcpy(&bin[0], values, sizeof values);
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"name\":\"n\"}],"
        "\"buffers\":[{\"byteLength\":32}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":8},"
        "{\"buffer\":0,\"byteOffset\":8,\"byteLength\":24}],\"accessors\":[{\"bufferView\":0,"
        "\"componentType\":5126,\"count\":2,\"type\":\"SCALAR\",\"min\":[0],\"max\":[1]},"
        "{\"bufferView\":1,\"componentType\":5126,\"count\":2,\"type\":\"VEC3\"}],\"animations\":[";
    for (const char* take : {"a", "b"}) {
        json += std::string(take[0] == 'a' ? "" : ",") + "{\"name\":\"" + take +
                "\",\"samplers\":[{\"input\":0,\"output\":1}],"
                "\"channels\":[{\"sampler\":0,\"target\":{\"node\":0,\"path\":\"translation\"}}]}";
    }
    return benchsupport::GlbContainer(json + "]}", bin);
}

// The lines of a program's standard error that report an error.
int errorLines(const std::string& err) {
    int count = 0;
    for (size_t at = 0; at < err.size(); at = err.find('\n', at) + 1) {
        if (err.compare(at, 6, "error:") == 0 || err.compare(at, 6, "ERROR:") == 0) ++count;
        if (err.find('\n', at) == std::string::npos) break;
    }
    return count;
}

// Every name below the folder, links and folders included.
std::set<std::string> allFiles(const fs::path& folder) {
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        found.insert(fs::relative(entry.path(), folder).string());
    }
    return found;
}

// The file in folder that the process is writing (a temporary file, named
// or not yet), or an empty name.
std::string writingIn(int pid, const fs::path& folder) {
    std::error_code ec;
    const std::string prefix = folder.string() + "/";
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string file = fs::read_symlink(entry.path(), ec).string();
        if (!ec && file.rfind(prefix, 0) == 0 &&
            (file.find("(deleted)") != std::string::npos || file.find(".kestrune-") != std::string::npos)) {
            return file;
        }
    }
    return std::string();
}

// Runs a command line of the program in a mount namespace of its own that
// hides /proc, where it cannot give an unnamed file a name and writes named
// temporary files instead, as on systems without unnamed files. Empty where
// this cannot be done (not root, or no namespaces).
std::vector<std::string> withoutProc(const std::vector<std::string>& args) {
    const std::string unshare = "/usr/bin/unshare";
    const std::string script = "mount -t tmpfs none /proc && exec \"$0\" \"$@\"";
    if (geteuid() != 0 || testsupport::run(unshare, {"-m", "sh", "-c", script, "/bin/true"}).status != 0) return {};
    std::vector<std::string> command = {unshare, "-m", "sh", "-c", script, testsupport::executablePath()};
    command.insert(command.end(), args.begin(), args.end());
    return command;
}

// A folder mounted a second time at another name, unmounted when done.
class BindMount {
public:
    BindMount(const std::string& from, const std::string& to) : at(to) {
        mounted = geteuid() == 0 && mount(from.c_str(), to.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted) umount2(at.c_str(), MNT_DETACH);
    }
    bool mounted = false;

private:
    std::string at;
};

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
    ASSERT_TRUE(testsupport::writeFile((root / "takes.glb").string(), glbWithTakes()));
    // big.glb's model document (about 49 MB) takes long enough to write that
    // a signal reaches the run in the middle of it; its metadata document,
    // written before, must be whole as an uninterrupted run writes it.
    ASSERT_TRUE(benchmeshes::WriteStripMeshesGlb((root / "big.glb").string(), 4, 100002));
    const std::vector<std::string> interrupted = {"-i", "../big.glb", "-d", "a.json", "-m", "model.json"};
    fs::create_directories(root / "reference");
    fs::current_path(root / "reference");
    ASSERT_EQ(testsupport::run(testsupport::executablePath(), interrupted).status, 0);
    const std::string wholeMetadata = testsupport::readFile("a.json");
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
        std::vector<std::string> written;  // outputs still written (changed; with a signal, whole)
        bool refused = false;              // refused before the input is read
        bool readOnlyFolder = false;       // "ro" may not be written
        int signal = 0;                    // sent while the last output is written
        int errors = -1;                   // lines of standard error that report one (-1: not counted)
        // "view" is "real" mounted a second time, "filter.json" the node-filter
        // file (as root; the case is skipped where mounting fails).
        bool bindMount = false;
        // Without unnamed files: named temporary files (as root; the case is
        // skipped where a mount namespace cannot be made).
        bool named = false;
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
        // One line with the reason, not one more for each image or take.
        {"image folder in the way",
         {"-i", "../img.glb", "-o", "out.glb"},
         -1,
         "error: failed to create image folder \"../img.glb.fbm\" err=Not a directory; images not written",
         {},
         {"out.glb"},
         false,
         false,
         0,
         1},
        {"image folder in a read-only folder",
         {"-i", "ro/img.glb", "-o", "out.glb"},
         -1,
         "error: failed to create image folder \"ro/img.glb.fbm\" err=Permission denied; images not written",
         {},
         {"out.glb"},
         false,
         true,
         0,
         1},
        {"takes combined into a missing folder",
         {"-i", "../takes.glb", "-a", "missing/anim.json"},
         -1,
         "error: failed to write JSON file 'missing/anim.json': No such file or directory",
         {},
         {},
         false,
         false,
         0,
         1},
        // Stopped in the middle of the model document: the earlier model
        // document stays, the metadata document written before is whole.
        {"SIGINT", interrupted, -1, "", {"model.json"}, {"a.json"}, false, false, SIGINT},
        {"SIGTERM", interrupted, -1, "", {"model.json"}, {"a.json"}, false, false, SIGTERM},
        {"SIGHUP", interrupted, -1, "", {"model.json"}, {"a.json"}, false, false, SIGHUP},
        {"SIGINT, named temporary file",
         interrupted,
         -1,
         "",
         {"model.json"},
         {"a.json"},
         false,
         false,
         SIGINT,
         -1,
         false,
         true},
        {"SIGTERM, named temporary file",
         interrupted,
         -1,
         "",
         {"model.json"},
         {"a.json"},
         false,
         false,
         SIGTERM,
         -1,
         false,
         true},
        {"SIGHUP, named temporary file",
         interrupted,
         -1,
         "",
         {"model.json"},
         {"a.json"},
         false,
         false,
         SIGHUP,
         -1,
         false,
         true},
        // Not even a killed run leaves a temporary file.
        {"SIGKILL", interrupted, -1, "", {"model.json"}, {"a.json"}, false, false, SIGKILL},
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
        // A folder reached by two paths.
        {"input in a folder mounted twice",
         {"-i", "real/in.glb", "-o", "view/in.glb"},
         -1,
         "ERROR: Output file 'view/in.glb' is the input file.",
         {"real/in.glb"},
         {},
         true,
         false,
         0,
         1,
         true},
        {"new output in a folder mounted twice",
         {"-i", "../large.glb", "-m", "real/x.json", "-d", "view/x.json"},
         -1,
         "ERROR: Output files 'real/x.json' (--model) and 'view/x.json' (--metadata) are the same file.",
         {},
         {},
         true,
         false,
         0,
         1,
         true},
        {"node-filter file mounted again",
         {"-i", "../large.glb", "-d", "filter.json"},
         -1,
         "ERROR: Output file 'filter.json' is the node-filter file.",
         {"filter.json"},
         {},
         true,
         false,
         0,
         1,
         true},
        // dz2.json -> dz.json -> da.json, which does not exist yet.
        {"dangling link to another output",
         {"-i", "../large.glb", "-m", "da.json", "-d", "dz2.json"},
         -1,
         "ERROR: Output files 'da.json' (--model) and 'dz2.json' (--metadata) are the same file.",
         {},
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
        const fs::path dir = fs::canonical(root) / ("case" + std::to_string(index++));
        fs::create_directories(dir / "sub");
        fs::create_directories(dir / "dir.glb");
        fs::create_directories(dir / "real");
        fs::create_directories(dir / "view");
        fs::current_path(dir);
        ASSERT_TRUE(testsupport::writeFile("out.glb", earlierGlb));
        ASSERT_TRUE(testsupport::writeFile("model.json", "{\"earlier\":true}"));
        ASSERT_TRUE(testsupport::writeFile("real/in.glb", earlierGlb));
        ASSERT_TRUE(testsupport::writeFile("filter.json", ""));
        fs::create_hard_link("model.json", "hard.json");
        fs::create_symlink("model.json", "link.json");
        fs::create_symlink("da.json", "dz.json");
        fs::create_symlink("dz.json", "dz2.json");
        if (c.readOnlyFolder) {
            ASSERT_TRUE(testsupport::writeFile("ro/out.glb", earlierGlb));
            ASSERT_TRUE(testsupport::writeFile("ro/img.glb", glbWithImage()));
            fs::permissions("ro", fs::perms::owner_read | fs::perms::owner_exec);
        }
        std::unique_ptr<BindMount> view, filter;
        if (c.bindMount) {
            view = std::make_unique<BindMount>((dir / "real").string(), (dir / "view").string());
            filter = std::make_unique<BindMount>(nodeFilter, (dir / "filter.json").string());
            if (!view->mounted || !filter->mounted) {
                std::printf("[  SKIPPED ] %s: a folder cannot be mounted here (needs root)\n", c.name);
                continue;
            }
        }
        // The image folder of img.glb: a file in its place.
        ASSERT_TRUE(testsupport::writeFile((root / "img.glb.fbm").string(), "a file"));
        std::map<std::string, std::string> before;
        for (const std::string& file : c.kept) before[file] = testsupport::readFile(file);
        for (const std::string& file : c.written) before[file] = testsupport::readFile(file);
        std::set<std::string> expectedFiles = allFiles(dir);

        std::vector<std::string> command = c.args;
        command.insert(command.begin(), testsupport::executablePath());
        if (c.named) {
            command = withoutProc(c.args);
            if (command.empty()) {
                std::printf("[  SKIPPED ] %s: /proc cannot be hidden here (needs root)\n", c.name);
                continue;
            }
        }
        bool sent = false;
        std::string stoppedWriting;
        const std::function<void(int)> stopInTheMiddle = [&](int pid) {
            if (sent || !fs::exists(dir / "a.json")) return;
            stoppedWriting = writingIn(pid, dir);
            if (!stoppedWriting.empty()) sent = kill(pid, c.signal) == 0;
        };
        const testsupport::RunResult r =
            testsupport::run(command[0], std::vector<std::string>(command.begin() + 1, command.end()), std::string(),
                             120, c.fileSizeLimit, c.signal ? stopInTheMiddle : std::function<void(int)>());
        if (c.readOnlyFolder) fs::permissions("ro", fs::perms::owner_all);

        if (c.signal) {
            EXPECT_TRUE(sent) << "the run ended before its last output was written";
            if (c.named) {
                EXPECT_NE(stoppedWriting.find("/.kestrune-"), std::string::npos) << stoppedWriting;
            }
            EXPECT_EQ(r.signal, c.signal) << r.status << r.err;
            for (const std::string& file : c.written) EXPECT_EQ(testsupport::readFile(file), wholeMetadata) << file;
        } else {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(c.message + "\n"), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("Loading scene..."), c.refused ? std::string::npos : 0u) << r.out;
            for (const std::string& file : c.written) {
                EXPECT_NE(r.out.find("Writing " + file + "...\n"), std::string::npos) << r.out;
                EXPECT_NE(testsupport::readFile(file), before[file]) << file;
            }
        }
        if (c.errors >= 0) {
            EXPECT_EQ(errorLines(r.err), c.errors) << r.err;
        }
        EXPECT_EQ(r.out.find("Export Complete!"), std::string::npos) << r.out;
        for (const std::string& file : c.kept) EXPECT_EQ(testsupport::readFile(file), before[file]) << file;
        EXPECT_FALSE(fs::exists("new.json"));
        EXPECT_TRUE(fs::is_directory("dir.glb"));
        EXPECT_EQ(temporaryFiles(root), std::vector<std::string>());
        // Nothing but the outputs written is new.
        expectedFiles.insert(c.written.begin(), c.written.end());
        EXPECT_EQ(allFiles(dir), expectedFiles);
    }
}

// A process made by fork() (a reader run apart from the driver) keeps the
// handlers; on a signal it removes the temporary files it made itself, and
// leaves those of the process that made it.
TEST(FailedOutputs, ChildProcessRemovesOnlyItsOwnTemporaryFiles) {
    const fs::path root = fs::canonical(testsupport::freshOutputDir("driver_failed_outputs"));
    const std::string parentFile = (root / ".kestrune-parent.tmp").string();
    const std::string childFile = (root / ".kestrune-child.tmp").string();
    ASSERT_TRUE(testsupport::writeFile(parentFile, "parent"));
    const int parentSlot = TemporaryFiles::Add(parentFile);
    ASSERT_GE(parentSlot, 0);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        const pid_t pid = fork();
        if (pid == 0) {
            for (int sig : {SIGINT, SIGTERM, SIGHUP}) std::signal(sig, SIG_DFL);
            TemporaryFiles::RemoveOnSignals();
            if (!testsupport::writeFile(childFile, "child") || TemporaryFiles::Add(childFile) < 0) _exit(2);
            raise(signal);
            _exit(3);  // not reached: the signal ends the process
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        EXPECT_FALSE(fs::exists(childFile));
        EXPECT_EQ(testsupport::readFile(parentFile), "parent");
    }
    TemporaryFiles::Drop(parentSlot);
}
