// FBX takes in the animation document: compensation nodes, whose scale is
// not keyed, hold the scale they have in the model while the take plays.
#include "Jzon.h"
#include "fbx_import_support.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

using namespace fbximport;

namespace {

// Hips (scale 2, no scale keys) over the compensated CompBone, and the
// compensated HeadComp under the root; both compensated nodes move.
std::string CompensatedTake(double unit) {
    // FBX counts a unit scale in centimetres per unit, so dividing by it keeps the lengths the
    // same for both units: 10 * k is 10 units of 100 cm at unit 100, and 1000 units of 1 cm at
    // unit 1.
    const double k = 100.0 / unit;
    SceneBuilder b;
    b.SetUnitScale(unit);
    b.AddModel("geo_GRP");
    const int64_t hips = b.AddModel("Hips");
    const int64_t compBone = b.AddModel("CompBone", hips);
    const int64_t headComp = b.AddModel("HeadComp");
    b.AddProperties(hips, {PDouble3("Lcl Translation", 0, 100 * k, 0, "Lcl Translation"),
                           PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling")});
    b.AddProperties(compBone, {PDouble3("Lcl Translation", 10 * k, 20 * k, 0, "Lcl Translation")});
    b.AddProperties(headComp, {PDouble3("Lcl Translation", 0, 150 * k, 0, "Lcl Translation")});
    const int64_t layer = b.AddLayer(b.AddStack("Move"));
    // Only translation X gets keys. No curve node for Lcl Scaling is added, so a scale in the
    // written track has to come from its defaults.
    for (const int64_t node : {compBone, headComp}) {
        const int64_t curves = b.AddCurveNode(layer, node, "Lcl Translation", "T", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        b.AddCurve(curves, "X", Keys({{0, 0}, {1, float(10 * k)}}));
    }
    return b.Ascii();
}

}  // namespace

TEST(FbxAnimationDocument, CompensationNodesHoldTheirModelScale) {
    for (double unit : {100.0, 1.0}) {
        SCOPED_TRACE(unit);
        ReadResult r = ReadFbx(CompensatedTake(unit), "compensated_take");
        ASSERT_TRUE(r.scene) << r.err;
        ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
        const std::string path = testsupport::freshOutputDir("fbximport_anim_document") + "/anim.json";
        ASSERT_TRUE(
            AnimationWriteJSON(path, *r.scene->animations.GetAnimation(0), BuildNodeArrayJSON(r.scene->root), false));
        Jzon::Parser parser;
        const Jzon::Node tracks = parser.parseFile(path).get("animation").get("nodes");
        size_t compensations = 0;
        for (const auto& entry : tracks) {
            const Jzon::Node& track = entry.second;
            const std::string name = track.get("name").toString();
            // The length test comes first: for a shorter name, size() - 4 would wrap round and
            // compare would throw.
            if (name.size() < 4 || name.compare(name.size() - 4, 4, "_SSC") != 0) continue;
            SCOPED_TRACE(name);
            ++compensations;
            const GraphNode* node = FindNode(r.scene->root, name);
            ASSERT_TRUE(node);
            const Jzon::Node scale = track.get("defaults").get("s");
            // Checked before the loop reads components 0 to 2.
            ASSERT_EQ(scale.getCount(), 3u);
            for (size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(scale.get(c).toFloat(), node->scale[int(c)], 1e-6f) << c;
                // A zero scale in both the document and the model would pass the comparison above.
                EXPECT_GT(scale.get(c).toFloat(), 0.0f) << c;
            }
            // Hips scales by 2, so the node that cancels it for CompBone holds 1 / 2 = 0.5.
            if (name == "CompBone_SSC") EXPECT_NEAR(scale.get(0).toFloat(), 0.5f, 1e-6f);
        }
        // One node each for CompBone and HeadComp; without this count the test would pass when no
        // name ends in _SSC.
        EXPECT_EQ(compensations, 2u);
    }
}
