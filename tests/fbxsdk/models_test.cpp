// The sample models of the assimp-testmodels package: every FBX file loads
// and agrees with Assimp on node names and world transforms; every DAE, 3DS,
// OBJ and DXF file loads (the deliberately broken ones may fail cleanly).
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <functional>
#include <map>
#include <sys/stat.h>

#include "fbx_load_helpers.h"

using namespace fbxsdk;
using namespace fbxtest;

namespace {

// The tests skip when this directory, or FBX below it, is absent, so a machine without the package
// still passes.
const std::string kModels = "/usr/share/assimp/models";

// stat follows symbolic links, so a link to a directory counts as one. A missing path makes stat
// fail and gives false, which the skips rely on.
bool IsDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so bytes from 0x80 up must pass
    // through unsigned char first.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Appends to out and descends into subdirectories. The entries of exts must be lower case and
// without the dot, because they are compared with the lowered extension: "Duck.DAE" is matched by
// "dae". A directory that cannot be opened adds nothing.
void ListFiles(const std::string& dir, const std::vector<std::string>& exts, std::vector<std::string>& out) {
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        // Following these two entries would recurse without end.
        if (name == "." || name == "..") continue;
        std::string path = dir + "/" + name;
        if (IsDir(path)) {
            ListFiles(path, exts, out);
            continue;
        }
        size_t dot = name.find_last_of('.');
        if (dot == std::string::npos) continue;
        std::string ext = Lower(name.substr(dot + 1));
        if (std::find(exts.begin(), exts.end(), ext) != exts.end()) out.push_back(path);
    }
    closedir(d);
    // readdir gives no fixed order, so sorting keeps runs comparable. Nested calls sort the shared
    // list too, but the outermost sort decides the final order.
    std::sort(out.begin(), out.end());
}

// Looks at the whole path, so a directory name marks the files below it as well. The match is
// case-sensitive.
bool Broken(const std::string& path) {
    return path.find("/invalid/") != std::string::npos || path.find("malformed") != std::string::npos ||
           path.find("empty") != std::string::npos;
}

// Assimp keeps the translation in the last column (a4, b4, c4) and FbxAMatrix in the last row, so
// the matrix is transposed: a4 is rows[0][3] and goes to Set(3, 0).
FbxAMatrix FromAssimp(const aiMatrix4x4& m) {
    FbxAMatrix r;
    // Each pointer is indexed as an array of four, which relies on the floats of one matrix row
    // lying next to each other.
    const float* rows[4] = {&m.a1, &m.b1, &m.c1, &m.d1};
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) r.Set(col, row, rows[row][col]);
    return r;
}

TEST(SampleModels, FbxFilesAgreeWithAssimp) {
    if (!IsDir(kModels + "/FBX")) GTEST_SKIP() << "assimp-testmodels not installed";
    std::vector<std::string> files;
    ListFiles(kModels + "/FBX", {"fbx"}, files);
    // An installed directory without FBX files is a failure, not a skip; otherwise the loop below
    // would pass without testing anything.
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        auto ours = LoadFile(path);
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing, so the node tree stays as Assimp's importer built
        // it. The importer owns the scene, so theirs is valid only while importer lives.
        const aiScene* theirs = importer.ReadFile(path, 0);
        if (!theirs || !theirs->mRootNode) {
            // A file Assimp cannot read either (transparentTest.fbx has a damaged header).
            if (!ours->ok()) {
                EXPECT_FALSE(ours->error.empty());
            }
            continue;
        }
        ASSERT_TRUE(ours->ok()) << ours->error;

        // Nodes of one name are matched by their order of appearance.
        std::map<std::string, std::vector<FbxNode*>> byName;
        // Counts how often each name has come up in Assimp's tree. Both trees are walked depth
        // first with parents before children, so the second "Arm" there is compared with
        // byName["Arm"][1].
        std::map<std::string, size_t> seen;
        std::function<void(FbxNode*)> walk = [&](FbxNode* n) {
            byName[n->GetName()].push_back(n);
            for (int i = 0; i < n->GetChildCount(); ++i) walk(n->GetChild(i));
        };
        walk(ours->scene->GetRootNode());

        int compared = 0;
        // Carries the world transform down Assimp's tree. Assimp may split one FBX node into a
        // chain of helpers with "$AssimpFbx$" in their names; their transforms are multiplied in,
        // but only the real node at the end of the chain is compared.
        std::function<void(const aiNode*, const FbxAMatrix&)> check = [&](const aiNode* n, const FbxAMatrix& parent) {
            std::string name = n->mName.C_Str();
            // Assimp places the geometric transform above the node; it belongs to the geometry only.
            bool geometric = name.find("$AssimpFbx$_Geometric") != std::string::npos;
            // The local transform goes on the right of the parent's. For a geometric helper the
            // parent passes through unchanged, so its offset does not reach the nodes below.
            FbxAMatrix world = geometric ? parent : parent * FromAssimp(n->mTransformation);
            if (name.find("$AssimpFbx$") == std::string::npos) {
                auto it = byName.find(name);
                size_t occurrence = seen[name]++;
                bool found = it != byName.end() && occurrence < it->second.size();
                EXPECT_TRUE(found) << "node " << name << " missing";
                if (found) {
                    FbxAMatrix mine = it->second[occurrence]->EvaluateGlobalTransform();
                    for (int i = 0; i < 16; ++i) {
                        double a = mine.Buffer()[i], b = world.Buffer()[i];
                        // The tolerance is relative for large elements and absolute for small
                        // ones: 0.25 for an expected 250, but 0.001 for an expected 0.2.
                        EXPECT_NEAR(a, b, 1e-3 * std::max(1.0, std::fabs(b))) << "node " << name << " element " << i;
                    }
                    ++compared;
                }
            }
            for (unsigned i = 0; i < n->mNumChildren; ++i) check(n->mChildren[i], world);
        };
        const aiNode* root = theirs->mRootNode;
        // Starts below the root with an identity matrix, so the name and transform of Assimp's own
        // root are left out of the comparison.
        for (unsigned i = 0; i < root->mNumChildren; ++i) check(root->mChildren[i], FbxAMatrix());
        // At least one node must have been compared, unless Assimp's root has no children; that
        // case adds 1 so that the check holds.
        EXPECT_GT(compared + (root->mNumChildren == 0 ? 1 : 0), 0);
    }
}

TEST(SampleModels, OtherFormatsLoad) {
    if (!IsDir(kModels)) GTEST_SKIP() << "assimp-testmodels not installed";
    std::vector<std::string> files;
    ListFiles(kModels, {"dae", "3ds", "obj", "dxf"}, files);
    ASSERT_FALSE(files.empty());
    int loaded = 0;
    for (const std::string& path : files) {
        auto r = LoadFile(path);
        Assimp::Importer importer;
        // Only the null test is kept, since the scene itself goes away with the importer.
        bool assimpReads = importer.ReadFile(path, 0) != nullptr;
        if (Broken(path) || !assimpReads) {
            // Broken files, and files this Assimp version cannot read, fail with a message.
            if (!r->ok()) {
                EXPECT_FALSE(r->error.empty()) << path;
            }
            continue;
        }
        EXPECT_TRUE(r->ok()) << path << ": " << r->error;
        EXPECT_FALSE(r->isFbx);
        if (r->ok()) ++loaded;
    }
    // Guards against a run in which nearly every file took the lenient branch above: at least 21
    // must really load.
    EXPECT_GT(loaded, 20);
}

}  // namespace

namespace {

// Animations become stacks whose Euler curves give Assimp's rotations at its
// keys; cameras and lights become node attributes.
TEST(SampleModels, OtherFormatsKeepAnimationsCamerasAndLights) {
    if (!IsDir(kModels)) GTEST_SKIP() << "assimp-testmodels not installed";
    std::vector<std::string> files;
    ListFiles(kModels, {"dae", "3ds"}, files);
    int animatedFiles = 0, cameras = 0, lights = 0;
    for (const std::string& path : files) {
        if (Broken(path)) continue;
        Assimp::Importer importer;
        const aiScene* theirs = importer.ReadFile(path, 0);
        if (!theirs) continue;
        SCOPED_TRACE(path);
        auto ours = LoadFile(path);
        // A fatal assertion leaves the whole test, so files later in the list are not visited
        // after a failure here.
        ASSERT_TRUE(ours->ok()) << ours->error;
        FbxCriteria stacks = FbxCriteria::ObjectType(FbxAnimStack::ClassId);
        EXPECT_EQ(ours->scene->RootProperty.GetSrcObjectCount(stacks), static_cast<int>(theirs->mNumAnimations));
        for (unsigned c = 0; c < theirs->mNumCameras; ++c) {
            // A camera without a matching node is merely not counted; only the totals over all
            // files are checked at the end.
            FbxNode* n = FindNode(ours->scene, theirs->mCameras[c]->mName.C_Str());
            if (n && FbxCast<FbxCamera>(n->GetNodeAttribute())) ++cameras;
        }
        for (unsigned l = 0; l < theirs->mNumLights; ++l) {
            FbxNode* n = FindNode(ours->scene, theirs->mLights[l]->mName.C_Str());
            if (n && FbxCast<FbxLight>(n->GetNodeAttribute())) ++lights;
        }
        if (theirs->mNumAnimations == 0) continue;
        ++animatedFiles;
        const aiAnimation* anim = theirs->mAnimations[0];
        // Assimp leaves the rate at 0 when the file gives none. With the fallback of 25, a key at
        // tick 50 lies at 2 seconds.
        double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 25.0;
        FbxAnimStack* stack = static_cast<FbxAnimStack*>(ours->scene->RootProperty.GetSrcObject(stacks, 0));
        // EvaluateValue below reads the current stack, so the first animation has to be made
        // current before any key is checked.
        ours->scene->SetCurrentAnimationStack(stack);
        for (unsigned ch = 0; ch < anim->mNumChannels; ++ch) {
            const aiNodeAnim* na = anim->mChannels[ch];
            FbxNode* n = FindNode(ours->scene, na->mNodeName.C_Str());
            if (!n || n == ours->scene->GetRootNode()) continue;
            // The last argument forbids creating a curve, so a missing one shows up as null.
            FbxAnimCurve* x = n->LclRotation.GetCurve(stack->GetMember(0), "Lcl Rotation", "X", false);
            ASSERT_NE(x, nullptr) << na->mNodeName.C_Str();
            EXPECT_EQ(x->KeyGetCount(), static_cast<int>(na->mNumRotationKeys));
            for (unsigned k = 0; k < na->mNumRotationKeys; ++k) {
                FbxTime t;
                t.SetSecondDouble(na->mRotationKeys[k].mTime / tps);
                FbxDouble3 r = n->LclRotation.EvaluateValue(t);
                FbxAMatrix mine;
                // Rotations are compared as matrices because their parameters are not unique: 180
                // and -180 degrees, or q and -q, are the same rotation.
                mine.SetR(FbxVector4(r[0], r[1], r[2]));
                const aiQuaternion& q = na->mRotationKeys[k].mValue;
                FbxAMatrix expected;
                expected.SetQ(FbxQuaternion(q.x, q.y, q.z, q.w));
                for (int i = 0; i < 16; ++i)
                    EXPECT_NEAR(mine.Buffer()[i], expected.Buffer()[i], 1e-3) << na->mNodeName.C_Str() << " key " << k;
            }
        }
    }
    EXPECT_GT(animatedFiles, 2);
    EXPECT_GT(cameras, 0);
    EXPECT_GT(lights, 0);
}

}  // namespace
