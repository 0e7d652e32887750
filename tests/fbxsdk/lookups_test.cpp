// Finding properties, channels and connected objects by name, class and
// layer: objects with few and with many of them (which the layer finds
// through an index) give the same answers, also where names repeat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fbx_load_helpers.h"
#include "fbx_test_writer.h"

using namespace fbxsdk;
using namespace fbxtest;

namespace {

double DoubleOf(const FbxProperty& p) {
    double v = -1.0;
    p.Get(&v, eFbxDouble);
    return v;
}

}  // namespace

// The first property of a name holds it; a repeated entry of the file sets
// that one. Without case, the first name that matches holds it. Template
// values become properties of their own and are found like the others.
TEST(Lookups, PropertiesWithRepeatedNames) {
    for (int count : {10, 100}) {
        SCOPED_TRACE(count);
        SceneBuilder b;
        b.AddTemplate("Model", "FbxNode", {PDouble("FromTemplate", 7.0)});
        std::vector<Element> properties = {PDouble("Extra", 1.0), PDouble("extra", 2.0)};
        for (int i = 0; i < count; ++i) properties.push_back(PDouble("p" + std::to_string(i), i));
        properties.push_back(PDouble("p5", 55.0));
        b.AddProperties(b.AddModel("M"), std::move(properties));
        auto r = LoadBytes(b.Ascii(), "repeated_names.fbx");
        ASSERT_TRUE(r->ok()) << r->error;
        FbxNode* m = FindNode(r->scene, "M");
        ASSERT_NE(m, nullptr);

        EXPECT_EQ(DoubleOf(m->FindProperty("p5")), 55.0);
        EXPECT_EQ(DoubleOf(m->FindProperty("p4")), 4.0);
        EXPECT_EQ(DoubleOf(m->FindProperty("P5", false)), 55.0);
        EXPECT_FALSE(m->FindProperty("P5").IsValid());
        EXPECT_EQ(DoubleOf(m->FindProperty("extra")), 2.0);
        EXPECT_EQ(DoubleOf(m->FindProperty("EXTRA", false)), 1.0);
        EXPECT_EQ(m->FindProperty("lcl TRANSLATION", false), m->LclTranslation);
        EXPECT_FALSE(m->FindProperty("nothing", false).IsValid());

        FbxProperty fromTemplate = m->FindProperty("FromTemplate");
        EXPECT_EQ(DoubleOf(fromTemplate), 7.0);
        EXPECT_EQ(m->FindProperty("fromtemplate", false), fromTemplate);
        EXPECT_EQ(m->FindProperty("FromTemplate"), fromTemplate);
    }
}

// A channel name is taken once: a repeated one keeps its first value, and a
// channel holds the first curve connected to it; a curve for a channel that
// is not there adds it.
TEST(Lookups, ChannelsWithRepeatedNames) {
    for (int count : {3, 100}) {
        SCOPED_TRACE(count);
        SceneBuilder b;
        std::vector<std::pair<std::string, double>> channels;
        for (int i = 0; i < count; ++i) channels.emplace_back("c" + std::to_string(i), i);
        channels.emplace_back("c1", 11.0);
        int64_t cn = b.AddCurveNode(b.AddLayer(b.AddStack("S")), b.AddModel("A"), "Lcl Translation", "T", channels);
        b.AddCurve(cn, "c1", {{0.0, 100.0f}});
        b.AddCurve(cn, "c1", {{0.0, 200.0f}});
        b.AddCurve(cn, "new", {{0.0, 300.0f}});
        auto r = LoadBytes(b.Ascii(), "repeated_channels.fbx");
        ASSERT_TRUE(r->ok()) << r->error;
        FbxAnimLayer* layer = r->scene->GetCurrentAnimationStack()->GetMember(0);
        FbxAnimCurveNode* node = FindNode(r->scene, "A")->LclTranslation.GetCurveNode(layer);
        ASSERT_NE(node, nullptr);

        EXPECT_EQ(node->GetChannelsCount(), unsigned(count + 1));
        EXPECT_EQ(node->GetChannelIndex("c1"), 1);
        EXPECT_EQ(node->GetChannelIndex("C1"), -1);
        EXPECT_EQ(DoubleOf(node->GetChannel("c1")), 1.0);
        EXPECT_EQ(node->GetCurveCount(1), 1);
        ASSERT_NE(node->GetCurve(1), nullptr);
        EXPECT_EQ(node->GetCurve(1)->KeyGetValue(0), 100.0f);
        EXPECT_EQ(node->GetChannelIndex("new"), count);
        EXPECT_EQ(node->GetCurve(unsigned(count))->KeyGetValue(0), 300.0f);
        EXPECT_FALSE(node->AddChannel("c2", 5.0));
        EXPECT_TRUE(node->AddChannel("later", 5.0));
        EXPECT_EQ(node->GetChannelIndex("later"), count + 1);
    }
}

// Objects of a class connected to an object, by index, as connections come
// and go: the scene's stacks and a mesh's blend shapes and their channels.
TEST(Lookups, ConnectedObjectsOfAClass) {
    for (int count : {3, 40}) {
        SCOPED_TRACE(count);
        SceneBuilder b;
        for (int i = 0; i < count; ++i) b.AddStack("S" + std::to_string(i));
        int64_t mesh = b.AddMesh(b.AddModel("Box"), {0, 0, 0, 1, 0, 0, 0, 1, 0}, {0, 1, ~2});
        for (int i = 0; i < count; ++i) {
            int64_t shape = b.AddBlendShape(mesh, "shape" + std::to_string(i));
            if (i == 1)
                for (int k = 0; k < count; ++k) b.AddBlendShapeChannel(shape, "ch" + std::to_string(k));
        }
        auto r = LoadBytes(b.Ascii(), "classes.fbx");
        ASSERT_TRUE(r->ok()) << r->error;
        FbxScene* scene = r->scene;
        auto stackNames = [scene]() {
            std::string names;
            for (int i = 0; i < scene->GetSrcObjectCount<FbxAnimStack>(); ++i)
                names += std::string(scene->GetSrcObject<FbxAnimStack>(i)->GetName()) + " ";
            return names;
        };
        std::string expected;
        for (int i = 0; i < count; ++i) expected += "S" + std::to_string(i) + " ";
        EXPECT_EQ(stackNames(), expected);
        EXPECT_EQ(scene->GetSrcObject<FbxAnimStack>(count), nullptr);

        FbxAnimStack::Create(scene, "Late");
        EXPECT_EQ(stackNames(), expected + "Late ");
        scene->GetSrcObject<FbxAnimStack>(1)->Destroy();
        EXPECT_EQ(stackNames(), "S0 " + expected.substr(expected.find("S2 ")) + "Late ");
        EXPECT_EQ(scene->GetCurrentAnimationStack(), scene->GetSrcObject<FbxAnimStack>(0));

        FbxGeometry* geometry = static_cast<FbxGeometry*>(FindNode(scene, "Box")->GetNodeAttribute());
        ASSERT_EQ(geometry->GetDeformerCount(FbxDeformer::eBlendShape), count);
        FbxStatus status;
        EXPECT_EQ(geometry->GetDeformer(count, FbxDeformer::eBlendShape, &status), nullptr);
        EXPECT_EQ(status.GetCode(), FbxStatus::eIndexOutOfRange);
        auto* shape = static_cast<FbxBlendShape*>(geometry->GetDeformer(1, FbxDeformer::eBlendShape, &status));
        ASSERT_NE(shape, nullptr);
        EXPECT_EQ(status.GetCode(), FbxStatus::eSuccess);
        EXPECT_STREQ(shape->GetName(), "shape1");
        ASSERT_EQ(shape->GetBlendShapeChannelCount(), count);
        for (int k = 0; k < count; ++k) EXPECT_EQ(shape->GetBlendShapeChannel(k)->GetName(), "ch" + std::to_string(k));
    }
}

// A property animated in many layers: each layer's curve node, the first
// connected where a layer has two, and the ones made or unlinked later.
TEST(Lookups, CurveNodesOfAPropertyInManyLayers) {
    for (int count : {3, 40}) {
        SCOPED_TRACE(count);
        SceneBuilder b;
        int64_t a = b.AddModel("A");
        std::vector<int64_t> layers;
        for (int i = 0; i < count; ++i) {
            layers.push_back(b.AddLayer(b.AddStack("S" + std::to_string(i))));
            b.AddCurveNode(layers.back(), a, "Lcl Translation", "T" + std::to_string(i), {{"X", double(i)}});
        }
        b.AddCurveNode(layers[1], a, "Lcl Translation", "second", {{"X", -1.0}});
        b.AddLayer(b.AddStack("Empty"));
        auto r = LoadBytes(b.Ascii(), "layers.fbx");
        ASSERT_TRUE(r->ok()) << r->error;
        FbxScene* scene = r->scene;
        FbxNode* node = FindNode(scene, "A");
        auto layer = [scene](int i) { return scene->GetSrcObject<FbxAnimStack>(i)->GetMember(0); };
        for (int i = 0; i < count; ++i) {
            FbxAnimCurveNode* cn = node->LclTranslation.GetCurveNode(layer(i));
            ASSERT_NE(cn, nullptr) << i;
            EXPECT_EQ(cn->GetName(), "T" + std::to_string(i));
        }
        EXPECT_EQ(node->LclTranslation.GetCurveNode(layer(count)), nullptr);
        FbxAnimCurveNode* made = node->LclTranslation.GetCurveNode(layer(count), true);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(node->LclTranslation.GetCurveNode(layer(count)), made);

        // Unlinked from the property, the first curve node of layer 1 gives way to the second.
        node->LclTranslation.GetCurveNode(layer(1))->Destroy();
        ASSERT_NE(node->LclTranslation.GetCurveNode(layer(1)), nullptr);
        EXPECT_STREQ(node->LclTranslation.GetCurveNode(layer(1))->GetName(), "second");
        EXPECT_EQ(node->LclTranslation.GetCurveNode(layer(0))->GetName(), std::string("T0"));
    }
}
