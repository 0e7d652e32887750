// The scene-metadata document, compared byte for byte.
#include <gtest/gtest.h>

#include "Jzon.h"
#include "Options.h"
#include "json_scenes.h"
#include "writers/json/SceneWriteServerJSON.h"

using namespace jsontest;
using namespace scenetest;

// Render assets (shared geometries once, strips without triangles, skipped
// meshes without vertex data), material names, entity hierarchy, component
// precedence and root bones.
TEST(SceneMetadataDocument, AssetsEntitiesComponentsAndRootBones) {
    Scene scene;
    Material* skinMaterial = new Material();
    skinMaterial->SetName("skin\"mat");
    skinMaterial->SetUniqueID(1);
    scene.materials.Add(skinMaterial);
    Material* unused = new Material();
    unused->SetName("unused");
    unused->SetUniqueID(2);
    scene.materials.Add(unused);

    GraphNode* root = addRoot(scene, "root", 1);
    GraphNode* hips = addNode(root, "hips", 2);
    hips->position = Vector3(1, 2, 3);
    hips->rotation = Vector3(0, 0, 90);
    hips->scale = Vector3(2, 2, 2);
    addNode(hips, "spine", 3);
    addNode(hips, "leg", 4)->scaleCompensation = true;

    // Body: a skinned, compressed triangle mesh, a strip with two UV sets and
    // a mesh without vertex data.
    VertexBufferData* bodyVertices = rowVertices(4);
    bodyVertices->normals.assign(12, 0.0f);
    bodyVertices->colors.assign(16, 1.0f);
    bodyVertices->blendIndices.assign(16, 0);
    bodyVertices->blendWeights.assign(16, 0.25f);
    Mesh* skinned = newMesh(bodyVertices, {0, 1, 2, 2, 3, 0});
    skinned->material = skinMaterial;
    skinned->skin = new Skin();
    skinned->skin->joints = {3, 4};  // spine and leg: root bone hips
    skinned->dracoData = std::make_shared<const DracoData>();
    VertexBufferData* stripVertices = rowVertices(4);
    stripVertices->texCoords[0].assign(8, 0.0f);
    stripVertices->texCoords[1].assign(8, 0.0f);
    Mesh* strip = newMesh(stripVertices, {}, TriangleStrip);
    Mesh* noVertices = newMesh(nullptr, {0, 1, 2});
    noVertices->material = unused;
    Geometry* body = addGeometry(scene, "body/geo", 1, {skinned, strip, noVertices});

    Mesh* armMesh = newMesh(rowVertices(3));
    armMesh->skin = new Skin();
    armMesh->skin->joints = {3, 99};  // only spine names a node
    Geometry* arm = addGeometry(scene, "arm", 2, {armMesh});
    Mesh* lostMesh = newMesh(rowVertices(3), {}, Lines);
    lostMesh->skin = new Skin();
    lostMesh->skin->joints = {99};
    Geometry* lost = addGeometry(scene, "lost", 3, {lostMesh});

    addNode(root, "body", 5)->geometry = body;
    addNode(root, "arm", 6)->geometry = arm;
    GraphNode* cam = addNode(root, "cam", 7);
    cam->geometry = arm;  // the camera wins
    cam->camera = new Camera();
    cam->camera->projection = 2;
    cam->camera->nearClip = 0.5f;
    cam->camera->farClip = 50;
    cam->camera->fov = 60;
    cam->camera->orthoHeight = 2;
    GraphNode* lamp = addNode(root, "lamp", 8);
    lamp->geometry = body;  // the light wins
    lamp->light = new Light();
    lamp->light->type = 1;
    lamp->light->enabled = true;
    lamp->light->color = Vector3(1, 1, 1);
    lamp->light->intensity = 1;
    lamp->light->falloffMode = 1;
    lamp->light->range = 5;
    lamp->light->innerConeAngle = 0.3f;
    addNode(root, "weird", 9)->light = new Light();
    root->children.back()->light->type = 3;
    addNode(root, "copy", 10)->geometry = body;
    addNode(root, "lost", 11)->geometry = lost;

    // Indented whatever the pretty-print option says.
    WriteOptions options;
    options.sceneMetadata = true;
    const std::string written = WriteDocument(
        "scene_metadata", [&](const std::string& path) { return SceneWriteServerJSON(path, &scene, options); });
    EXPECT_EQ(written, Expected("scene_metadata.json"));
}

// Root bones in a tree whose branches start 300 levels down: the deepest node
// above (or at) every joint of all the geometry's skins that names a node,
// where of nodes sharing an ID the later one counts. Nodes sharing a
// geometry share its root bone and material names.
TEST(SceneMetadataDocument, RootBonesOfDeepTreesAndSharedGeometries) {
    Scene scene;
    Material* material = new Material();
    material->SetName("cloth");
    material->SetUniqueID(1);
    scene.materials.Add(material);
    // root (ID 1, entity 0), a0 to a299 (IDs 100 to 399, entities 1 to 300),
    // below a299 b0 to b4 (IDs 500 to 504, entities 301 to 305) and c0 to c4
    // (IDs 600 to 604, entities 306 to 310).
    GraphNode* root = addRoot(scene, "root", 1);
    GraphNode* fork = root;
    for (int i = 0; i < 300; ++i) fork = addNode(fork, "a" + std::to_string(i), 100 + uint64_t(i));
    std::vector<GraphNode*> branches;
    for (uint64_t first : {500, 600}) {
        GraphNode* n = fork;
        for (uint64_t k = 0; k < 5; ++k) branches.push_back(n = addNode(n, "branch", first + k));
    }
    const struct {
        std::vector<std::vector<uint64_t>> skins;  // one mesh per skin
        int rootBone;                              // -1: none
    } cases[] = {
        {{{504, 604}}, 300}, {{{504}, {502}}, 303}, {{{110}, {999, 604}}, 11},
        {{{604}}, 310},      {{{999}}, -1},         {{{777}}, 309},  // ID 777: b1, and c3 later in the tree
    };
    std::vector<int> entities;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<Mesh*> meshes;
        for (const std::vector<uint64_t>& joints : cases[i].skins) {
            Mesh* mesh = newMesh(rowVertices(3));
            mesh->skin = new Skin();
            mesh->skin->joints = joints;
            mesh->material = material;
            meshes.push_back(mesh);
        }
        Geometry* geometry = addGeometry(scene, "g" + std::to_string(i), 10 + i, meshes);
        // Three nodes hold each geometry: entities 311 + 3i to 313 + 3i.
        for (int copy = 0; copy < 3; ++copy) addNode(root, "user", 1000 + 10 * i + uint64_t(copy))->geometry = geometry;
    }
    branches[1]->SetUniqueID(777);  // b1, entity 302
    branches[8]->SetUniqueID(777);  // c3, entity 309
    WriteOptions options;
    options.sceneMetadata = true;
    const std::string written = WriteDocument(
        "scene_metadata_deep", [&](const std::string& path) { return SceneWriteServerJSON(path, &scene, options); });
    Jzon::Parser parser;
    const Jzon::Node entitiesNode = parser.parseString(written).get("scene").get("entities");
    for (size_t i = 0; i < std::size(cases); ++i) {
        for (int copy = 0; copy < 3; ++copy) {
            const int entity = 311 + 3 * int(i) + copy;
            SCOPED_TRACE(entity);
            const Jzon::Node render = entitiesNode.get(std::to_string(entity)).get("components").get("render");
            ASSERT_EQ(render.get("id").toInt(-1), int(i));
            EXPECT_EQ(render.get("materials").getCount(), cases[i].skins.size());
            EXPECT_EQ(render.has("rootBone") ? render.get("rootBone").toInt(-2) : -1, cases[i].rootBone);
        }
    }
}
