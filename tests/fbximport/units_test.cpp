// Scenes declared in centimetres, metres and inches, Y up and Z up: the unit
// report, both scale fix-ups on the static transforms and curves, and the
// world matrices in metres with Y up.
#include "fbx_import_support.h"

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
        {2.54, false, "Scene unit scale factor: 2.540000. is cm: 0\n", "Unit scale applied: 0.025400\n", false,
         0.0254f, 100.0f, 10.0f, 10.0f, 2.54f},
        {100.0, true, "Scene unit scale factor: 100.000000. is cm: 0\n", nullptr, false, 1.0f, 100.0f, 10.0f, 10.0f,
         100.0f},
        {1.0, true, "Scene unit scale factor: 1.000000. is cm: 1\n", "Unit scale applied: 0.010000\n", true, 1.0f,
         1.0f, 0.1f, 0.1f, 1.0f},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.unit) + (c.zUp ? " Z up" : " Y up");
        Avatar avatar(c.unit);
        if (c.zUp) {
            avatar.b.SetAxes(2, 1, 1, -1, 0, 1);
            avatar.b.AddProperties(avatar.hips, {PDouble3("Lcl Translation", 0, 0, 100, "Lcl Translation")});
        }
        int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Move"));
        avatar.Animate(layer, avatar.hips, "T", c.zUp ? std::array<double, 3>{0, 0, 100} : std::array<double, 3>{0, 100, 0},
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
        EXPECT_NEAR(hips->objectToWorld[13], c.worldUp, 1e-4 * c.worldUp) << label;
        EXPECT_NEAR(hips->objectToWorld[12], 0.0f, 1e-4) << label;
        EXPECT_NEAR(hips->objectToWorld[14], 0.0f, 1e-4) << label;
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
