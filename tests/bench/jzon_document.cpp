// Building and writing JSON documents shaped like the program's largest ones,
// with Jzon and with RapidJSON's DOM on the same values:
//   mesh       the model document's vertex data of a 251 904-triangle mesh
//              (503 808 vertices: positions, normals, UVs; 755 712 indices)
//   animation  an animation document of 2 000 nodes with 240 keys each, every
//              key an object of a time and three [x, y, z] arrays
//
//   bench_jzon_document [output folder]
//
// Each document is built and written (compact) in a child process of its
// own, so that the peak memory is that document's; the times cover building,
// writing and freeing. Prints both and their ratios; exits with 1 when Jzon
// takes more than twice RapidJSON's time or memory on either document.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/writer.h>

#include "Jzon.h"
#include "test_support.h"

namespace {

// Compares two JSON libraries by having the same templates fill both. BuildMesh and BuildAnimation
// speak only to a Doc, and JzonDoc and RapidDoc translate those calls, so both libraries receive
// the same values in the same order. BuildAndWrite joins a Doc and a builder into one job, which
// InChild runs and measures in a forked process. main first measures an idle child and takes its
// peak off the others, leaving roughly the memory the document itself needed.
constexpr int kVertices = 503808;
constexpr int kIndices = 755712;
constexpr int kTracks = 2000;
constexpr int kKeys = 240;

// Repeats every 1000 steps, which keeps the numbers small while the added fraction gives them
// several digits to print: i = 1234 with scale 0.001 gives about 0.357456.
float value(long i, float scale) { return static_cast<float>(i % 1000) * scale + 0.123456f; }

// The documents, built through a small interface that both libraries fill.
template <typename Doc>
void BuildMesh(Doc& doc) {
    // Containers are filled from the inside out, because handing one to member or push gives its
    // contents away: data, attribute and vertexData must not be used after that.
    auto vertexData = doc.object();
    const char* const names[] = {"position", "normal", "texCoord0"};
    const int components[] = {3, 3, 2};
    for (int a = 0; a < 3; ++a) {
        // The exact length is passed so that the array need not grow: 1 511 424 numbers for
        // positions and normals, 1 007 616 for UVs.
        auto data = doc.array(size_t(kVertices) * components[a]);
        for (long i = 0; i < long(kVertices) * components[a]; ++i)
            doc.push(data, doc.number(value(i, 0.001f * (a + 1))));
        auto attribute = doc.object();
        doc.member(attribute, "type", doc.string("float32"));
        doc.member(attribute, "components", doc.integer(components[a]));
        doc.member(attribute, "data", data);
        doc.member(vertexData, names[a], attribute);
    }
    auto indices = doc.array(kIndices);
    // The steps of 7 wrap around to stay valid vertex indices: i = 100 000 gives 700 000 - 503 808
    // = 196 192. The largest product, about 5.3 million, fits an int.
    for (int i = 0; i < kIndices; ++i) doc.push(indices, doc.integer((i * 7) % kVertices));
    auto root = doc.object();
    doc.member(root, "vertices", vertexData);
    doc.member(root, "indices", indices);
    doc.finish(root);
}

// Stresses many small containers where BuildMesh has a few huge ones: 480 000 key objects with
// three arrays each, 10 numbers per key and 4.8 million in all.
template <typename Doc>
void BuildAnimation(Doc& doc) {
    auto tracks = doc.array(kTracks);
    for (int n = 0; n < kTracks; ++n) {
        auto keys = doc.array(kKeys);
        for (int k = 0; k < kKeys; ++k) {
            auto key = doc.object();
            doc.member(key, "t", doc.number(k / 30.0f));
            const char* const channels[] = {"p", "r", "s"};
            for (int c = 0; c < 3; ++c) {
                auto v = doc.array(3);
                // Neighbouring nodes, keys, channels and axes get shifted values: n = 1, k = 2, c
                // = 2, x = 1 gives step 16 and about 0.283456.
                for (int x = 0; x < 3; ++x) doc.push(v, doc.number(value(n * 7 + k * 3 + x + c, 0.01f)));
                doc.member(key, channels[c], v);
            }
            doc.push(keys, key);
        }
        auto track = doc.object();
        doc.member(track, "name", doc.string("node_" + std::to_string(n)));
        doc.member(track, "keys", keys);
        doc.push(tracks, track);
    }
    auto animation = doc.object();
    doc.member(animation, "version", doc.integer(4));
    doc.member(animation, "nodes", tracks);
    auto root = doc.object();
    doc.member(root, "animation", animation);
    doc.finish(root);
}

// Jzon's side of the interface the builders use. push and member come in two overloads because the
// builders pass both temporaries and named nodes; either way the node is moved from, not kept for
// the caller.
struct JzonDoc {
    Jzon::Node root;
    Jzon::Node object() { return Jzon::object(); }
    Jzon::Node array(size_t count) {
        Jzon::Node a = Jzon::array();
        a.reserve(count);
        return a;
    }
    Jzon::Node number(float v) { return Jzon::Node(v); }
    Jzon::Node integer(int v) { return Jzon::Node(v); }
    Jzon::Node string(const std::string& s) { return Jzon::Node(s); }
    void push(Jzon::Node& array, Jzon::Node&& v) { array.add(std::move(v)); }
    void push(Jzon::Node& array, Jzon::Node& v) { array.add(std::move(v)); }
    void member(Jzon::Node& object, const char* name, Jzon::Node&& v) { object.add(name, std::move(v)); }
    void member(Jzon::Node& object, const char* name, Jzon::Node& v) { object.add(name, std::move(v)); }
    void finish(Jzon::Node& r) { root = std::move(r); }
    bool write(const std::string& path) {
        Jzon::Writer(Jzon::NoFormat).writeFile(root, path);
        return true;
    }
};

// RapidJSON's side of the same interface. doc serves only as the owner of the allocator, while the
// tree hangs from root. root is declared after doc and so is destroyed first, while the memory
// behind it still exists.
struct RapidDoc {
    rapidjson::Document doc;
    rapidjson::Value root;
    rapidjson::Document::AllocatorType& alloc() { return doc.GetAllocator(); }
    rapidjson::Value object() { return rapidjson::Value(rapidjson::kObjectType); }
    rapidjson::Value array(size_t count) {
        rapidjson::Value a(rapidjson::kArrayType);
        // Growing step by step would leave outgrown blocks in the pool allocator until the
        // document is freed, and so raise the measured peak.
        a.Reserve(static_cast<rapidjson::SizeType>(count), alloc());
        return a;
    }
    rapidjson::Value number(float v) { return rapidjson::Value(v); }
    rapidjson::Value integer(int v) { return rapidjson::Value(v); }
    // Copies the text into the allocator, which is needed because the builders pass temporary
    // strings.
    rapidjson::Value string(const std::string& s) { return rapidjson::Value(s.c_str(), alloc()); }
    void push(rapidjson::Value& array, rapidjson::Value&& v) { array.PushBack(v, alloc()); }
    void push(rapidjson::Value& array, rapidjson::Value& v) { array.PushBack(v, alloc()); }
    void member(rapidjson::Value& object, const char* name, rapidjson::Value&& v) {
        // StringRef keeps only the pointer, so a name has to outlive the document. The builders
        // pass string literals, which do. AddMember moves v and leaves it null.
        object.AddMember(rapidjson::StringRef(name), v, alloc());
    }
    void member(rapidjson::Value& object, const char* name, rapidjson::Value& v) {
        object.AddMember(rapidjson::StringRef(name), v, alloc());
    }
    // Assignment in RapidJSON moves: r is null afterwards.
    void finish(rapidjson::Value& r) { root = r; }
    bool write(const std::string& path) {
        FILE* file = std::fopen(path.c_str(), "w");
        if (!file) return false;
        char buffer[1 << 16];
        rapidjson::FileWriteStream stream(file, buffer, sizeof buffer);
        rapidjson::Writer<rapidjson::FileWriteStream> writer(stream);
        root.Accept(writer);
        // Empties the 64 KiB buffer into the file before it is closed. The result of fclose counts
        // too, since the last bytes may reach the disk only then.
        stream.Flush();
        return std::fclose(file) == 0;
    }
};

// The builder is a template argument, so each combination is a plain function of the path. doc is
// destroyed on return, which puts freeing it inside the time InChild takes.
template <typename Doc, void (*Build)(Doc&)>
bool BuildAndWrite(const std::string& path) {
    Doc doc;
    Build(doc);
    return doc.write(path);
}

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs `work` in a child process; its time comes back through a pipe.
Measure InChild(const std::function<bool()>& work) {
    Measure m;
    int fds[2];
    // Has to come before the fork, so that parent and child share the pipe.
    if (pipe(fds) != 0) return m;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The clock starts inside the child, which leaves the cost of the fork out of the time.
        const auto start = std::chrono::steady_clock::now();
        const bool ok = work();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const bool sent = write(fds[1], &seconds, sizeof seconds) == sizeof seconds;
        // _exit skips the exit handlers and stdio buffers inherited from the parent; a normal exit
        // could print the parent's pending output a second time.
        _exit(ok && sent ? 0 : 1);
    }
    // Without this the read below would wait forever for a child that died before sending its
    // time. With the parent's write end closed it sees end of file instead, and ok stays false; a
    // failed fork ends the same way.
    close(fds[1]);
    const bool got = read(fds[0], &m.seconds, sizeof m.seconds) == sizeof m.seconds;
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.peakKiB = usage.ru_maxrss;
    m.ok = got && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : testsupport::freshOutputDir("bench_jzon_document");
    // The peak of a child that does nothing: the memory a forked copy of this program takes up
    // anyway.
    const Measure idle = InChild([] { return true; });
    bool met = true;
    struct Shape {
        const char* name;
        std::function<bool(const std::string&)> jzon, rapid;
    };
    const Shape shapes[] = {
        {"mesh", BuildAndWrite<JzonDoc, BuildMesh<JzonDoc>>, BuildAndWrite<RapidDoc, BuildMesh<RapidDoc>>},
        {"animation", BuildAndWrite<JzonDoc, BuildAnimation<JzonDoc>>,
         BuildAndWrite<RapidDoc, BuildAnimation<RapidDoc>>},
    };
    for (const Shape& shape : shapes) {
        const std::string base = dir + "/" + shape.name;
        const Measure ours = InChild([&] { return shape.jzon(base + "_jzon.json"); });
        const Measure peer = InChild([&] { return shape.rapid(base + "_rapidjson.json"); });
        if (!ours.ok || !peer.ok) {
            std::printf("%s: a run failed\n", shape.name);
            // A failed run ends the benchmark, while a missed target only clears met, so the
            // remaining shape is still measured and printed.
            return 1;
        }
        const long oursKiB = ours.peakKiB - idle.peakKiB, peerKiB = peer.peakKiB - idle.peakKiB;
        const double timeRatio = ours.seconds / peer.seconds;
        const double memoryRatio = double(oursKiB) / double(peerKiB);
        std::printf("%-10s Jzon %.3f s, %ld KiB; RapidJSON %.3f s, %ld KiB; time ratio %.2f, memory ratio %.2f\n",
                    shape.name, ours.seconds, oursKiB, peer.seconds, peerKiB, timeRatio, memoryRatio);
        met = met && timeRatio <= 2.0 && memoryRatio <= 2.0;
    }
    return met ? 0 : 1;
}
