// Loads a large generated binary FBX file (tens of thousands of nodes,
// hundreds of thousands of keys) with our FBX layer and with Assimp, and
// reports both times. Exit status 1 when the layer needs more than half of
// Assimp's time.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "fbx_test_writer.h"
#include "fbxsdk/fbxsdk.h"
#include "test_support.h"

using namespace fbxtest;

namespace {

// Returns the bytes of the file and sets both counters itself, whatever the caller passed in. 200
// chains of 100 joints make 20 000 nodes; 20 joints of each chain carry three curves of 120 keys,
// so 200 x 20 x 3 x 120 = 1 440 000 keys.
std::string MakeFile(int& nodes, long& keys) {
    SceneBuilder b;
    b.AddTemplate("Model", "FbxNode", {PDouble3("Lcl Scaling", 1, 1, 1, "Lcl Scaling")});
    int64_t layer = b.AddLayer(b.AddStack("Take 001"));
    nodes = 0;
    keys = 0;
    const int kChains = 200, kDepth = 100, kKeys = 120;
    for (int c = 0; c < kChains; ++c) {
        int64_t parent = 0;
        for (int d = 0; d < kDepth; ++d) {
            int64_t n = b.AddModel("joint_" + std::to_string(c) + "_" + std::to_string(d), parent, "LimbNode");
            b.AddAttribute(n, "LimbNode");
            // The remainders vary the joints down a chain: PreRotation runs from 0 to 6 and
            // RotationOrder from 0 to 5, so neighbouring joints differ in both.
            b.AddProperties(n, {PDouble3("Lcl Translation", 0, 1, 0, "Lcl Translation"),
                                PDouble3("PreRotation", 0, 0, d % 7), PEnum("RotationOrder", d % 6)});
            ++nodes;
            if (d % 5 == 0) {
                // Rotation curves on every fifth joint.
                int64_t cn = b.AddCurveNode(layer, n, "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
                for (const char* ch : {"X", "Y", "Z"}) {
                    std::vector<Key> ks(kKeys);
                    for (int k = 0; k < kKeys; ++k) {
                        ks[static_cast<size_t>(k)].seconds = k / 30.0;
                        // Climbs by 7 a key and wraps below 360: with c and d both 0, key 51 holds
                        // 357 and key 52 holds 4. Adding c and d shifts the curve from joint to
                        // joint.
                        ks[static_cast<size_t>(k)].value = static_cast<float>((k * 7 + c + d) % 360);
                        ks[static_cast<size_t>(k)].flags = 8 | 0x400;
                    }
                    b.AddCurve(cn, ch, ks);
                    keys += kKeys;
                }
            }
            // Makes the next joint a child of this one; without it a chain would be 100 siblings.
            parent = n;
        }
    }
    return b.Binary(7400, true);
}

// The steady clock never goes backwards, so a change of the system time cannot distort an
// interval.
double Seconds(std::chrono::steady_clock::time_point a) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

}  // namespace

int main() {
    int nodes = 0;
    long keys = 0;
    std::string bytes = MakeFile(nodes, keys);
    std::string path = testsupport::outputDir() + "/bench_fbx_load.fbx";
    testsupport::writeFile(path, bytes);
    std::printf("file: %s, %zu bytes, %d nodes, %ld keys\n", path.c_str(), bytes.size(), nodes, keys);

    // Start above any real time, so the first run replaces them; each then keeps its fastest of
    // five runs.
    double ours = 1e30, theirs = 1e30;
    for (int run = 0; run < 5; ++run) {
        auto start = std::chrono::steady_clock::now();
        fbxsdk::FbxManager* manager = fbxsdk::FbxManager::Create();
        fbxsdk::FbxScene* scene = fbxsdk::FbxScene::Create(manager, "My Scene");
        fbxsdk::FbxImporter* importer = fbxsdk::FbxImporter::Create(manager, "");
        bool ok = importer->Initialize(path.c_str()) && importer->Import(scene);
        double t = Seconds(start);
        if (!ok) {
            std::printf("FBX layer failed: %s\n", importer->GetStatus().GetErrorString());
            return 1;
        }
        // Counted after the time is taken, so the walk over the tree is not measured, and before
        // Destroy, while the scene still exists.
        int count = scene->GetRootNode()->GetChildCount(true);
        manager->Destroy();
        if (t < ours) ours = t;
        if (run == 0) std::printf("FBX layer: %d nodes below the root\n", count);

        start = std::chrono::steady_clock::now();
        // A new importer each round, so nothing carries over; it owns the scene it returns and
        // frees both at the end of the round, outside the timed part. Flag 0 asks for no
        // post-processing.
        Assimp::Importer ai;
        const aiScene* s = ai.ReadFile(path, 0);
        t = Seconds(start);
        if (!s) {
            std::printf("Assimp failed: %s\n", ai.GetErrorString());
            return 1;
        }
        if (t < theirs) theirs = t;
    }
    std::printf("FBX layer load: %.3f s\nAssimp import:  %.3f s\nratio: %.3f (at most 0.5 required)\n", ours, theirs,
                ours / theirs);
    // Exactly half still passes: 0.5 s against 1.0 s exits with 0, 0.6 s with 1.
    return ours <= 0.5 * theirs ? 0 : 1;
}
