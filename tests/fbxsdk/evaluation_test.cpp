// Curve evaluation for every key kind, property values over time, and node
// transforms with pivots, rotation orders and inheritance types.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "fbx_load_helpers.h"
#include "fbx_test_writer.h"

using namespace fbxsdk;
using namespace fbxtest;

namespace {

// Each interpolation kind is a single bit, so the flags of a key can be tested with a plain and.
const int kConstant = 2, kLinear = 4, kCubic = 8;
// kAuto and kConstantNext share the bit 0x100: beside kCubic it picks auto tangents, beside
// kConstant it makes the segment hold the next key's value. kBreak contains the kUser bit, so a
// test for kUser alone also matches broken keys.
const int kAuto = 0x100, kTcb = 0x200, kUser = 0x400, kBreak = 0xC00, kConstantNext = 0x100;
const int kWeightedRight = 0x01000000, kWeightedNextLeft = 0x02000000;

// d0 is the slope leaving this key and d1 the slope arriving at the next one, so a segment is
// described by its first key. A d2 of 0 stands for weights of one third on both sides; a weight
// word of zero can't be asked for here.
Key K(double s, float v, int flags, float d0 = 0, float d1 = 0, float d2 = 0) {
    Key k;
    k.seconds = s;
    k.value = v;
    k.flags = flags;
    k.data[0] = d0;
    k.data[1] = d1;
    k.data[2] = d2 != 0 ? d2 : PackWeights(1.0f / 3, 1.0f / 3);
    return k;
}

// The label also names the model that carries the curve, and the test finds it by that name, so
// labels must be unique.
struct CurveCase {
    const char* label;
    std::vector<Key> keys;
    double at;          // seconds
    float value;        // expected Evaluate
    float left, right;  // expected derivatives at `at`
};

// The cubic numbers follow from the Hermite form at the middle of a one-second segment: value (p0
// + p1) / 2 + (m0 - m1) / 8, slope 1.5 (p1 - p0) - (m0 + m1) / 4. For cubic_user that is 2 + 3/8 =
// 2.375 and 3 - 1/4 = 2.75. In cubic_tcb the first key takes its own chord, 1, and the middle key
// 2, giving 0.5 - 1/8 = 0.375. Outside the keys the end value holds, so the outer derivative at a
// first or last key is 0.
std::vector<CurveCase> CurveCases() {
    float w = PackWeights(1.0f / 3, 1.0f / 3);
    return {
        {"constant", {K(0, 1, kConstant), K(1, 3, kConstant)}, 0.5, 1.0f, 0.0f, 0.0f},
        {"constant_next", {K(0, 1, kConstant | kConstantNext), K(1, 3, kConstant)}, 0.5, 3.0f, 0.0f, 0.0f},
        {"linear", {K(0, 1, kLinear), K(1, 3, kLinear)}, 0.5, 2.0f, 2.0f, 2.0f},
        {"linear_at_key", {K(0, 1, kLinear), K(1, 3, kLinear), K(2, 3, kLinear)}, 1.0, 3.0f, 2.0f, 0.0f},
        // Hermite with slopes 2 and -1 over one second.
        {"cubic_user", {K(0, 1, kCubic | kUser, 2, -1), K(1, 3, kCubic | kUser, -1, 0)}, 0.5, 2.375f, 2.75f, 2.75f},
        {"cubic_user_start", {K(0, 1, kCubic | kUser, 2, -1), K(1, 3, kCubic | kUser, -1, 0)}, 0.0, 1.0f, 0.0f, 2.0f},
        {"cubic_user_end", {K(0, 1, kCubic | kUser, 2, -1), K(1, 3, kCubic | kUser, -1, 0)}, 1.0, 3.0f, -1.0f, 0.0f},
        // A broken key takes its left slope from the previous key's next-left slope.
        {"cubic_break", {K(0, 1, kCubic | kUser, 2, -1), K(1, 3, kCubic | kBreak, 7, 0)}, 1.0, 3.0f, -1.0f, 0.0f},
        {"weighted_thirds",
         {K(0, 1, kCubic | kUser | kWeightedRight | kWeightedNextLeft, 2, -1, w), K(1, 3, kCubic | kUser, -1, 0)},
         0.5,
         2.375f,
         2.75f,
         2.75f},
        // Auto: flat at the ends, (4 - 0) / 2 in the middle.
        {"cubic_auto",
         {K(0, 0, kCubic | kAuto), K(1, 1, kCubic | kAuto), K(2, 4, kCubic | kAuto)},
         0.5,
         0.25f,
         1.0f,
         1.0f},
        // TCB with zero tension, continuity and bias: mean of the chords.
        {"cubic_tcb",
         {K(0, 0, kCubic | kTcb), K(1, 1, kCubic | kTcb), K(2, 4, kCubic | kTcb)},
         0.5,
         0.375f,
         0.75f,
         0.75f},
        {"before_keys", {K(1, 5, kLinear), K(2, 7, kLinear)}, 0.0, 5.0f, 0.0f, 0.0f},
        {"after_keys", {K(1, 5, kLinear), K(2, 7, kLinear)}, 9.0, 7.0f, 0.0f, 0.0f},
    };
}

// The parameter picks the file encoding: true writes binary, false ASCII.
class CurveEvaluation : public ::testing::TestWithParam<bool> {};

// All cases go into one scene, each as an X curve on the translation of its own model, so one load
// per encoding checks them together. The same expectations apply to both encodings.
TEST_P(CurveEvaluation, MatchesTheKeyDefinitions) {
    bool binary = GetParam();
    auto cases = CurveCases();
    SceneBuilder b;
    int64_t layer = b.AddLayer(b.AddStack("S"));
    for (const CurveCase& c : cases) {
        int64_t n = b.AddModel(c.label);
        int64_t cn = b.AddCurveNode(layer, n, "Lcl Translation", "T", {{"X", 0}, {"Y", 0}, {"Z", 0}});
        b.AddCurve(cn, "X", c.keys);
    }
    auto r = LoadBytes(binary ? b.Binary() : b.Ascii(), binary ? "curves.fbx" : "curves_ascii.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    for (const CurveCase& c : cases) {
        FbxNode* n = FindNode(r->scene, c.label);
        ASSERT_NE(n, nullptr) << c.label;
        FbxAnimLayer* l = r->scene->GetCurrentAnimationStack()->GetMember(0);
        // With false as the last argument a missing curve comes back as null and is not created,
        // so the assertion below can notice it.
        FbxAnimCurve* curve = n->LclTranslation.GetCurve(l, "Lcl Translation", "X", false);
        ASSERT_NE(curve, nullptr) << c.label;
        EXPECT_NEAR(curve->Evaluate(Seconds(c.at)), c.value, 1e-4) << c.label;
        EXPECT_NEAR(curve->EvaluateLeftDerivative(Seconds(c.at)), c.left, 1e-3) << c.label;
        EXPECT_NEAR(curve->EvaluateRightDerivative(Seconds(c.at)), c.right, 1e-3) << c.label;
        // Just the first key is compared, and a key with neither the cubic nor the linear bit
        // counts as constant.
        EXPECT_EQ(curve->KeyGetInterpolation(0), c.keys[0].flags & kCubic    ? FbxAnimCurveDef::eInterpolationCubic
                                                 : c.keys[0].flags & kLinear ? FbxAnimCurveDef::eInterpolationLinear
                                                                             : FbxAnimCurveDef::eInterpolationConstant);
    }
}

INSTANTIATE_TEST_SUITE_P(BinaryAndAscii, CurveEvaluation, ::testing::Bool());

TEST(CurveEvaluationWeights, UnevenWeightsBendTheSegmentButKeepItsEnds) {
    FbxManager* m = FbxManager::Create();
    FbxAnimCurve* c = FbxAnimCurve::Create(m, "c");
    c->KeySetAll(std::vector<FbxLongLong>{Seconds(0).Get(), Seconds(1).Get()}, {0.0f, 1.0f},
                 {kCubic | kUser | kWeightedRight | kWeightedNextLeft, kCubic | kUser},
                 {0, 0, PackWeights(0.9f, 0.1f), 0, 0, 0, PackWeights(1.0f / 3, 1.0f / 3), 0});
    // Flat tangents: a late-starting rise, so the middle lies below the straight line.
    float mid = c->Evaluate(Seconds(0.5));
    EXPECT_LT(mid, 0.45f);
    EXPECT_GT(mid, 0.0f);
    float previous = 0.0f;
    // Samples every 0.05 s and requires a rise that never turns back; the 1e-6 leaves room for
    // float rounding.
    for (int i = 1; i <= 20; ++i) {
        float v = c->Evaluate(Seconds(i / 20.0));
        EXPECT_GE(v, previous - 1e-6f);
        previous = v;
    }
    EXPECT_FLOAT_EQ(c->Evaluate(Seconds(1)), 1.0f);
    // Without keys there is no end value to hold, and the result is NaN, which no equality check
    // would match.
    EXPECT_TRUE(std::isnan(FbxAnimCurve::Create(m, "empty")->Evaluate(Seconds(0))));
    m->Destroy();
}

// Curves given the same key times share them; a curve given fewer values
// than times takes the first times and leaves the shared ones as they were.
TEST(CurveEvaluationSharedTimes, FewerValuesTakeTheFirstTimes) {
    FbxManager* m = FbxManager::Create();
    // The vector is const and shared by pointer, so a curve with fewer keys can't shorten it for
    // the others.
    auto times = std::make_shared<const std::vector<FbxLongLong>>(
        std::vector<FbxLongLong>{Seconds(0).Get(), Seconds(1).Get(), Seconds(2).Get()});
    FbxAnimCurve* a = FbxAnimCurve::Create(m, "a");
    FbxAnimCurve* b = FbxAnimCurve::Create(m, "b");
    a->KeySetAll(times, {0.0f, 1.0f, 2.0f}, {kLinear, kLinear, kLinear}, {});
    b->KeySetAll(times, {5.0f, 6.0f}, {kLinear, kLinear}, {});  // fewer values: the first two times
    ASSERT_EQ(b->KeyGetCount(), 2);
    // The first curve is checked after the second was set, since shortening the shared times would
    // show up here.
    EXPECT_EQ(a->KeyGetCount(), 3);
    EXPECT_EQ(times->size(), 3u);
    EXPECT_EQ((*times)[2], Seconds(2).Get());
    EXPECT_EQ(b->KeyGetTime(1), Seconds(1));
    EXPECT_FLOAT_EQ(b->Evaluate(Seconds(0.5)), 5.5f);
    // Halfway between the second and third keys, so this needs the third time that the other curve
    // left out.
    EXPECT_FLOAT_EQ(a->Evaluate(Seconds(1.5)), 1.5f);
    m->Destroy();
}

// Transforms --------------------------------------------------------------------

FbxVector4 Apply(FbxAMatrix m, double x, double y, double z) { return m.MultT(FbxVector4(x, y, z)); }

// Compares x, y and z and leaves the fourth component alone; the label tells which of several
// points failed.
void ExpectPoint(const FbxVector4& p, double x, double y, double z, const char* what) {
    EXPECT_NEAR(p[0], x, 1e-9) << what;
    EXPECT_NEAR(p[1], y, 1e-9) << what;
    EXPECT_NEAR(p[2], z, 1e-9) << what;
}

// Each node isolates one part of the transform chain. For "pivot", the origin is (-1, 0, 0) from
// the pivot, turns by 90 degrees about Z to (0, -1, 0), and lands at (1, -1, 0) once the pivot is
// added back.
TEST(Transforms, PivotsOffsetsAndRotationOrders) {
    SceneBuilder b;
    auto node = [&](const char* name, std::vector<Element> props) {
        b.AddProperties(b.AddModel(name), std::move(props));
    };
    node("pivot", {PDouble3("RotationPivot", 1, 0, 0), PDouble3("Lcl Rotation", 0, 0, 90, "Lcl Rotation")});
    node("xyz", {PDouble3("Lcl Rotation", 90, 90, 0, "Lcl Rotation")});
    // Same angles as "xyz" but in the reverse order. Y leaves (0, 1, 0) where it is and X takes it
    // to (0, 0, 1), while X before Y takes it to (1, 0, 0).
    node("zyx", {PDouble3("Lcl Rotation", 90, 90, 0, "Lcl Rotation"), PEnum("RotationOrder", 5)});
    // X takes (0, 0, 1) to (0, -1, 0), then the pre-rotation about Z takes that to (1, 0, 0).
    node("pre", {PDouble3("PreRotation", 0, 0, 90), PDouble3("Lcl Rotation", 90, 0, 0, "Lcl Rotation")});
    node("post", {PDouble3("PostRotation", 0, 0, 90)});
    // The origin is scaled about (1, 1, 1): (0 - 1) * 2 + 1 = -1 on each axis.
    node("scalepivot", {PDouble3("ScalingPivot", 1, 1, 1), PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling")});
    node("offsets", {PDouble3("RotationOffset", 0, 5, 0), PDouble3("ScalingOffset", 0, 0, 7),
                     PDouble3("Lcl Translation", 1, 0, 0, "Lcl Translation")});
    auto r = LoadBytes(b.Binary(), "pivots.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    auto local = [&](const char* n) { return FindNode(r->scene, n)->EvaluateLocalTransform(); };
    ExpectPoint(Apply(local("pivot"), 1, 0, 0), 1, 0, 0, "pivot stays");
    ExpectPoint(Apply(local("pivot"), 0, 0, 0), 1, -1, 0, "origin turns about the pivot");
    ExpectPoint(Apply(local("xyz"), 0, 1, 0), 1, 0, 0, "X first, then Y");
    ExpectPoint(Apply(local("zyx"), 0, 1, 0), 0, 0, 1, "Y first, then X");
    ExpectPoint(Apply(local("pre"), 0, 0, 1), 1, 0, 0, "rotation, then pre-rotation");
    ExpectPoint(Apply(local("post"), 1, 0, 0), 0, -1, 0, "inverse post-rotation");
    ExpectPoint(Apply(local("scalepivot"), 1, 1, 1), 1, 1, 1, "scaling pivot stays");
    ExpectPoint(Apply(local("scalepivot"), 0, 0, 0), -1, -1, -1, "scaling about the pivot");
    ExpectPoint(Apply(local("offsets"), 0, 0, 0), 1, 5, 7, "offsets add to the translation");
}

// Two children with the same translation under a parent scaled by 2 differ in inheritance type,
// and one of them is also animated. Both sit at x = 1 + 2 * 1 = 3.
TEST(Transforms, GlobalTransformsFollowInheritanceAndTime) {
    SceneBuilder b;
    int64_t parent = b.AddModel("parent");
    b.AddProperties(parent, {PDouble3("Lcl Translation", 1, 0, 0, "Lcl Translation"),
                             PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling")});
    int64_t normal = b.AddModel("normal", parent);
    b.AddProperties(normal, {PDouble3("Lcl Translation", 1, 0, 0, "Lcl Translation")});
    int64_t rrs = b.AddModel("rrs", parent);
    // Inheritance type 2 drops the parent's scale from the child's own scale but not from its
    // position.
    b.AddProperties(rrs, {PDouble3("Lcl Translation", 1, 0, 0, "Lcl Translation"), PEnum("InheritType", 2)});
    int64_t layer = b.AddLayer(b.AddStack("S"));
    int64_t cn = b.AddCurveNode(layer, normal, "Lcl Translation", "T", {{"X", 1}, {"Y", 0}, {"Z", 0}});
    // Only Y has a curve; X and Z come from the channel values of the curve node, so X stays 1 at
    // any time.
    b.AddCurve(cn, "Y", {K(0, 0, kLinear), K(2, 4, kLinear)});
    auto r = LoadBytes(b.Ascii(), "inherit.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxNode* n = FindNode(r->scene, "normal");
    // Evaluated without a time, the node uses its static translation, and the Y curve has no
    // effect.
    ExpectPoint(n->EvaluateGlobalTransform().GetT(), 3, 0, 0, "static");
    ExpectPoint(n->EvaluateGlobalTransform(Seconds(1)).GetT(), 3, 4, 0, "animated Y at 1 s is 2, scaled by 2");
    FbxDouble3 v = n->LclTranslation.EvaluateValue(Seconds(1));
    EXPECT_EQ(v, FbxDouble3(1, 2, 0));
    EXPECT_NEAR(n->EvaluateGlobalTransform().GetS()[0], 2.0, 1e-12);
    FbxNode* s = FindNode(r->scene, "rrs");
    ExpectPoint(s->EvaluateGlobalTransform().GetT(), 3, 0, 0, "translation still scaled");
    EXPECT_NEAR(s->EvaluateGlobalTransform().GetS()[0], 1.0, 1e-12) << "parent scale not inherited";
}

}  // namespace
