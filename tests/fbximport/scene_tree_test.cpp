// The node tree of an FBX avatar: unique names, the node filter, cameras and
// lights, and the scaffold below geo_GRP with head_GRP removed.
#include <cmath>
#include <set>

#include "fbx_import_support.h"
#include "graph/Geometry.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"

using namespace fbximport;

namespace {

// Compares each component with an absolute tolerance of 1e-5, so tiny rounding differences from
// the transform math pass. The checks are EXPECT ones: a mismatch is reported with `what` and the
// calling test carries on.
void ExpectVector(const Vector3& v, float x, float y, float z, const std::string& what) {
    EXPECT_NEAR(v[0], x, 1e-5) << what;
    EXPECT_NEAR(v[1], y, 1e-5) << what;
    EXPECT_NEAR(v[2], z, 1e-5) << what;
}

// Reads the avatar with default options and walks the finished tree below geo_GRP: first names and
// order, then the geometry attached to the nodes. ChildNames yields a plain vector, so each
// comparison fixes the order of the children as well as their names.
TEST(FbxSceneTree, ScaffoldReplacesHeadGroup) {
    Avatar avatar;
    // An input group of the scaffold's name is reused, not duplicated.
    avatar.b.AddModel("browringL_GRP", avatar.geo);
    ReadResult r = ReadFbx(avatar.Ascii(), "scaffold");
    // Later lines dereference the scene, so a failed read has to stop the test here; the captured
    // output and error text tell why it failed.
    ASSERT_TRUE(r.scene) << r.out << r.err;
    GraphNode* geo = FindNode(r.scene->root, "geo_GRP");
    ASSERT_TRUE(geo);

    // browringL_GRP comes second, ahead of universal_head_head_GRP, because it was already a child
    // of geo_GRP in the input. Its right-hand counterpart, which the scaffold makes, stands after
    // the facial hair group. A duplicate would show up as a twelfth entry.
    const std::vector<std::string> expectedGroups = {"C_headMouth_GEO",
                                                     "browringL_GRP",
                                                     "universal_head_head_GRP",
                                                     "universal_head_mouth_GRP",
                                                     "universal_head_facial_hair_GRP",
                                                     "browringR_GRP",
                                                     "earringL_GRP",
                                                     "earringR_GRP",
                                                     "nosering_GRP",
                                                     "mouthring_GRP",
                                                     "tonguering_GRP"};
    EXPECT_EQ(ChildNames(geo), expectedGroups);
    // Searched from the scene root, not from geo_GRP, so the removed nodes must not have been
    // moved elsewhere in the tree either.
    EXPECT_FALSE(FindNode(r.scene->root, "head_GRP"));
    EXPECT_FALSE(FindNode(r.scene->root, "HeadComp_SSC"));

    GraphNode* headGroup = FindNode(geo, "universal_head_head_GRP");
    EXPECT_EQ(ChildNames(headGroup),
              (std::vector<std::string>{"C_head_GEO", "C_brow_GEO", "universal_head_eyelash_GEO"}));
    EXPECT_EQ(ChildNames(FindNode(geo, "nosering_GRP")),
              (std::vector<std::string>{"C_noseringseptum_GEO", "C_noseringnostrilL_GEO", "C_noseringnostrilR_GEO",
                                        "C_noseringnostrilHighL_GEO", "C_noseringnostrilHighR_GEO"}));
    EXPECT_EQ(ChildNames(FindNode(geo, "mouthring_GRP")),
              (std::vector<std::string>{"C_mouthringtopL_GEO", "C_mouthringtopCenter_GEO", "C_mouthringtopR_GEO",
                                        "C_mouthringbottomRing1L_GEO", "C_mouthringbottomRing1R_GEO",
                                        "C_mouthringbottomRing2L_GEO", "C_mouthringbottomRing2R_GEO",
                                        "C_mouthringbottomStudL_GEO", "C_mouthringbottomStudCenter_GEO",
                                        "C_mouthringbottomStudR_GEO", "C_mouthringbottomRingC1_GEO"}));
    const std::vector<std::string> browringL = ChildNames(FindNode(geo, "browringL_GRP"));
    // The size is asserted before indexing, since [11] on a shorter vector would be undefined
    // behaviour. With the count fixed, the first and last names pin both ends of the list.
    ASSERT_EQ(browringL.size(), 12u);
    EXPECT_EQ(browringL[0], "C_browringLARing_GEO");
    EXPECT_EQ(browringL[11], "C_browringLDBottom_GEO");
    const std::vector<std::string> earringR = ChildNames(FindNode(geo, "earringR_GRP"));
    ASSERT_EQ(earringR.size(), 8u);
    EXPECT_EQ(earringR[7], "C_earringRhearingAid_GEO");

    // 62 targets below ten groups; every node the scaffold made carries its
    // own placeholder triangle, the reused group none.
    int targets = 0;
    // Holds pointers, so a geometry shared by two nodes would count once. The final size therefore
    // shows that the placeholders are separate objects.
    std::set<const Geometry*> placeholders;
    for (GraphNode* group : geo->children) {
        // This direct child of geo_GRP is no scaffold group. Skipping it leaves ten of the eleven
        // children for the counts below.
        if (group->GetName() == "C_headMouth_GEO") continue;
        if (group->geometry) placeholders.insert(group->geometry);
        for (GraphNode* target : group->children) {
            ++targets;
            ASSERT_TRUE(target->geometry) << target->GetName();
            placeholders.insert(target->geometry);
            // The position field and the local matrix are stored apart and can disagree, as
            // IgnoredBone shows in the next test, so both are checked.
            EXPECT_EQ(target->position, Vector3(0, 0, 0));
            EXPECT_TRUE(target->GetObjectToParent().isIdentity());
        }
    }
    EXPECT_EQ(targets, 62);
    // 62 targets plus the nine groups the scaffold made give 71. The tenth group, browringL_GRP,
    // came from the input and adds none.
    EXPECT_EQ(placeholders.size(), 71u);
    EXPECT_FALSE(FindNode(geo, "browringL_GRP")->geometry);
    for (const Geometry* g : placeholders) {
        // All placeholders carry the same ID, so the ID can't tell them apart; only their
        // addresses can.
        EXPECT_EQ(g->GetUniqueID(), 1u);
        EXPECT_EQ(g->GetName(), "dummy_mesh");
        ASSERT_EQ(g->meshes.size(), 1u);
        const Mesh* mesh = g->meshes[0];
        EXPECT_EQ(mesh->type, Triangles);
        EXPECT_EQ(*mesh->indices, (std::vector<uint32_t>{0, 1, 2}));
        EXPECT_EQ(mesh->vertices->positions, (std::vector<float>{0, 0, 0, 1e-4f, 0, 0, 1e-4f, 1e-4f, 1e-4f}));
        // The stored normals are plain +Z for all three vertices. They are not the face normal of
        // the triangle above, which would point along (0, -1, 1).
        EXPECT_EQ(mesh->vertices->normals, (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
        EXPECT_FALSE(mesh->morph);  // no take, no morph targets
    }
    // The placeholders are reachable through their nodes only; the scene's own geometry list
    // doesn't include them.
    EXPECT_TRUE(r.scene->geometries.items.empty());
    EXPECT_EQ(r.scene->animations.GetNumAnimations(), 0);
}

// Uses the binary form of the avatar, with cameras and lights switched on, and checks node by node
// how names, fields and matrices are filled in.
TEST(FbxSceneTree, NamesFilterCamerasAndLights) {
    Avatar avatar;
    ReadOptions options;
    options.convertCameras = true;
    options.convertLights = true;
    ReadResult r = ReadFbx(avatar.Binary(), "names", options);
    ASSERT_TRUE(r.scene) << r.out << r.err;

    // Breadth first: the two sibling Bones come before the deeper one.
    GraphNode* hips = FindNode(r.scene->root, "Hips");
    ASSERT_TRUE(hips);
    EXPECT_TRUE(hips->isSkeletonRoot);
    // A compensated node's place among its siblings is taken by its _SSC parent, and the node
    // itself moves one level down. IgnoredBone gets no such parent.
    EXPECT_EQ(ChildNames(hips),
              (std::vector<std::string>{"Bone", "Bone.001", "CompBone_SSC", "IgnoredBone", "BothBone_SSC"}));
    // Numbering depth first would have named this child Bone.001 and the second sibling Bone.002.
    EXPECT_EQ(ChildNames(hips->children[0]), (std::vector<std::string>{"Bone.002"}));
    EXPECT_FALSE(hips->children[0]->isSkeletonRoot);
    ExpectVector(FindNode(hips, "Bone.002")->position, 20, 0, 0, "Bone.002 position");
    ExpectVector(FindNode(hips, "Bone.002")->rotation, 0, 0, 30, "Bone.002 rotation");

    // The compensation parent takes the translation and the reciprocal of
    // the parent's scale; the node itself keeps position 0.
    GraphNode* ssc = FindNode(hips, "CompBone_SSC");
    // The hips' scale is (2, 4, 0.5), so the reciprocals are 1/2, 1/4 and 1/0.5 = 2.
    ExpectVector(ssc->scale, 0.5f, 0.25f, 2.0f, "CompBone_SSC scale");
    ExpectVector(ssc->position, 1, 2, 3, "CompBone_SSC position");
    // The matrix stays identity although the scale and position fields are set, so it can't be
    // used in place of them.
    EXPECT_TRUE(ssc->GetObjectToParent().isIdentity());
    ASSERT_EQ(ChildNames(ssc), (std::vector<std::string>{"CompBone"}));
    ExpectVector(ssc->children[0]->position, 0, 0, 0, "CompBone position");
    // Only the translation moves up to the compensation parent; the rotation stays on the node.
    ExpectVector(ssc->children[0]->rotation, 10, 0, 0, "CompBone rotation");

    // Ignored nodes keep the defaults, yet their matrices come from the file.
    GraphNode* ignored = FindNode(hips, "IgnoredBone");
    ExpectVector(ignored->position, 0, 0, 0, "IgnoredBone position");
    ExpectVector(ignored->scale, 1, 1, 1, "IgnoredBone scale");
    // Elements 12 to 14 of a matrix hold the translation, and element 0 the X scale of an
    // unrotated node. The file's 5 and 3 survive here while the fields above read 0 and 1.
    EXPECT_FLOAT_EQ(ignored->GetObjectToParent()[12], 5.0f);
    EXPECT_FLOAT_EQ(ignored->GetObjectToParent()[0], 3.0f);
    GraphNode* both = FindNode(hips, "BothBone_SSC");
    // The compensation parent is still inserted here, but it keeps position 0 and scale 1 instead
    // of taking a translation and the reciprocals 0.5, 0.25 and 2.
    ExpectVector(both->position, 0, 0, 0, "BothBone_SSC position");
    ExpectVector(both->scale, 1, 1, 1, "BothBone_SSC scale");
    ExpectVector(both->children[0]->position, 0, 0, 0, "BothBone position");

    // objectToWorld is the file's global transform.
    GraphNode* bone = FindNode(hips, "Bone");
    EXPECT_NEAR(bone->GetObjectToWorld()[12], 20.0f, 1e-4);  // 10 scaled by the hips' 2
    EXPECT_NEAR(bone->GetObjectToWorld()[13], 100.0f, 1e-4);

    GraphNode* cam = FindNode(r.scene->root, "Cam");
    // Checks the node and its camera together, since the lines below dereference both.
    ASSERT_TRUE(cam && cam->camera);
    EXPECT_EQ(cam->camera->fov, 60.0f);  // horizontal aperture: 80 * 0.75
    EXPECT_EQ(cam->camera->nearClip, 0.5f);
    EXPECT_EQ(cam->camera->farClip, 500.0f);
    EXPECT_EQ(cam->camera->orthoHeight, 4.0f);
    EXPECT_EQ(cam->camera->projection, 0);
    // The camera's local matrix turns -90 degrees about Y: X maps to +Z.
    EXPECT_NEAR(cam->GetObjectToParent()[0], 0.0f, 1e-6);
    EXPECT_NEAR(std::fabs(cam->GetObjectToParent()[2]), 1.0f, 1e-6);

    GraphNode* lamp = FindNode(r.scene->root, "Lamp");
    ASSERT_TRUE(lamp && lamp->light);
    const Light& light = *lamp->light;
    EXPECT_EQ(light.type, 2);
    EXPECT_EQ(light.innerConeAngle, 20.0f);
    EXPECT_EQ(light.outerConeAngle, 40.0f);
    EXPECT_FLOAT_EQ(light.intensity, 2.5f);
    EXPECT_EQ(light.falloffMode, 1);
    EXPECT_EQ(light.range, 12.0f);
    ExpectVector(light.color, 1.0f, 0.5f, 0.25f, "light colour");
    EXPECT_TRUE(light.enabled);
}

// With default options the Cam and Lamp nodes still exist in the tree, but nothing is attached to
// them.
TEST(FbxSceneTree, CamerasAndLightsOnlyWhenAsked) {
    Avatar avatar;
    ReadResult r = ReadFbx(avatar.Ascii(), "no_cameras");
    ASSERT_TRUE(r.scene);
    EXPECT_FALSE(FindNode(r.scene->root, "Cam")->camera);
    EXPECT_FALSE(FindNode(r.scene->root, "Lamp")->light);
    // Still the camera matrix with the turn about Y.
    EXPECT_NEAR(FindNode(r.scene->root, "Cam")->GetObjectToParent()[0], 0.0f, 1e-6);
}

// A camera or light below head_GRP goes with the group (LeakSanitizer checks
// that nothing of it stays behind).
TEST(FbxSceneTree, RemovedHeadGroupTakesItsCameraAndLight) {
    Avatar avatar;
    // The new models hang below head_GRP, which the scaffold step removes. The returned id links
    // each attribute to its model.
    int64_t cam = avatar.b.AddModel("HeadCam", avatar.headGroup, "Camera");
    avatar.b.AddAttribute(cam, "Camera");
    int64_t lamp = avatar.b.AddModel("HeadLamp", avatar.headGroup, "Light");
    avatar.b.AddAttribute(lamp, "Light");
    ReadOptions options;
    // Both conversions must be on: otherwise no camera or light would be attached, and their
    // release with the group would go untested.
    options.convertCameras = options.convertLights = true;
    ReadResult r = ReadFbx(avatar.Ascii(), "head_camera", options);
    ASSERT_TRUE(r.scene);
    EXPECT_FALSE(FindNode(r.scene->root, "HeadCam"));
    EXPECT_FALSE(FindNode(r.scene->root, "HeadLamp"));
}

// A file the layer cannot open: its messages, then the reader's, and no scene.
TEST(FbxSceneTree, UnreadableFile) {
    ReadResult r = ReadFbx("this is no scene file\n", "unreadable");
    EXPECT_FALSE(r.scene);
    // The match ends at "Error returned: " because the reason that follows is left open.
    EXPECT_NE(r.out.find("Call to FbxImporter::Initialize() failed.\nError returned: "), std::string::npos) << r.out;
    // The spelling "occured" is part of the expected output and is matched character for
    // character.
    EXPECT_NE(r.out.find("An error occured while loading the scene...\n"), std::string::npos);
    // The progress line must be absent: reading stops at the failed initialisation, before any
    // import is announced.
    EXPECT_EQ(r.out.find("Importing FBX..."), std::string::npos);
}

}  // namespace
