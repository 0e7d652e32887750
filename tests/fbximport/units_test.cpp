// Scenes declared in centimetres, metres and inches, Y up and Z up: the unit
// report, both scale fix-ups on the static transforms and curves, and the
// world matrices in metres with Y up.
#include <algorithm>
#include <cmath>

#include "fbx_import_support.h"
#include "fbxsdk/fbxsdk.h"

using namespace fbximport;

namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(FbxUnits, ScaleFixUpsAndAxes) {
    struct Case {
        double unit;  // centimetres per file unit
        bool zUp;
        const char* unitLine;
        const char* appliedLine;  // null: none
        bool nodeLines;           // the centimetre fix-up ran
        float rootScale;
        float hipsUp;   // position of a direct child of the root
        float boneX;    // position of a deeper node
        float keyX;     // translation key of the direct child
        float worldUp;  // the child's world height in metres
    };
    const Case cases[] = {
        {1.0, false, "Scene unit scale factor: 1.000000. is cm: 1\n", "Unit scale applied: 0.010000\n", true, 1.0f,
         1.0f, 0.1f, 0.1f, 1.0f},
        {100.0, false, "Scene unit scale factor: 100.000000. is cm: 0\n", nullptr, false, 1.0f, 100.0f, 10.0f, 10.0f,
         100.0f},
        {2.54, false, "Scene unit scale factor: 2.540000. is cm: 0\n", "Unit scale applied: 0.025400\n", false, 0.0254f,
         100.0f, 10.0f, 10.0f, 2.54f},
        {100.0, true, "Scene unit scale factor: 100.000000. is cm: 0\n", nullptr, false, 1.0f, 100.0f, 10.0f, 10.0f,
         100.0f},
        {1.0, true, "Scene unit scale factor: 1.000000. is cm: 1\n", "Unit scale applied: 0.010000\n", true, 1.0f, 1.0f,
         0.1f, 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.unit) + (c.zUp ? " Z up" : " Y up");
        Avatar avatar(c.unit);
        if (c.zUp) {
            avatar.b.SetAxes(2, 1, 1, -1, 0, 1);
            avatar.b.AddProperties(avatar.hips, {PDouble3("Lcl Translation", 0, 0, 100, "Lcl Translation")});
        }
        int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Move"));
        avatar.Animate(layer, avatar.hips, "T",
                       c.zUp ? std::array<double, 3>{0, 0, 100} : std::array<double, 3>{0, 100, 0},
                       Keys({{0, 0}, {1, 10}}));
        ReadResult r = ReadFbx(avatar.Ascii(), "units", ReadOptions());
        ASSERT_TRUE(r.scene) << label << r.out << r.err;

        EXPECT_NE(r.out.find(c.unitLine), std::string::npos) << label;
        EXPECT_EQ(Count(r.out, "Unit scale applied: "), c.appliedLine ? 1u : 0u) << label;
        if (c.appliedLine) {
            EXPECT_NE(r.out.find(c.appliedLine), std::string::npos) << label;
        }
        // One line per node, breadth first from the root.
        EXPECT_EQ(Count(r.out, "Node: "), c.nodeLines ? static_cast<size_t>(CountNodes(r.scene->root)) : 0u) << label;
        if (c.nodeLines) {
            EXPECT_NE(r.out.find("Node: " + r.scene->root->GetName() + "\nNode: geo_GRP\nNode: Hips\n"),
                      std::string::npos)
                << label;
        }

        const GraphNode* root = r.scene->root;
        EXPECT_EQ(root->scale, Vector3(c.rootScale, c.rootScale, c.rootScale)) << label;
        const GraphNode* hips = FindNode(r.scene->root, "Hips");
        EXPECT_NEAR(hips->GetObjectToWorld()[13], c.worldUp, 1e-4 * c.worldUp) << label;
        EXPECT_NEAR(hips->GetObjectToWorld()[12], 0.0f, 1e-4) << label;
        EXPECT_NEAR(hips->GetObjectToWorld()[14], 0.0f, 1e-4) << label;
        // The direct child keeps its own scale through both fix-ups.
        EXPECT_NEAR(hips->scale[0], 2.0f, 1e-5) << label;
        if (!c.zUp) {
            EXPECT_NEAR(hips->position[1], c.hipsUp, 1e-4 * c.hipsUp) << label;
            EXPECT_NEAR(hips->scale[1], 4.0f, 1e-5) << label;
        }
        EXPECT_NEAR(FindNode(r.scene->root, "Bone")->position[0], c.boneX, 1e-5 * c.boneX) << label;

        ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1) << label;
        const NodeAnimation* move = FindAnimation(*r.scene->animations.GetAnimation(0), hips->GetUniqueID());
        ASSERT_TRUE(move) << label;
        // The axis conversion turns the child, and the pivot reset then
        // resamples its curves; the last key stays where it was.
        ASSERT_FALSE(move->position.values.empty()) << label;
        if (!c.zUp) {
            EXPECT_EQ(move->position.times, (std::vector<float>{0, 1})) << label;
        }
        EXPECT_EQ(move->position.times.back(), 1.0f) << label;
        EXPECT_NEAR(move->position.values.back()[0], c.keyX, 1e-5 * c.keyX) << label;
    }
}

}  // namespace

namespace {

// One animated scene, written Y up or Z up, in centimetres or metres. The
// curve nodes' channel values are the static pose; the properties hold other
// values that must not show. Spine has a pre-rotation and a rotation pivot.
struct PoseScene {
    bool zUp;
    double unit;  // centimetres per file unit

    std::string Write() const {
        const double k = 1.0 / unit;  // file units per centimetre
        SceneBuilder b;
        b.SetUnitScale(unit);
        if (zUp) b.SetAxes(2, 1, 1, -1, 0, 1);
        const int64_t geo = b.AddModel("geo_GRP");
        // Children of the root are where the file's axes show: in a Z-up
        // file their pose is turned by +90 degrees about X.
        if (zUp) b.AddProperties(geo, {PDouble3("Lcl Rotation", 90, 0, 0, "Lcl Rotation")});
        const int64_t hips = b.AddModel("Hips");
        const int64_t spine = b.AddModel("Spine", hips);
        const int64_t head = b.AddModel("Head", spine);
        b.AddProperties(
            hips, {PDouble3("Lcl Translation", 5 * k, 6 * k, 7 * k, "Lcl Translation"),
                   PDouble3("Lcl Rotation", 1, 2, 3, "Lcl Rotation"), PDouble3("Lcl Scaling", 2, 3, 4, "Lcl Scaling")});
        b.AddProperties(
            spine, {PDouble3("Lcl Translation", 0, 30 * k, 0, "Lcl Translation"),
                    PDouble3("PreRotation", 0, 0, 20, "Vector3D"), PDouble3("RotationPivot", 5 * k, 0, 0, "Vector3D")});
        const int64_t layer = b.AddLayer(b.AddStack("Take"));
        auto animate = [&](int64_t model, const std::string& property, const std::string& shortName,
                           std::array<double, 3> channels) {
            const int64_t node = b.AddCurveNode(layer, model, property, shortName,
                                                {{"X", channels[0]}, {"Y", channels[1]}, {"Z", channels[2]}});
            b.AddCurve(node, "X",
                       Keys({{0, static_cast<float>(channels[0])}, {1, static_cast<float>(channels[0] + 10)}}));
        };
        const std::array<double, 3> hipsT = {100, 200, 0};
        const fbxsdk::FbxVector4 hipsR(-30, 45, 10);
        if (zUp) {
            fbxsdk::FbxAMatrix toFile, pose;
            toFile.SetR(fbxsdk::FbxVector4(90, 0, 0));
            pose.SetR(hipsR);
            const fbxsdk::FbxVector4 r = (toFile * pose).GetR();
            animate(hips, "Lcl Translation", "T", {hipsT[0] * k, -hipsT[2] * k, hipsT[1] * k});
            animate(hips, "Lcl Rotation", "R", {r[0], r[1], r[2]});
        } else {
            animate(hips, "Lcl Translation", "T", {hipsT[0] * k, hipsT[1] * k, hipsT[2] * k});
            animate(hips, "Lcl Rotation", "R", {hipsR[0], hipsR[1], hipsR[2]});
        }
        animate(spine, "Lcl Rotation", "R", {10, 0, 0});
        animate(head, "Lcl Translation", "T", {0, 25 * k, 5 * k});
        return b.Ascii();
    }
};

void ExpectSamePose(const GraphNode* expected, const GraphNode* actual, const std::string& label) {
    ASSERT_EQ(actual->GetName(), expected->GetName()) << label;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual->position[i], expected->position[i], 1e-5f) << label << " " << actual->GetName();
        EXPECT_NEAR(actual->rotation[i], expected->rotation[i], 1e-3f) << label << " " << actual->GetName();
        EXPECT_NEAR(actual->scale[i], expected->scale[i], 1e-5f) << label << " " << actual->GetName();
    }
    ASSERT_EQ(actual->children.size(), expected->children.size()) << label << " " << actual->GetName();
    for (size_t i = 0; i < actual->children.size(); ++i)
        ExpectSamePose(expected->children[i], actual->children[i], label);
}

// The static pose of animated nodes comes from their curve nodes' channels,
// whatever the file's axes and unit, through the axis conversion and the
// pivot reset that follows it.
TEST(FbxUnits, StaticPoseWhateverAxesAndUnit) {
    ReadResult reference = ReadFbx(PoseScene{false, 1.0}.Write(), "pose_y_cm");
    ASSERT_TRUE(reference.scene) << reference.err;
    const GraphNode* hips = FindNode(reference.scene->root, "Hips");
    ASSERT_TRUE(hips);
    EXPECT_NEAR(hips->position[0], 1.0f, 1e-6f);
    EXPECT_NEAR(hips->position[1], 2.0f, 1e-6f);
    EXPECT_NEAR(hips->rotation[0], -30.0f, 1e-4f);
    EXPECT_NEAR(hips->rotation[1], 45.0f, 1e-4f);
    EXPECT_NEAR(hips->rotation[2], 10.0f, 1e-4f);
    EXPECT_NEAR(hips->scale[2], 4.0f, 1e-6f);
    // The pre-rotation is folded into Spine's channel rotation (10, 0, 0).
    const GraphNode* spine = FindNode(reference.scene->root, "Spine");
    EXPECT_NEAR(spine->rotation[0], 10.0f, 1e-4f);
    EXPECT_NEAR(spine->rotation[2], 20.0f, 1e-4f);
    EXPECT_NEAR(FindNode(reference.scene->root, "Head")->position[1], 0.25f, 1e-6f);

    const PoseScene variants[] = {{true, 1.0}, {false, 100.0}, {true, 100.0}};
    for (const PoseScene& variant : variants) {
        const std::string label = std::string(variant.zUp ? "Z up" : "Y up") + " unit " + std::to_string(variant.unit);
        ReadResult r = ReadFbx(variant.Write(),
                               std::string("pose_") + (variant.zUp ? "z_" : "y_") + (variant.unit == 1.0 ? "cm" : "m"));
        ASSERT_TRUE(r.scene) << label << r.err;
        ExpectSamePose(reference.scene->root, r.scene->root, label);
    }
}

// Compensated nodes (CompBone below the root's child Hips, and NeckComp
// below the compensated root child HeadComp), marked as dropping their
// parent's scale. The same scene in centimetres, metres and inches.
std::string CompensatedScene(double unit) {
    const double k = 1.0 / unit;
    SceneBuilder b;
    b.SetUnitScale(unit);
    b.AddModel("geo_GRP");
    const int64_t hips = b.AddModel("Hips");
    const int64_t compBone = b.AddModel("CompBone", hips);
    const int64_t tip = b.AddModel("Tip", compBone);
    const int64_t headComp = b.AddModel("HeadComp");
    const int64_t neckComp = b.AddModel("NeckComp", headComp);
    const int64_t chin = b.AddModel("Chin", neckComp);
    b.AddProperties(
        hips, {PDouble3("Lcl Translation", 0, 100 * k, 0, "Lcl Translation"),
               PDouble3("Lcl Rotation", 0, 30, 0, "Lcl Rotation"), PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling")});
    b.AddProperties(compBone, {PDouble3("Lcl Translation", 10 * k, 20 * k, 0, "Lcl Translation"),
                               PDouble3("Lcl Rotation", 0, 0, 45, "Lcl Rotation"), fbxtest::PEnum("InheritType", 2)});
    b.AddProperties(tip, {PDouble3("Lcl Translation", 0, 30 * k, 0, "Lcl Translation")});
    b.AddProperties(headComp, {PDouble3("Lcl Translation", 50 * k, 150 * k, 0, "Lcl Translation"),
                               PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling")});
    b.AddProperties(
        neckComp, {PDouble3("Lcl Translation", 0, 10 * k, 5 * k, "Lcl Translation"), fbxtest::PEnum("InheritType", 2)});
    b.AddProperties(chin, {PDouble3("Lcl Translation", 0, 0, 20 * k, "Lcl Translation")});
    // Hips grows from 2 to 4.
    const int64_t layer = b.AddLayer(b.AddStack("Grow"));
    const int64_t scale = b.AddCurveNode(layer, hips, "Lcl Scaling", "S", {{"X", 2}, {"Y", 2}, {"Z", 2}});
    b.AddCurve(scale, "X", Keys({{0, 2}, {1, 4}}));
    return b.Ascii();
}

// World position of a node from the position, rotation (X, then Y, then Z)
// and scale of it and its ancestors.
fbxsdk::FbxVector4 ComposedWorld(const GraphNode* node) {
    fbxsdk::FbxAMatrix world;
    for (const GraphNode* n = node; n; n = n->GetParent()) {
        fbxsdk::FbxAMatrix local;
        local.SetR(fbxsdk::FbxVector4(n->rotation[0], n->rotation[1], n->rotation[2]));
        local.SetS(fbxsdk::FbxVector4(n->scale[0], n->scale[1], n->scale[2]));
        local.SetT(fbxsdk::FbxVector4(n->position[0], n->position[1], n->position[2]));
        world = local * world;
    }
    return world.GetT();
}

// A compensation node cancels its parent's scale as the parent ends up, so
// nodes below it land where the input puts them, whatever the file's unit.
TEST(FbxUnits, CompensatedNodesKeepTheirWorldPosition) {
    const char* const names[] = {"Hips", "CompBone", "Tip", "HeadComp", "NeckComp", "Chin"};
    ReadResult metres = ReadFbx(CompensatedScene(100.0), "compensated_m");
    ASSERT_TRUE(metres.scene) << metres.err;
    for (double unit : {100.0, 1.0, 2.54}) {
        ReadResult r = ReadFbx(CompensatedScene(unit), "compensated");
        ASSERT_TRUE(r.scene) << r.err;
        for (const char* name : names) {
            // The input's world position, in metres.
            const GraphNode* input = FindNode(metres.scene->root, name);
            const GraphNode* node = FindNode(r.scene->root, name);
            ASSERT_TRUE(input && node) << name;
            const fbxsdk::FbxVector4 world = ComposedWorld(node);
            for (int i = 0; i < 3; ++i) {
                EXPECT_NEAR(world[i], input->GetObjectToWorld()[12 + i], 1e-5)
                    << name << " unit " << unit << " axis " << i;
            }
        }
        EXPECT_NEAR(FindNode(r.scene->root, "CompBone_SSC")->scale[0], 0.5f, 1e-6f) << unit;
        EXPECT_NEAR(FindNode(r.scene->root, "NeckComp_SSC")->scale[0], 0.5f, 1e-6f) << unit;

        // The compensation curve stays the reciprocal of the parent's.
        ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
        const Animation& take = *r.scene->animations.GetAnimation(0);
        const NodeAnimation* hips = FindAnimation(take, FindNode(r.scene->root, "Hips")->GetUniqueID());
        const NodeAnimation* ssc = FindAnimation(take, FindNode(r.scene->root, "CompBone_SSC")->GetUniqueID());
        ASSERT_TRUE(hips && ssc);
        ASSERT_EQ(hips->scale.values.size(), 2u);
        ASSERT_EQ(ssc->scale.values.size(), 2u);
        for (size_t key = 0; key < 2; ++key) {
            EXPECT_NEAR(hips->scale.values[key][0], key ? 4.0f : 2.0f, 1e-5f) << unit;
            EXPECT_NEAR(ssc->scale.values[key][0] * hips->scale.values[key][0], 1.0f, 1e-6f) << unit;
        }
        EXPECT_EQ(ssc->scale.defaultValue, hips->scale.defaultValue) << unit;
    }
}

// One animated rig, keyed 24 times a second, written in centimetres or
// metres, Y up or Z up, with its unit carried either way exporters do: in
// every length (translations in file units), or in the root objects' scale
// (the root objects scaled by the inverse of the unit, lengths below them
// in metres). Rig, a root object, holds the compensated CompBone with Tip
// below it, and Arm.
struct RigScene {
    bool unitInRootScale;
    double unit;  // centimetres per file unit
    bool zUp;

    std::string Label() const {
        return std::string(unitInRootScale ? "root scale" : "translations") + (unit == 1.0 ? " cm" : " m") +
               (zUp ? " Z up" : " Y up");
    }

    std::string Write() const {
        const double root = 100.0 / unit;                   // file units per metre, at the root
        const double below = unitInRootScale ? 1.0 : root;  // and below the root objects
        SceneBuilder b;
        b.SetUnitScale(unit);
        if (zUp) b.SetAxes(2, 1, 1, -1, 0, 1);
        const int64_t geo = b.AddModel("geo_GRP");
        const int64_t rig = b.AddModel("Rig");
        const int64_t comp = b.AddModel("CompBone", rig);
        const int64_t tip = b.AddModel("Tip", comp);
        const int64_t arm = b.AddModel("Arm", rig);
        // With the unit in the translations Rig has a scale of its own, which
        // CompBone does not inherit; with the unit in the root objects' scale
        // CompBone inherits it, as such exporters write.
        const double rigScale = unitInRootScale ? root : 2.0;
        if (unitInRootScale) b.AddProperties(geo, {PDouble3("Lcl Scaling", root, root, root, "Lcl Scaling")});
        b.AddProperties(rig, {PDouble3("Lcl Translation", 0.1 * root, 0.9 * root, 0.05 * root, "Lcl Translation"),
                              PDouble3("Lcl Scaling", rigScale, rigScale, rigScale, "Lcl Scaling")});
        if (!unitInRootScale) b.AddProperties(comp, {fbxtest::PEnum("InheritType", 2)});
        b.AddProperties(tip, {PDouble3("Lcl Translation", 0, 0.3 * below, 0.01 * below, "Lcl Translation")});
        b.AddProperties(arm, {PDouble3("Lcl Translation", 0.2 * below, 0.25 * below, 0, "Lcl Translation")});

        // Keys on the first channel of a property whose static value is
        // `pose`, every frame of value(t).
        const int64_t layer = b.AddLayer(b.AddStack("Move"));
        auto animate = [&](int64_t model, const char* property, const char* shortName, std::array<double, 3> pose,
                           double (*value)(double)) {
            b.AddProperties(model, {PDouble3(property, pose[0], pose[1], pose[2], property)});
            const int64_t node =
                b.AddCurveNode(layer, model, property, shortName, {{"X", pose[0]}, {"Y", pose[1]}, {"Z", pose[2]}});
            std::vector<Key> keys;
            for (int k = 0; k < kFrames; ++k) keys.push_back(Keys({{k / 24.0, float(pose[0] * value(k / 24.0))}})[0]);
            b.AddCurve(node, "X", keys);
        };
        animate(rig, "Lcl Rotation", "R", {90, 0, 30}, [](double t) { return t * t; });
        animate(comp, "Lcl Rotation", "R", {40, 10, 0}, [](double t) { return std::sin(5.0 * t); });
        animate(comp, "Lcl Translation", "T", {0.1 * below, 0.2 * below, 0},
                [](double t) { return std::sin(3.0 * t); });
        animate(arm, "Lcl Rotation", "R", {-60, 0, 20}, [](double t) { return t; });
        return b.Ascii();
    }

    static constexpr int kFrames = 40;
};

// Value of a linear curve at time t; the fallback when it has no keys.
Vector3 At(const AnimCurve<Vector3>& curve, float t, const Vector3& fallback) {
    if (curve.times.empty()) return fallback;
    const auto upper = std::upper_bound(curve.times.begin(), curve.times.end(), t);
    if (upper == curve.times.begin()) return curve.values.front();
    if (upper == curve.times.end()) return curve.values.back();
    const size_t k = static_cast<size_t>(upper - curve.times.begin());
    const float u = (t - curve.times[k - 1]) / (curve.times[k] - curve.times[k - 1]);
    return curve.values[k - 1] * (1.0f - u) + curve.values[k] * u;
}

// World transform of a converted node at time t of the take.
fbxsdk::FbxAMatrix WorldAt(const GraphNode* node, const Animation& take, float t) {
    fbxsdk::FbxAMatrix world;
    for (const GraphNode* n = node; n; n = n->GetParent()) {
        const NodeAnimation* a = FindAnimation(take, n->GetUniqueID());
        const Vector3 p = a ? At(a->position, t, n->position) : n->position;
        const Vector3 r = a ? At(a->rotation, t, n->rotation) : n->rotation;
        const Vector3 s = a ? At(a->scale, t, n->scale) : n->scale;
        fbxsdk::FbxAMatrix local;
        local.SetR(fbxsdk::FbxVector4(r[0], r[1], r[2]));
        local.SetS(fbxsdk::FbxVector4(s[0], s[1], s[2]));
        local.SetT(fbxsdk::FbxVector4(p[0], p[1], p[2]));
        world = local * world;
    }
    return world;
}

// The direction a transform gives its local axis i.
fbxsdk::FbxVector4 Axis(const fbxsdk::FbxAMatrix& m, int i) {
    const fbxsdk::FbxVector4 d = m.MultT(fbxsdk::FbxVector4(i == 0, i == 1, i == 2)) - m.GetT();
    return d * (1.0 / d.Length());
}

// Every node of the rig lands at every source frame where the input itself
// puts it, in metres and Y up, whatever the unit, its convention and the
// file's axes: compensated nodes keep the unit of the lengths below them,
// and root objects turned by the axis conversion keep their keys.
TEST(FbxUnits, WorldTransformsAtEverySourceFrame) {
    const char* const names[] = {"Rig", "CompBone", "Tip", "Arm"};
    for (bool unitInRootScale : {false, true}) {
        for (double unit : {1.0, 100.0}) {
            for (bool zUp : {false, true}) {
                const RigScene rig{unitInRootScale, unit, zUp};
                const std::string label = rig.Label();
                const std::string fbx = rig.Write();
                ReadResult r = ReadFbx(fbx, "rig");
                ASSERT_TRUE(r.scene) << label << r.err;
                ASSERT_TRUE(FindNode(r.scene->root, "CompBone_SSC")) << label;
                ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1) << label;
                const Animation& take = *r.scene->animations.GetAnimation(0);

                // The input's own world transforms, through the FBX layer
                // without any conversion.
                const std::string path = testsupport::freshOutputDir("fbximport_rig_input") + "/rig.fbx";
                ASSERT_TRUE(testsupport::writeFile(path, fbx));
                fbxsdk::FbxManager* manager = fbxsdk::FbxManager::Create();
                fbxsdk::FbxScene* input = fbxsdk::FbxScene::Create(manager, "");
                fbxsdk::FbxImporter* importer = fbxsdk::FbxImporter::Create(manager, "");
                ASSERT_TRUE(importer->Initialize(path.c_str()) && importer->Import(input)) << label;
                // Z up to Y up: (x, y, z) becomes (x, z, -y).
                fbxsdk::FbxAMatrix toYUp;
                if (zUp) toYUp.SetR(fbxsdk::FbxVector4(-90, 0, 0));

                for (const char* name : names) {
                    const GraphNode* node = FindNode(r.scene->root, name);
                    ASSERT_TRUE(node) << label << " " << name;
                    fbxsdk::FbxNode* source = input->GetRootNode()->FindChild(name, true);
                    ASSERT_TRUE(source) << label << " " << name;
                    for (int frame = 0; frame < RigScene::kFrames; ++frame) {
                        fbxsdk::FbxTime time;
                        time.SetSecondDouble(frame / 24.0);
                        const fbxsdk::FbxAMatrix expected = toYUp * source->EvaluateGlobalTransform(time);
                        const fbxsdk::FbxAMatrix actual = WorldAt(node, take, static_cast<float>(frame / 24.0));
                        const std::string where = label + " " + name + " frame " + std::to_string(frame);
                        const fbxsdk::FbxVector4 position = expected.GetT() * (unit / 100.0);
                        for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual.GetT()[i], position[i], 1e-4) << where;
                        for (int i = 0; i < 3; ++i) {
                            // 0.01 degrees between the axes' directions.
                            const double cosine = Axis(actual, i).DotProduct(Axis(expected, i));
                            EXPECT_GT(cosine, std::cos(0.01 * M_PI / 180.0)) << where << " axis " << i;
                        }
                    }
                }
                manager->Destroy();
            }
        }
    }
}

}  // namespace
