// Blend-shape weight curves of the scaffold targets and their placeholder
// morph targets, with the matching report.
#include <algorithm>

#include <map>

#include "../glbout/glb_file.h"
#include "fbx_import_support.h"
#include "graph/Geometry.h"
#include "readers/fbx/MorphTargetTables.h"

using namespace fbximport;

namespace {

size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
    return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// The head mesh drives every group but the mouth ones; its jaw channel goes
// from 0 to 100 between 0 and 2 seconds.
Avatar Talking() {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Talk"));
    avatar.Channel(avatar.headShapes, layer, "blendShape1.ai_jawOpen", Keys({{0, 0}, {1, 100}, {1.5, 100}, {2, 100}}));
    avatar.Channel(avatar.headShapes, layer, "ai_browDown_L", Keys({{0, 50}, {2, 50.00001f}}));
    avatar.Channel(avatar.headShapes, layer, "a.b.c", {});
    avatar.Channel(avatar.mouthShapes, layer, "mouth.ca_jawOpen", Keys({{0, 10}, {2, 30}}));
    // The hips move over the same two seconds.
    avatar.Animate(layer, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {2, 1}}));
    return avatar;
}

TEST(FbxWeights, CurvesMorphsAndReport) {
    ReadResult r = ReadFbx(Talking().Ascii(), "talk");
    ASSERT_TRUE(r.scene) << r.out << r.err;
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1);
    const Animation& take = *r.scene->animations.GetAnimation(0);
    EXPECT_FLOAT_EQ(take.duration, 2.0f);

    // Source meshes and their channels, the part after the first dot.
    EXPECT_NE(r.out.find("SOURCE MESH NAME: head\n  ai_jawOpen\n  ai_browDown_L\n  b.c\n"), std::string::npos);
    EXPECT_NE(r.out.find("SOURCE MESH NAME: headMouth\n  ca_jawOpen\n"), std::string::npos);
    EXPECT_NE(r.out.find("TargetName : head\nSourceName : head\ntargetMorphTargets size: 100\n"
                         "sourceMorphTargets size: 3\n  ai_browDown_L  FOUND\n  ai_browDown_R  NOT FOUND\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("TargetName : tonguering\nSourceName : headMouth\ntargetMorphTargets size: 7\n"
                         "sourceMorphTargets size: 1\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("  ca_jawOpen  FOUND\n"), std::string::npos);
    // No brow mesh: the brow group falls back to the head mesh.
    EXPECT_NE(r.out.find("TargetName : brow\nSourceName : brow\ntargetMorphTargets size: 16\nTrying to use head\n"
                         "head 3\nheadMouth 1\n2\nsourceMorphTargets size: 3\n"),
              std::string::npos);

    // The head target's entry holds one weight per target name.
    GraphNode* head = FindNode(r.scene->root, "universal_head_head_GRP")->children[0];
    ASSERT_EQ(head->GetName(), "C_head_GEO");
    const std::vector<std::string>& names = corvane::GetMorphTargets("head");
    const NodeAnimation* entry = FindAnimation(take, head->GetUniqueID());
    ASSERT_TRUE(entry);
    const AnimCurve<std::vector<float>>& weights = *entry->weights;
    EXPECT_EQ(weights.defaultValue, std::vector<float>(100, 0.0f));
    EXPECT_EQ(weights.interpolation, Linear);
    // The flat stretch from 1 s to 2 s keeps its two ends; the brow
    // channel's drift stays below the compress epsilon in source units.
    EXPECT_EQ(weights.times, (std::vector<float>{0, 1, 2}));
    ASSERT_EQ(weights.values.size(), 3u);
    const size_t jaw = IndexOf(names, "ai_jawOpen");
    const size_t brow = IndexOf(names, "ai_browDown_L");
    ASSERT_EQ(weights.values[1].size(), 100u);
    EXPECT_FLOAT_EQ(weights.values[0][jaw], 0.0f);
    EXPECT_FLOAT_EQ(weights.values[1][jaw], 1.0f);
    EXPECT_NEAR(weights.values[2][brow], 0.5f, 1e-6);
    EXPECT_EQ(weights.values[1][IndexOf(names, "ai_browDown_R")], 0.0f);

    // Placeholder morph targets in the order of the weights.
    const Mesh* mesh = head->geometry->meshes[0];
    ASSERT_TRUE(mesh->morph);
    ASSERT_EQ(mesh->morph->targets.size(), 100u);
    EXPECT_EQ(mesh->morph->targets[brow]->name, "face_shapes.ai_browDown_L");
    EXPECT_EQ(mesh->morph->targets[jaw]->name, "face_shapes.ai_jawOpen");
    const MorphTarget& target = *mesh->morph->targets[0];
    EXPECT_EQ(target.count, 3u);
    EXPECT_EQ(target.vertexCount, 3u);
    EXPECT_EQ(target.defaultWeight, 0.0f);

    // The tongue ring is driven by the mouth mesh.
    GraphNode* tongue = FindNode(r.scene->root, "C_tongueringmid_GEO");
    const AnimCurve<std::vector<float>>& tongueWeights = *FindAnimation(take, tongue->GetUniqueID())->weights;
    ASSERT_EQ(tongueWeights.values.size(), 2u);
    const size_t mouthJaw = IndexOf(corvane::GetMorphTargets("tonguering"), "ca_jawOpen");
    ASSERT_LT(mouthJaw, tongueWeights.values[1].size());
    EXPECT_FLOAT_EQ(tongueWeights.values[1][mouthJaw], 0.3f);
    EXPECT_EQ(tongue->geometry->meshes[0]->morph->targets.size(), 7u);
}

TEST(FbxWeights, HeadFallbackSamplingAndSecondTake) {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("First"));
    avatar.Channel(avatar.headShapes, layer, "ai_jawOpen", Keys({{0, 0}, {1, 100}}));
    avatar.Animate(layer, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {3, 3}}));
    int64_t second = avatar.b.AddLayer(avatar.b.AddStack("Second"));
    avatar.Animate(second, avatar.hips, "T", {0, 0, 0}, Keys({{2, 0}, {4, 1}}));
    ReadOptions options;
    options.keyframeInterval = 0.5f;
    std::string fbx = avatar.Ascii();
    // Without a mouth source mesh the mouth groups fall back to the head mesh.
    const std::string from = "C_headMouth_GEO";
    fbx.replace(fbx.find(from), from.size(), "X_headMouth_GEO");
    ReadResult r = ReadFbx(fbx, "fallback", options);
    ASSERT_TRUE(r.scene) << r.out << r.err;
    EXPECT_NE(r.out.find("TargetName : headMouth\nSourceName : headMouth\ntargetMorphTargets size: 9\n"
                         "Trying to use head\nhead 1\n1\nsourceMorphTargets size: 1\n"),
              std::string::npos);

    ASSERT_EQ(r.scene->animations.GetNumAnimations(), 2);
    GraphNode* head = FindNode(r.scene->root, "C_head_GEO");
    const size_t jaw = IndexOf(corvane::GetMorphTargets("head"), "ai_jawOpen");
    // First take: samples every 0.5 s over the keyed second.
    const AnimCurve<std::vector<float>>& first =
        *FindAnimation(*r.scene->animations.GetAnimation(0), head->GetUniqueID())->weights;
    ASSERT_EQ(first.times, (std::vector<float>{0, 0.5f, 1}));
    EXPECT_FLOAT_EQ(first.values[1][jaw], 0.5f);
    // Second take, window [2, 4]: the weight keys (all before it) are taken
    // from the first stack and clipped to nothing, so no target node gets an
    // entry (the take holds the hips and the two compensation entries); the
    // meshes keep their placeholder morph.
    EXPECT_EQ(r.scene->animations.GetAnimation(1)->nodeAnimations.size(), 3u);
    ASSERT_TRUE(head->geometry->meshes[0]->morph);
    EXPECT_EQ(head->geometry->meshes[0]->morph->targets.size(), 100u);
}

// A take that keys blend shapes only is read over the range of its weight
// keys, and written: as a take of the animation document and with its
// weights channels in GLB.
TEST(FbxWeights, TakeWithWeightKeysOnly) {
    Avatar avatar;
    int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Face"));
    avatar.Channel(avatar.headShapes, layer, "ai_jawOpen", Keys({{0.5, 0}, {1, 100}, {2.5, 20}}));
    const std::string fbx = avatar.Ascii();
    const size_t jaw = IndexOf(corvane::GetMorphTargets("head"), "ai_jawOpen");
    struct Case {
        float interval;
        std::vector<float> times, jaw;
    };
    const Case cases[] = {{0.0f, {0, 0.5f, 2}, {0, 1, 0.2f}},
                          {0.5f, {0, 0.5f, 1, 1.5f, 2}, {0, 1, 0.7333333f, 0.4666667f, 0.2f}}};
    for (const Case& c : cases) {
        ReadOptions options;
        options.keyframeInterval = c.interval;
        ReadResult r = ReadFbx(fbx, "face_only", options);
        ASSERT_TRUE(r.scene) << r.err;
        ASSERT_EQ(r.scene->animations.GetNumAnimations(), 1) << c.interval;
        const Animation& take = *r.scene->animations.GetAnimation(0);
        EXPECT_EQ(take.name, "Face");
        EXPECT_FLOAT_EQ(take.duration, 2.0f);
        const NodeAnimation* head = FindAnimation(take, FindNode(r.scene->root, "C_head_GEO")->GetUniqueID());
        ASSERT_TRUE(head) << c.interval;
        EXPECT_EQ(head->weights->times, c.times) << c.interval;
        ASSERT_EQ(head->weights->values.size(), c.jaw.size()) << c.interval;
        for (size_t k = 0; k < c.jaw.size(); ++k) EXPECT_NEAR(head->weights->values[k][jaw], c.jaw[k], 1e-6) << k;
    }

    const std::string dir = testsupport::freshOutputDir("fbximport_face_only");
    ASSERT_TRUE(testsupport::writeFile(dir + "/face.fbx", fbx));
    for (const char* output : {"-a", "-o"}) {
        const std::string path = dir + (output[1] == 'a' ? "/face_anim.json" : "/face.glb");
        testsupport::RunResult run = testsupport::runKestrune({"-i", dir + "/face.fbx", output, path});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    EXPECT_EQ(testsupport::readFile(dir + "/face_anim.json"),
              "{\"animation\":{\"version\":4,\"name\":\"Face\",\"duration\":2,\"nodes\":[]}}");
    const std::string glb = testsupport::readFile(dir + "/face.glb");
    EXPECT_NE(glb.find("\"animations\":[{\"name\":\"Face\",\"channels\":[{\"sampler\":0,\"target\":{\"node\":"),
              std::string::npos);
    EXPECT_NE(glb.find("\"path\":\"weights\""), std::string::npos);
}

// Many takes over one window, each with its own weight channel that drives
// the head and the 24 brow rings: only these targets get entries, and in
// each take they all hold that take's one curve. Held and counted per node,
// the weights would pass the file's value budget after about a hundred takes.
TEST(FbxWeights, TakesOverOneWindowShareTheirWeightCurves) {
    Avatar avatar;
    const int takes = 110;
    int64_t neutral = 0;
    for (int i = 0; i < takes; ++i) {
        const int64_t layer = avatar.b.AddLayer(avatar.b.AddStack("Take" + std::to_string(i)));
        avatar.Animate(layer, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {1000, 0}}));
        const float percent = static_cast<float>(10 + i % 80);
        const std::vector<Key> keys = Keys({{0, percent}, {1000, percent}});
        if (i == 0) {
            neutral = avatar.Channel(avatar.headShapes, layer, "ai_neutral", keys);
        } else {
            avatar.ChannelKeys(neutral, layer, keys);
        }
    }
    ReadOptions options;
    options.keyframeInterval = 0.1f;
    ReadResult r = ReadFbx(avatar.Ascii(), "many_takes", options);
    ASSERT_TRUE(r.scene) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(r.scene->animations.GetNumAnimations(), takes);

    const uint64_t head = FindNode(r.scene->root, "C_head_GEO")->GetUniqueID();
    std::vector<uint64_t> rings;
    for (const char* group : {"browringL_GRP", "browringR_GRP"}) {
        for (const GraphNode* ring : FindNode(r.scene->root, group)->children) rings.push_back(ring->GetUniqueID());
    }
    ASSERT_EQ(rings.size(), 24u);
    for (int i = 0; i < takes; ++i) {
        const Animation& take = *r.scene->animations.GetAnimation(i);
        // The hips, the two compensation entries, the head and the rings.
        ASSERT_EQ(take.nodeAnimations.size(), 3u + 1u + 24u) << i;
        ASSERT_TRUE(FindAnimation(take, head)) << i;
        const NodeAnimation* firstRing = FindAnimation(take, rings[0]);
        ASSERT_TRUE(firstRing) << i;
        EXPECT_EQ(firstRing->weights->times, (std::vector<float>{0, 1000})) << i;
        ASSERT_EQ(firstRing->weights->values.size(), 2u) << i;
        ASSERT_EQ(firstRing->weights->values[0].size(), 17u) << i;
        // The take's own weight.
        const std::vector<float>& weights = firstRing->weights->values[0];
        EXPECT_FLOAT_EQ(*std::max_element(weights.begin(), weights.end()), static_cast<float>(10 + i % 80) * 0.01f)
            << i;
        for (uint64_t ring : rings) {
            const NodeAnimation* entry = FindAnimation(take, ring);
            ASSERT_TRUE(entry) << i;
            EXPECT_TRUE(entry->weights.SharesWith(firstRing->weights)) << i;
        }
    }
}

// The weights that the GLB file's take `name` gives each morph target,
// largest over its keys, by target name.
std::map<std::string, float> LargestWeights(const glbtest::GlbFile& glb, const std::string& name) {
    std::map<std::string, float> largest;
    for (const auto& take : glb.doc["animations"].GetArray()) {
        if (take["name"].GetString() != name) continue;
        for (const auto& channel : take["channels"].GetArray()) {
            if (std::string(channel["target"]["path"].GetString()) != "weights") continue;
            const rapidjson::Value& node = glb.at("nodes", channel["target"]["node"].GetUint());
            const rapidjson::Value& names = glb.at("meshes", node["mesh"].GetUint())["extras"]["targetNames"];
            const std::vector<float> values =
                glb.floats(take["samplers"][channel["sampler"].GetUint()]["output"].GetUint());
            for (size_t i = 0; i < values.size(); ++i) {
                float& weight = largest[names[rapidjson::SizeType(i % names.Size())].GetString()];
                weight = std::max(weight, values[i]);
            }
        }
    }
    return largest;
}

// Two takes with shape keys of their own: A opens the jaw, B lowers the left
// brow from 100 to 0. Each take's file holds its own stack's weights, in
// every naming mode.
TEST(FbxWeights, EachTakeHasItsOwnStacksWeights) {
    Avatar avatar;
    const int64_t a = avatar.b.AddLayer(avatar.b.AddStack("A"));
    avatar.Animate(a, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {1, 1}}));
    avatar.Channel(avatar.headShapes, a, "ai_jawOpen", Keys({{0, 0}, {1, 100}}));
    const int64_t b = avatar.b.AddLayer(avatar.b.AddStack("B"));
    avatar.Animate(b, avatar.hips, "T", {0, 0, 0}, Keys({{0, 0}, {1, 2}}));
    avatar.Channel(avatar.headShapes, b, "ai_browUp_L", Keys({{0, 100}, {1, 0}}));
    const std::string dir = glbtest::outputPath("");
    ASSERT_TRUE(testsupport::writeFile(dir + "two_takes.fbx", avatar.Ascii()));

    const struct {
        const char* mode;
        const char* fileA;
        const char* fileB;
    } modes[] = {{"combine", "anim.glb", "anim.glb"},
                 {"numbered", "anim000.glb", "anim001.glb"},
                 {"take", "animA.glb", "animB.glb"}};
    const std::string jaw = std::string(kMorphTargetPrefix) + "ai_jawOpen";
    const std::string brow = std::string(kMorphTargetPrefix) + "ai_browUp_L";
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.mode);
        const std::string sub = dir + mode.mode + "-";
        const testsupport::RunResult run = testsupport::runKestrune(
            {"-i", dir + "two_takes.fbx", "-m", sub + "model.glb", "-a", sub + "anim.glb", "-f", mode.mode});
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        std::map<std::string, float> takeA = LargestWeights(glbtest::GlbFile(sub + mode.fileA), "A");
        std::map<std::string, float> takeB = LargestWeights(glbtest::GlbFile(sub + mode.fileB), "B");
        EXPECT_FLOAT_EQ(takeA[jaw], 1.0f);
        EXPECT_FLOAT_EQ(takeA[brow], 0.0f);
        EXPECT_FLOAT_EQ(takeB[brow], 1.0f);
        EXPECT_FLOAT_EQ(takeB[jaw], 0.0f);
    }
    // The animation documents of the two takes, each its own.
    const testsupport::RunResult run =
        testsupport::runKestrune({"-i", dir + "two_takes.fbx", "-a", dir + "anim.json", "-f", "take"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(testsupport::readFile(dir + "animA.json").find("\"name\":\"A\""), std::string::npos);
    EXPECT_NE(testsupport::readFile(dir + "animB.json").find("\"name\":\"B\""), std::string::npos);
}

}  // namespace
