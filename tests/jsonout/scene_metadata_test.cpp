// The scene-metadata document, compared byte for byte.
#include <gtest/gtest.h>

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
    skinned->dracoData.emplace();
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
