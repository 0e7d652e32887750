// Reading FBX files: the node tree, properties with their templates, node
// attributes, geometry, animation objects and global settings, in binary
// and ASCII form; and the failures for unreadable files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "fbx_load_helpers.h"
#include "fbx_test_writer.h"

using namespace fbxsdk;
using namespace fbxtest;

namespace {

// One way of writing a scene to bytes. The label also goes into scratch file names and, for
// ReaderForms, into the test name.
struct Form {
    const char* label;
    bool binary;
    int version;
    bool compress;
};

// The compress flag matters for the binary form only; ASCII output ignores it.
std::string Write(const SceneBuilder& b, const Form& f) {
    return f.binary ? b.Binary(f.version, f.compress) : b.Ascii(f.version);
}

// Builds the scene that several tests check by exact names, order and counts, so a change here
// must be carried over to them. Values are chosen so that their source shows: an object's own
// property, a template or a built-in default. There are nine models, five of them directly below
// the root.
SceneBuilder SampleScene() {
    SceneBuilder b;
    b.SetUnitScale(2.54);
    // The template's scaling of 2 differs from the usual 1, so a node that reads 2 must have taken
    // it from here.
    b.AddTemplate("Model", "FbxNode", {PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling"), PEnum("RotationOrder", 0)});
    // Cam writes no FieldOfView and must read 33; Cam2 writes its own 70.
    b.AddTemplate("NodeAttribute", "FbxCamera", {PDouble("FieldOfView", 33.0, "FieldOfView")});
    int64_t top = b.AddModel("Top");
    b.AddProperties(top, {PDouble3("Lcl Translation", 1, 2, 3, "Lcl Translation")});
    // Second is added before First, so the child order checked later can only come from the
    // connections and not from sorting by name.
    int64_t second = b.AddModel("Second", top);
    int64_t first = b.AddModel("First", top);
    // This scaling equals the built-in default but not the template's 2, which shows that a
    // written value wins even when it looks like a default.
    b.AddProperties(first, {PDouble3("Lcl Scaling", 1, 1, 1, "Lcl Scaling"), PEnum("RotationOrder", 4)});
    (void)second;
    // A parent of 0 puts the model directly below the scene root.
    int64_t cam = b.AddModel("Cam", 0, "Camera");
    b.AddAttribute(cam, "Camera", {PDouble("NearPlane", 0.5), PEnum("ApertureMode", 1)});
    int64_t cam2 = b.AddModel("Cam2", 0, "Camera");
    b.AddAttribute(cam2, "Camera", {PDouble("FieldOfView", 70.0, "FieldOfView")});
    int64_t lamp = b.AddModel("Lamp", 0, "Light");
    b.AddAttribute(lamp, "Light",
                   {PEnum("LightType", 2), PDouble("OuterAngle", 30.0), PEnum("DecayType", 1),
                    PDouble3("Color", 0.5, 0.25, 1.0, "Color")});
    int64_t hips = b.AddModel("Hips", top, "LimbNode");
    b.AddAttribute(hips, "LimbNode");
    int64_t spine = b.AddModel("Spine", hips, "LimbNode");
    b.AddAttribute(spine, "LimbNode");
    int64_t box = b.AddModel("Box", 0, "Mesh");
    // Fifteen coordinates make five control points. The complement marks the last corner of a
    // polygon: ~3 is stored as -4 and closes the quad 0, 1, 2, 3; ~2 closes the triangle 1, 4, 2.
    int64_t mesh = b.AddMesh(box, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 2, 2}, {0, 1, 2, ~3, 1, 4, ~2});
    int64_t bs = b.AddBlendShape(mesh, "shapes");
    b.AddBlendShapeChannel(bs, "shapes.ai_jawOpen");
    int64_t stack = b.AddStack("Take 001");
    int64_t layer = b.AddLayer(stack);
    // All three channels get a value, but only X gets a curve below, so a channel's plain value
    // and its curve can be checked apart.
    int64_t cn = b.AddCurveNode(layer, top, "Lcl Translation", "T", {{"X", 1.0}, {"Y", 2.0}, {"Z", 3.0}});
    b.AddCurve(cn, "X", {{0.0, 1.0f}, {1.0, 5.0f}});
    // A second stack without layers, so that the stack count and the choice of the first one are
    // tested.
    b.AddStack("Second take");
    return b;
}

class ReaderForms : public ::testing::TestWithParam<Form> {};

TEST_P(ReaderForms, ReadsSceneContent) {
    const Form f = GetParam();
    auto r = LoadBytes(Write(SampleScene(), f), std::string("sample_") + f.label + ".fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    EXPECT_TRUE(r->isFbx);
    // The version arrives in three parts: 7400 is read as 7, 4 and 0, which give 7 * 1000 + 4 *
    // 100 + 0.
    EXPECT_EQ(r->version[0] * 1000 + r->version[1] * 100 + r->version[2], f.version);

    FbxNode* root = r->scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 5);
    const char* topNames[] = {"Top", "Cam", "Cam2", "Lamp", "Box"};
    for (int i = 0; i < 5; ++i) EXPECT_STREQ(root->GetChild(i)->GetName(), topNames[i]);
    FbxNode* top = root->GetChild(0);
    ASSERT_EQ(top->GetChildCount(), 3);
    EXPECT_STREQ(top->GetChild(0)->GetName(), "Second");  // connection order
    EXPECT_STREQ(top->GetChild(1)->GetName(), "First");
    EXPECT_STREQ(top->GetChild(2)->GetName(), "Hips");

    // Own values, then template values, then the built-in defaults.
    EXPECT_EQ(top->LclTranslation.Get(), FbxDouble3(1, 2, 3));
    EXPECT_EQ(top->LclScaling.Get(), FbxDouble3(2, 2, 2));
    EXPECT_EQ(top->GetChild(1)->LclScaling.Get(), FbxDouble3(1, 1, 1));
    EFbxRotationOrder order;
    top->GetChild(1)->GetRotationOrder(FbxNode::eSourcePivot, order);
    EXPECT_EQ(order, eEulerZXY);
    EXPECT_EQ(top->LclRotation.Get(), FbxDouble3(0, 0, 0));

    // A set drops duplicates, so ten entries for the root and its nine descendants mean that no
    // two nodes share an id.
    std::set<FbxUInt64> ids;
    std::function<void(FbxNode*)> collect = [&](FbxNode* n) {
        ids.insert(n->GetUniqueID());
        for (int i = 0; i < n->GetChildCount(); ++i) collect(n->GetChild(i));
    };
    collect(root);
    EXPECT_EQ(ids.size(), 10u);

    FbxCamera* cam = FbxCast<FbxCamera>(root->GetChild(1)->GetNodeAttribute());
    ASSERT_NE(cam, nullptr);
    EXPECT_EQ(cam->GetAttributeType(), FbxNodeAttribute::eCamera);
    EXPECT_DOUBLE_EQ(cam->GetNearPlane(), 0.5);
    // Neither the camera's attribute nor the template sets a far plane, so this is the built-in
    // default.
    EXPECT_DOUBLE_EQ(cam->GetFarPlane(), 4000.0);
    EXPECT_EQ(cam->GetApertureMode(), FbxCamera::eHorizontal);
    double fov = 0;
    ASSERT_TRUE(cam->FindProperty("FieldOfView").Get(&fov, eFbxDouble));
    EXPECT_DOUBLE_EQ(fov, 33.0);  // template
    EXPECT_DOUBLE_EQ(FbxCast<FbxCamera>(root->GetChild(2)->GetNodeAttribute())->FieldOfView.Get(), 70.0);

    FbxLight* light = FbxCast<FbxLight>(root->GetChild(3)->GetNodeAttribute());
    ASSERT_NE(light, nullptr);
    int type = -1;
    ASSERT_TRUE(light->FindProperty("LightType").Get(&type, eFbxEnum));
    EXPECT_EQ(type, 2);
    EXPECT_DOUBLE_EQ(light->OuterAngle.Get(), 30.0);
    EXPECT_EQ(light->DecayType.Get(), FbxLight::eLinear);
    EXPECT_EQ(light->Color.Get(), FbxDouble3(0.5, 0.25, 1.0));
    EXPECT_DOUBLE_EQ(light->Intensity.Get(), 100.0);
    EXPECT_FALSE(light->FindProperty("NoSuchProperty").IsValid());

    FbxNode* hips = top->GetChild(2);
    ASSERT_NE(hips->GetSkeleton(), nullptr);
    // Hips hangs below Top, which has no skeleton attribute, and is therefore a skeleton root;
    // Spine has a skeleton node as its parent and is not.
    EXPECT_TRUE(hips->GetSkeleton()->IsSkeletonRoot());
    ASSERT_NE(hips->GetChild(0)->GetSkeleton(), nullptr);
    EXPECT_FALSE(hips->GetChild(0)->GetSkeleton()->IsSkeletonRoot());

    FbxMesh* mesh = FbxCast<FbxMesh>(root->GetChild(4)->GetNodeAttribute());
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetControlPointsCount(), 5);
    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(0), 4);
    // The last corner of the triangle is stored as ~2 and must come back as plain 2.
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 2);
    ASSERT_EQ(mesh->GetDeformerCount(FbxDeformer::eBlendShape), 1);
    FbxBlendShape* bs = static_cast<FbxBlendShape*>(mesh->GetDeformer(0, FbxDeformer::eBlendShape));
    ASSERT_EQ(bs->GetBlendShapeChannelCount(), 1);
    EXPECT_STREQ(bs->GetBlendShapeChannel(0)->GetName(), "shapes.ai_jawOpen");

    FbxCriteria stacks = FbxCriteria::ObjectType(FbxAnimStack::ClassId);
    ASSERT_EQ(r->scene->RootProperty.GetSrcObjectCount(stacks), 2);
    FbxAnimStack* stack = static_cast<FbxAnimStack*>(r->scene->RootProperty.GetSrcObject(stacks, 0));
    EXPECT_STREQ(stack->GetName(), "Take 001");
    FbxAnimLayer* layer =
        static_cast<FbxAnimLayer*>(stack->RootProperty.GetSrcObject(FbxCriteria::ObjectType(FbxAnimLayer::ClassId), 0));
    ASSERT_NE(layer, nullptr);
    FbxAnimCurve* x = top->LclTranslation.GetCurve(layer, top->LclTranslation.GetName(), "X", false);
    ASSERT_NE(x, nullptr);
    // Y has a channel value but no curve, and a request that may not create one has to return
    // null.
    EXPECT_EQ(top->LclTranslation.GetCurve(layer, top->LclTranslation.GetName(), "Y", false), nullptr);
    ASSERT_EQ(x->KeyGetCount(), 2);
    // FbxTime counts 46186158000 ticks per second, so the second key lies at exactly one second.
    EXPECT_EQ(x->KeyGetTime(1).Get(), 46186158000LL);
    // Halfway between the keys 1 and 5 the curve gives 3.
    EXPECT_FLOAT_EQ(x->Evaluate(FbxTime(46186158000LL / 2)), 3.0f);
    FbxAnimCurveNode* cn = top->LclTranslation.GetCurveNode(false);
    ASSERT_NE(cn, nullptr);
    double y = 0;
    ASSERT_TRUE(cn->GetChannel("Y").IsValid());
    cn->GetChannel("Y").Get(&y, eFbxDouble);
    EXPECT_DOUBLE_EQ(y, 2.0);
    EXPECT_FALSE(cn->GetChannel("W").IsValid());
    // The weight curve of a channel that has none is created on request.
    EXPECT_EQ(mesh->GetShapeChannel(0, 0, layer, false), nullptr);
    FbxAnimCurve* w = mesh->GetShapeChannel(0, 0, layer, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->KeyGetCount(), 0);
    // The created curve must stay connected, so a request without creation now finds the same
    // object.
    EXPECT_EQ(mesh->GetShapeChannel(0, 0, layer, false), w);

    EXPECT_DOUBLE_EQ(r->scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 2.54);
}

// The versions lie on both sides of 7500, from which binary records use 64-bit instead of 32-bit
// header fields. The label becomes part of the test name, so it has to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AllForms, ReaderForms,
                         ::testing::Values(Form{"bin7100", true, 7100, false}, Form{"bin7400z", true, 7400, true},
                                           Form{"bin7500z", true, 7500, true}, Form{"bin7700", true, 7700, false},
                                           Form{"ascii7400", false, 7400, false},
                                           Form{"ascii7700", false, 7700, false}),
                         [](const ::testing::TestParamInfo<Form>& i) { return std::string(i.param.label); });

TEST(Reader, RejectsUnsupportedVersionsWithTheVersionStatus) {
    SceneBuilder b;
    b.AddModel("A");
    // Two versions below the 7100 to 7700 span that ReaderForms loads, and two above it.
    for (int version : {6100, 7000, 7800, 8000}) {
        for (bool binary : {true, false}) {
            auto r =
                LoadBytes(binary ? b.Binary(version) : b.Ascii(version), "old_" + std::to_string(version) + ".fbx");
            EXPECT_FALSE(r->initialized) << version;
            EXPECT_EQ(r->code, FbxStatus::eInvalidFileVersion) << version;
            EXPECT_NE(r->error.find("not supported"), std::string::npos) << r->error;
            // The version is still reported after the refusal, so a caller can name it.
            EXPECT_EQ(r->version[0] * 1000 + r->version[1] * 100, version);
        }
    }
}

TEST(Reader, ReportsFilesThatCannotBeOpenedOrRead) {
    auto missing = LoadFile(ScratchPath("does_not_exist.fbx"));
    EXPECT_FALSE(missing->initialized);
    EXPECT_NE(missing->error.find("Cannot open"), std::string::npos);
    // An empty name yields the scratch folder itself. Opening a directory must be reported like a
    // missing file, not as damaged content.
    auto folder = LoadFile(ScratchPath(""));
    EXPECT_FALSE(folder->initialized);
    EXPECT_NE(folder->error.find("Cannot open"), std::string::npos);

    auto text = LoadBytes("hello world\n", "not_fbx.fbx");
    EXPECT_FALSE(text->initialized);
    EXPECT_EQ(text->code, FbxStatus::eInvalidFile);
    EXPECT_FALSE(text->error.empty());

    // The brace of Objects is never closed. The message has to say where parsing stopped, hence
    // the search for "line".
    auto unknown = LoadBytes("; FBX 7.4.0 project file\nObjects: {\n", "unterminated.fbx");
    EXPECT_FALSE(unknown->initialized);
    EXPECT_NE(unknown->error.find("line"), std::string::npos) << unknown->error;

    std::string encrypted =
        "; FBX 7.4.0 project file\nFBXHeaderExtension: {\n FBXVersion: 7400\n EncryptionType: 1\n}\n";
    auto enc = LoadBytes(encrypted, "encrypted.fbx");
    EXPECT_FALSE(enc->initialized);
    EXPECT_NE(enc->code, FbxStatus::ePasswordError);
    EXPECT_NE(enc->error.find("password"), std::string::npos);
}

TEST(Reader, AsciiNumbersInTheirWrittenForms) {
    SceneBuilder b;
    int64_t a = b.AddModel("A");
    // The translation covers an exponent, a negative whole number and a plain whole number in one
    // property.
    b.AddProperties(a, {PDouble3("Lcl Translation", 1.5e-3, -2, 7, "Lcl Translation"),
                        PDouble3("Lcl Scaling", 1, 1, 1, "Lcl Scaling")});
    std::string ascii = b.Ascii();
    // Finds the scaling property in the written text, so the assertion below fails if the writer's
    // spacing changes, instead of the test going on with unmodified numbers.
    size_t at = ascii.find("\"Lcl Scaling\", \"\", \"A\", 1, 1, 1");
    ASSERT_NE(at, std::string::npos);
    // Searching from at leaves any earlier "1, 1, 1" alone, and 7 is the length of that text. The
    // replacements are the spellings that older Microsoft C runtimes print for infinity and NaN.
    ascii.replace(ascii.find("1, 1, 1", at), 7, "1.#INF, -1.#IND, 1.#QNAN");
    auto r = LoadBytes(ascii, "numbers.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxNode* n = FindNode(r->scene, "A");
    EXPECT_EQ(n->LclTranslation.Get(), FbxDouble3(1.5e-3, -2, 7));
    FbxDouble3 s = n->LclScaling.Get();
    EXPECT_TRUE(std::isinf(s[0]) && s[0] > 0);
    // NaN is unequal even to itself, so comparing with an expected FbxDouble3 could not work here.
    EXPECT_TRUE(std::isnan(s[1]));
    EXPECT_TRUE(std::isnan(s[2]));
}

TEST(Reader, RejectsCurvesWhoseArraysDisagree) {
    SceneBuilder b;
    int64_t n = b.AddModel("A");
    int64_t layer = b.AddLayer(b.AddStack("S"));
    int64_t cn = b.AddCurveNode(layer, n, "Lcl Translation", "T", {{"X", 0}});
    b.AddCurve(cn, "X", {{0.0, 1.0f}, {1.0, 2.0f}});
    std::string ascii = AsciiWithOneKeyValueDropped(b);
    ASSERT_FALSE(ascii.empty());
    auto r = LoadBytes(ascii, "curve_mismatch.fbx");
    // The arrays are checked while importing, not while opening: Initialize succeeds and only
    // Import fails.
    EXPECT_TRUE(r->initialized);
    EXPECT_FALSE(r->imported);
    EXPECT_NE(r->error.find("key times"), std::string::npos) << r->error;
}

// Curves read one after another keep their own keys, whether their arrays
// are stored like those of the curve before or not, and whether the key
// times had to be sorted.
TEST(Reader, CurvesStoredAlikeOrApartKeepTheirOwnKeys) {
    // One curve to write and to expect back. Entries of seconds and values belong together by
    // index, in file order and not necessarily in time order; flags holds the interpolation given
    // to every key.
    struct CurveCase {
        const char* node;
        const char* channel;
        std::vector<double> seconds;
        std::vector<float> values;
        int flags;
    };
    // The order matters, because each curve is meant to be read straight after the one above it;
    // rearranging the rows would lose the transitions under test.
    const std::vector<CurveCase> curves = {
        {"A", "X", {0, 1, 2}, {1, 2, 3}, 4},
        {"A", "Y", {0, 1, 2}, {4, 5, 6}, 2},  // times as before, other attributes
        {"A", "Z", {0, 1, 3}, {7, 8, 9}, 2},  // other times of the same count
        {"B", "X", {2, 0, 1}, {10, 11, 12}, 4},
        {"B", "Y", {2, 0, 1}, {13, 14, 15}, 4},  // the same unsorted times again
        {"B", "Z", {0, 1, 2}, {16, 17, 18}, 4},
    };
    SceneBuilder b;
    int64_t layer = b.AddLayer(b.AddStack("S"));
    std::map<std::string, int64_t> curveNodes;
    // Both nodes are animated on one layer, each through a curve node of its own, so a curve is
    // identified by node and channel.
    for (const char* name : {"A", "B"}) {
        curveNodes[name] =
            b.AddCurveNode(layer, b.AddModel(name), "Lcl Translation", "T", {{"X", 0}, {"Y", 0}, {"Z", 0}});
    }
    for (const CurveCase& c : curves) {
        std::vector<Key> keys(c.seconds.size());
        for (size_t k = 0; k < keys.size(); ++k) {
            keys[k].seconds = c.seconds[k];
            keys[k].value = c.values[k];
            keys[k].flags = c.flags;
        }
        b.AddCurve(curveNodes[c.node], c.channel, keys);
    }
    // The same scene is stored as plain binary, with deflated arrays and as text, since arrays are
    // read differently in each.
    const Form forms[] = {{"binary", true, 7400, false}, {"deflated", true, 7500, true}, {"ascii", false, 7400, false}};
    for (const Form& form : forms) {
        SCOPED_TRACE(form.label);
        auto r = LoadBytes(Write(b, form), std::string("curves_alike_") + form.label + ".fbx");
        ASSERT_TRUE(r->ok()) << r->error;
        FbxAnimStack* stack = static_cast<FbxAnimStack*>(
            r->scene->RootProperty.GetSrcObject(FbxCriteria::ObjectType(FbxAnimStack::ClassId), 0));
        ASSERT_NE(stack, nullptr);
        FbxAnimLayer* animLayer = static_cast<FbxAnimLayer*>(
            stack->RootProperty.GetSrcObject(FbxCriteria::ObjectType(FbxAnimLayer::ClassId), 0));
        for (const CurveCase& c : curves) {
            SCOPED_TRACE(std::string(c.node) + c.channel);
            FbxNode* node = FindNode(r->scene, c.node);
            ASSERT_NE(node, nullptr);
            FbxAnimCurve* curve = node->LclTranslation.GetCurve(animLayer, "Lcl Translation", c.channel, false);
            ASSERT_NE(curve, nullptr);
            // Time comes first in the pair so that sorting orders by time and carries the value
            // along: seconds 2, 0, 1 with values 10, 11, 12 become (0, 11), (1, 12), (2, 10).
            std::vector<std::pair<double, float>> expected;
            for (size_t k = 0; k < c.seconds.size(); ++k) expected.emplace_back(c.seconds[k], c.values[k]);
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(curve->KeyGetCount(), static_cast<int>(expected.size()));
            for (int k = 0; k < curve->KeyGetCount(); ++k) {
                EXPECT_EQ(curve->KeyGetTime(k).Get(), Ticks(expected[size_t(k)].first)) << k;
                // The values are small whole numbers, which float holds exactly, so an exact
                // comparison is right.
                EXPECT_EQ(curve->KeyGetValue(k), expected[size_t(k)].second) << k;
                // Flags of 2 (constant) and 4 (linear) are the enum values of the interpolation
                // itself, so they compare directly.
                EXPECT_EQ(static_cast<int>(curve->KeyGetInterpolation(k)), c.flags) << k;
            }
        }
    }
}

// A time property holding raw bytes or an array instead of a number reads as 0.
TEST(Reader, NonNumbersInTimePropertiesReadAsZero) {
    SceneBuilder b;
    int64_t stack = b.AddStack("S");
    Value raw;
    raw.type = 'R';
    // Eight bytes are as long as a 64-bit time, so the size alone cannot tell the reader that this
    // is no number. None of them is zero, so assigning from a C string keeps them all.
    raw.s = "\x01\x02\x03\x04\x05\x06\x07\x08";
    b.AddProperties(stack, {P("LocalStop", "KTime", "Time", "", {raw}),
                            P("ReferenceStop", "KTime", "Time", "", {Value::Longs({5, 6, 7, 8})})});
    auto r = LoadBytes(b.Binary(), "raw_time.fbx");
    ASSERT_TRUE(r->ok()) << r->error;
    // The test sets no current stack, so the import itself must have made the only one current.
    FbxAnimStack* s = r->scene->GetCurrentAnimationStack();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->LocalStop.Get().Get(), 0);
    EXPECT_EQ(s->ReferenceStop.Get().Get(), 0);
}

}  // namespace

namespace {

// Uses the SDK objects directly so that one importer can fill one scene twice.
TEST(Reader, ImportingAgainRebuildsTheSameScene) {
    std::string path = ScratchPath("twice.fbx");

    {
        SceneBuilder b = SampleScene();
        std::string bytes = b.Binary(7400, false);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // Binary data contains zero bytes, so the length comes from the string's size and not from
        // a terminator.
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    FbxManager* m = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(m, "My Scene");
    FbxImporter* importer = FbxImporter::Create(m, "");
    ASSERT_TRUE(importer->Initialize(path.c_str(), -1, nullptr));
    // The second import must replace what the first one built: five children again and not ten,
    // and two keys on the X curve.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(importer->Import(scene)) << importer->GetStatus().GetErrorString();
        EXPECT_EQ(scene->GetRootNode()->GetChildCount(), 5) << round;
        FbxNode* top = scene->GetRootNode()->GetChild(0);
        // Fetched anew in every round, because pointers from the first import need not outlive the
        // second.
        FbxAnimLayer* layer = scene->GetCurrentAnimationStack()->GetMember(0);
        FbxAnimCurve* x = top->LclTranslation.GetCurve(layer, "Lcl Translation", "X", false);
        ASSERT_NE(x, nullptr) << round;
        EXPECT_EQ(x->KeyGetCount(), 2) << round;
    }
    // Destroying the manager also destroys the scene and importer created with it.
    m->Destroy();
}

}  // namespace
