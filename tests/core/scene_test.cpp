// Scene deletion frees everything it reaches exactly once; run under the
// sanitizer build, a leak or a double free fails these tests.
#include <gtest/gtest.h>

#include "graph/Scene.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"

namespace {

Mesh* makeMesh(Material* material, Skin* skin) {
    Mesh* mesh = new Mesh;
    mesh->material = material;
    mesh->skin = skin;
    mesh->indices = new std::vector<uint32_t>{0, 1, 2};
    mesh->vertices = new VertexBufferData;
    mesh->vertices->positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    return mesh;
}

MorphTarget* makeTarget() {
    MorphTarget* t = new MorphTarget;
    t->count = 3;
    t->deltaPositions = new float[9]{0, 0, 1, 0, 0, 0, 0, 0, 0};
    t->deltaNormals = new float[9]{};
    t->Compress(1e-6f);
    return t;
}

}  // namespace

TEST(Scene, DeletionFreesSharedAndRefusedObjectsOnce) {
    Scene* scene = new Scene;

    Texture* texture = new Texture;
    texture->SetUniqueID(1);
    scene->textures.Add(texture);
    Material* material = new Material;
    material->diffuseMap.texture = texture;
    material->normalMap.texture = texture;
    scene->materials.Add(material);
    // A material in no dictionary, reached only through a mesh, with a texture
    // in no dictionary.
    Material* looseMaterial = new Material;
    looseMaterial->aoMap.texture = new Texture;

    Skin* sharedSkin = new Skin;
    sharedSkin->joints = {3, 4};
    sharedSkin->inverseBindMatrices.resize(2);
    Mesh* a = makeMesh(material, sharedSkin);
    Mesh* b = makeMesh(looseMaterial, sharedSkin);
    b->morph = new Morph;
    b->morph->targets = {makeTarget(), makeTarget()};
    auto draco = std::make_shared<DracoData>();
    draco->bytes.assign(16, 0);
    b->dracoData = draco;

    Geometry* shared = new Geometry;
    shared->SetUniqueID(7);
    shared->meshes = {a, b};
    scene->geometries.Add(shared);
    // A second geometry holding the same mesh, and one the dictionary refuses
    // (same ID) that hangs under a node.
    Geometry* other = new Geometry;
    other->SetUniqueID(8);
    other->meshes = {b};
    scene->geometries.Add(other);
    Geometry* refused = new Geometry;
    refused->SetUniqueID(7);
    refused->meshes = {makeMesh(nullptr, nullptr)};
    testing::internal::CaptureStdout();
    scene->geometries.Add(refused);
    EXPECT_NE(testing::internal::GetCapturedStdout(), "");
    // A geometry in the dictionary that no node uses.
    Geometry* unused = new Geometry;
    unused->SetUniqueID(9);
    unused->meshes = {makeMesh(material, nullptr)};
    scene->geometries.Add(unused);

    Camera* camera = new Camera;
    Light* light = new Light;
    scene->root = new GraphNode;
    GraphNode* n1 = new GraphNode;
    GraphNode* n2 = new GraphNode;
    GraphNode* n3 = new GraphNode;
    scene->root->AddChild(n1);
    scene->root->AddChild(n2);
    n1->AddChild(n3);
    n2->AddChild(n3);  // one node under two parents
    n1->geometry = shared;
    n2->geometry = shared;
    n3->geometry = refused;
    n1->camera = camera;
    n2->camera = camera;
    n3->light = light;

    Animation* take = new Animation;
    take->name = "walk";
    take->nodeAnimations.resize(2);
    take->nodeAnimations[0].weights.Edit().values = {{0.5f, 1.0f}};
    scene->animations.AddAnimation(take);

    delete scene;
}

TEST(Scene, EmptySceneAndSceneWithoutRootDeleteCleanly) {
    delete new Scene;
    Scene* scene = new Scene;
    Geometry* g = new Geometry;
    g->meshes = {makeMesh(nullptr, nullptr), nullptr};
    scene->geometries.Add(g);
    delete scene;
}

TEST(Scene, DeepTreeIsDeletedWithoutRecursion) {
    Scene* scene = new Scene;
    scene->root = new GraphNode;
    GraphNode* node = scene->root;
    for (int i = 0; i < 200000; ++i) {
        GraphNode* child = new GraphNode;
        node->AddChild(child);
        node = child;
    }
    delete scene;

    GraphNode* chain = new GraphNode;
    node = chain;
    for (int i = 0; i < 200000; ++i) {
        GraphNode* child = new GraphNode;
        node->AddChild(child);
        node = child;
    }
    delete chain;
}

TEST(GraphNode, NewNodeDefaults) {
    GraphNode node;
    EXPECT_EQ(node.scale, Vector3(1, 1, 1));
    EXPECT_EQ(node.position, Vector3());
    EXPECT_EQ(node.rotation, Vector3());
    EXPECT_TRUE(node.GetObjectToParent().isIdentity());
    EXPECT_TRUE(node.GetObjectToWorld().isIdentity());
    EXPECT_EQ(node.GetParent(), nullptr);
    EXPECT_EQ(node.GetChildCount(), 0);
    EXPECT_FALSE(node.isSkeletonRoot);
    EXPECT_FALSE(node.scaleCompensation);
    EXPECT_EQ(node.GetUniqueID(), 0u);
    EXPECT_EQ(node.GetName(), "");
}

TEST(GraphNode, RemoveChildKeepsOrderAndDeletesSubtreeOnly) {
    GraphNode root;
    GraphNode* first = new GraphNode;
    GraphNode* middle = new GraphNode;
    GraphNode* third = new GraphNode;
    root.AddChild(first);
    root.AddChild(middle);
    root.AddChild(third);
    EXPECT_EQ(middle->GetParent(), &root);

    // The removed subtree refers to objects it does not own.
    Geometry geometry;
    Camera camera;
    Light light;
    GraphNode* grandChild = new GraphNode;
    middle->AddChild(grandChild);
    middle->geometry = &geometry;
    grandChild->camera = &camera;
    grandChild->light = &light;

    root.RemoveChild(middle);
    ASSERT_EQ(root.GetChildCount(), 2);
    EXPECT_EQ(root.GetChild(0), first);
    EXPECT_EQ(root.GetChild(1), third);

    GraphNode stranger;
    root.RemoveChild(&stranger);
    EXPECT_EQ(root.GetChildCount(), 2);

    // Still alive: the sanitizer build would flag a use after free.
    geometry.meshes.push_back(nullptr);
    camera.fov = 1.0f;
    light.range = 1.0f;
}

TEST(GraphNode, ChildAddedTwiceIsInBothListsWithLastParent) {
    GraphNode a;
    GraphNode b;
    GraphNode* child = new GraphNode;
    a.AddChild(child);
    b.AddChild(child);
    EXPECT_EQ(a.GetChildCount(), 1);
    EXPECT_EQ(b.GetChildCount(), 1);
    EXPECT_EQ(child->GetParent(), &b);
    a.children.clear();  // b owns it now
}

TEST(GraphNode, SyncHierarchyComposesLocalMatricesRowVectorOrder) {
    GraphNode root;
    GraphNode* child = new GraphNode;
    root.AddChild(child);
    root.SetObjectToParent(matrixTranslate(1, 0, 0));
    child->SetObjectToParent(matrixScale(2.0f));
    root.SyncHierarchy();
    // Child's local scale applies first, then the parent's translation.
    Vector3 p = child->GetObjectToWorld() * Vector3(1, 0, 0);
    EXPECT_EQ(p, Vector3(3, 0, 0));

    // A chain far deeper than the call stack allows for recursion; nodes
    // without a local matrix take their parent's world matrix.
    GraphNode chain;
    GraphNode* node = &chain;
    const int depth = 300000;
    for (int i = 1; i < depth; ++i) {
        GraphNode* next = new GraphNode;
        if (i % 2 == 0) next->SetObjectToParent(matrixTranslate(1, 0, 0));
        node->AddChild(next);
        node = next;
    }
    chain.SyncHierarchy();
    EXPECT_FLOAT_EQ(node->GetObjectToWorld()[12], float((depth - 1) / 2));
    EXPECT_TRUE(chain.GetChild(0)->GetObjectToWorld().isIdentity());
}
