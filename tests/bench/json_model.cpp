// Writing the model document of a 250 000-triangle scene, against the
// reference tool exporting the same scene (written as an OBJ file) to JSON.
// Each side runs in its own child process so that its peak memory is its own.
//
//   bench_json_model [output folder]
//
// Prints both times and peak memories and their ratios; exits with 1 when the
// model document takes more than half the reference's time or more memory.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "graph/Scene.h"
#include "test_support.h"
#include "writers/json/JsonDocuments.h"

namespace {

// A grid of columns x rows quads, two triangles each, with normals and UVs.
constexpr int kColumns = 500;
constexpr int kRows = 250;

Scene* BuildGrid() {
    Scene* scene = new Scene();
    VertexBufferData* vertices = new VertexBufferData();
    for (int y = 0; y <= kRows; ++y) {
        for (int x = 0; x <= kColumns; ++x) {
            const float u = float(x) / kColumns;
            const float v = float(y) / kRows;
            vertices->positions.insert(vertices->positions.end(), {u * 10.0f, 0.25f * u * v, v * 5.0f});
            vertices->normals.insert(vertices->normals.end(), {0.0f, 1.0f, 0.0f});
            vertices->texCoords[0].insert(vertices->texCoords[0].end(), {u, v});
        }
    }
    auto* indices = new std::vector<uint32_t>();
    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const uint32_t a = y * (kColumns + 1) + x, b = a + 1, c = a + kColumns + 1, d = c + 1;
            indices->insert(indices->end(), {a, c, b, b, c, d});
        }
    }
    Mesh* mesh = new Mesh();
    mesh->vertices = vertices;
    mesh->indices = indices;
    Geometry* geometry = new Geometry();
    geometry->SetName("grid");
    geometry->meshes.push_back(mesh);
    scene->geometries.Add(geometry);
    scene->root = new GraphNode();
    scene->root->SetName("root");
    GraphNode* node = new GraphNode();
    node->SetName("grid");
    node->geometry = geometry;
    scene->root->AddChild(node);
    return scene;
}

void WriteObj(const Scene& scene, const std::string& path) {
    const Mesh& mesh = *scene.root->children[0]->geometry->meshes[0];
    const VertexBufferData& v = *mesh.vertices;
    std::ofstream out(path);
    char line[128];
    for (size_t i = 0; i < v.positions.size(); i += 3) {
        std::snprintf(line, sizeof line, "v %g %g %g\n", v.positions[i], v.positions[i + 1], v.positions[i + 2]);
        out << line;
    }
    for (size_t i = 0; i < v.texCoords[0].size(); i += 2) {
        std::snprintf(line, sizeof line, "vt %g %g\n", v.texCoords[0][i], v.texCoords[0][i + 1]);
        out << line;
    }
    for (size_t i = 0; i < v.normals.size(); i += 3) {
        std::snprintf(line, sizeof line, "vn %g %g %g\n", v.normals[i], v.normals[i + 1], v.normals[i + 2]);
        out << line;
    }
    const std::vector<uint32_t>& f = *mesh.indices;
    for (size_t i = 0; i < f.size(); i += 3) {
        std::snprintf(line, sizeof line, "f %u/%u/%u %u/%u/%u %u/%u/%u\n", f[i] + 1, f[i] + 1, f[i] + 1,
                      f[i + 1] + 1, f[i + 1] + 1, f[i + 1] + 1, f[i + 2] + 1, f[i + 2] + 1, f[i + 2] + 1);
        out << line;
    }
}

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

// Runs the reference tool and measures its wall time and peak memory.
Measure RunReference(const std::string& obj, const std::string& json) {
    Measure m;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        freopen("/dev/null", "w", stdout);
        execlp("assimp", "assimp", "export", obj.c_str(), json.c_str(), "-fassjson", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

// Builds the scene and writes the model document in a child process; the
// time covers the writer only, the peak memory the whole child.
Measure RunModelWriter(const std::string& json) {
    Measure m;
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return m;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        Scene* scene = BuildGrid();
        const auto start = std::chrono::steady_clock::now();
        const bool ok = ModelWriteJSON(json, scene, false);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        delete scene;
        const ssize_t written = write(pipeFds[1], &seconds, sizeof seconds);
        _exit(ok && written == sizeof seconds ? 0 : 1);
    }
    close(pipeFds[1]);
    const ssize_t got = read(pipeFds[0], &m.seconds, sizeof m.seconds);
    close(pipeFds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    m.peakKiB = usage.ru_maxrss;
    m.ok = got == sizeof m.seconds && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : testsupport::freshOutputDir("bench_json_model");
    const std::string obj = dir + "/grid.obj";
    {
        Scene* scene = BuildGrid();
        WriteObj(*scene, obj);
        delete scene;
    }
    const Measure ours = RunModelWriter(dir + "/model.json");
    const Measure reference = RunReference(obj, dir + "/reference.json");
    if (!ours.ok || !reference.ok) {
        std::printf("a run failed (model writer %s, reference %s)\n", ours.ok ? "ok" : "failed",
                    reference.ok ? "ok" : "failed");
        return 1;
    }
    const double timeRatio = ours.seconds / reference.seconds;
    const double memoryRatio = double(ours.peakKiB) / double(reference.peakKiB);
    std::printf("triangles          %d\n", 2 * kColumns * kRows);
    std::printf("model document     %.3f s, peak %ld KiB\n", ours.seconds, ours.peakKiB);
    std::printf("reference export   %.3f s, peak %ld KiB\n", reference.seconds, reference.peakKiB);
    std::printf("time ratio         %.3f (at most 0.5)\n", timeRatio);
    std::printf("memory ratio       %.3f (at most 1)\n", memoryRatio);
    return timeRatio <= 0.5 && memoryRatio <= 1.0 ? 0 : 1;
}
