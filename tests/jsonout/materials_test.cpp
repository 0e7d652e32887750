// The materials document, compared byte for byte.
#include <gtest/gtest.h>

#include "json_scenes.h"
#include "writers/json/JsonDocuments.h"

using namespace jsontest;
using namespace scenetest;

namespace {

// The modes come in as plain ints and are cast, so a test can pass a number whether or not an
// enumerator has it, such as the 9 given for "dir". The scene's dictionary and the caller share
// the one object.
Texture* AddTexture(Scene& scene, const std::string& name, uint64_t id, const std::string& fileName, int addressU,
                    int addressV, int minFilter, int magFilter) {
    Texture* texture = new Texture();
    texture->SetName(name);
    texture->SetUniqueID(id);
    texture->fileName = fileName;
    texture->addressU = static_cast<AddressMode>(addressU);
    texture->addressV = static_cast<AddressMode>(addressV);
    texture->minFilter = static_cast<FilterMode>(minFilter);
    texture->magFilter = static_cast<FilterMode>(magFilter);
    scene.textures.Add(texture);
    return texture;
}

// The scene stores the pointer, so fields that a test sets on the returned material after this
// call still reach the document.
Material* AddMaterial(Scene& scene, const std::string& name, uint64_t id) {
    Material* material = new Material();
    material->SetName(name);
    material->SetUniqueID(id);
    scene.materials.Add(material);
    return material;
}

std::string WriteMaterials(const std::string& test, const Scene& scene, bool pretty) {
    return WriteDocument(test, [&](const std::string& path) { return MaterialsWriteJSON(path, &scene, pretty); });
}

}  // namespace

// Texture names, address and filter modes; every parameter record of a
// default material; map slots with and without transforms; textures and
// materials outside the dictionaries; one mapping per mesh instance.
TEST(MaterialsDocument, TexturesMaterialsMapsAndMappings) {
    Scene scene;
    // The IDs 7, 3 and 5 do not rise in the order of adding, so output sorted by ID would differ
    // from output in dictionary order.
    Texture* wood = AddTexture(scene, "wood", 7, "textures/wood.png", 1, 2, 7, 1);
    // The backslashes in the name and in the path both need escaping in JSON.
    Texture* back = AddTexture(scene, "back\\slash", 3, "C:\\tex\\wood.png", 3, 0, 5, 3);
    // The path ends in a slash, so nothing follows its last separator.
    Texture* dir = AddTexture(scene, "dir", 5, "dir/", 9, 0, 2, 4);
    Texture* loose = new Texture();  // reached through a material only
    loose->SetUniqueID(50);

    Material* plain = AddMaterial(scene, "plain", 1);
    Material* maps = AddMaterial(scene, "maps", 2);
    maps->shader = 1;
    maps->blendType = 1;
    maps->cull = 0;
    maps->shininess = 0.25f;
    maps->diffuseMap.texture = wood;
    maps->normalMap.texture = back;
    maps->normalMap.channel = "g";
    maps->normalMap.uv = 1;
    maps->normalMap.tiling = Vector2(2, 2);
    maps->normalMap.offset = Vector2(0.5f, 0);
    maps->normalMap.rotation = 0.5f;
    maps->lightMap.texture = dir;  // no transform records for light maps
    maps->lightMap.uv = 2;
    maps->lightMap.offset = Vector2(1, 1);
    maps->lightMap.tiling = Vector2(3, 3);
    maps->lightMap.rotation = 1;
    maps->aoMap.texture = loose;
    maps->opacityMap.channel = "r";  // no texture: nothing written
    maps->opacityMap.tiling = Vector2(2, 2);
    // A lookup by ID alone would take this material for "maps"; only comparing the objects
    // themselves tells them apart.
    Material* outside = new Material();
    outside->SetUniqueID(2);  // same ID as "maps" but not in the dictionary

    GraphNode* root = addRoot(scene);
    Mesh* withMaps = newMesh(rowVertices(1));
    withMaps->material = maps;
    // This mesh keeps no material at all, unlike the next one, whose material exists but is not in
    // the dictionary.
    Mesh* bare = newMesh(rowVertices(1));
    Mesh* foreign = newMesh(rowVertices(1));
    foreign->material = outside;
    Mesh* noVertices = newMesh(nullptr);
    noVertices->material = plain;
    Mesh* plainMesh = newMesh(rowVertices(1));
    plainMesh->material = plain;
    // The four meshes under "a" cover a listed material, none, an unlisted one, and a listed one
    // on a mesh without vertex data. The one under "b" shows the mappings carrying on at a second
    // node.
    addNode(root, "a", 1)->geometry = addGeometry(scene, "a", 1, {withMaps, bare, foreign, noVertices});
    addNode(root, "b", 2)->geometry = addGeometry(scene, "b", 2, {plainMesh});

    EXPECT_EQ(WriteMaterials("materials_compact", scene, false), Expected("materials_compact.json"));
}

TEST(MaterialsDocument, PrettyPrinted) {
    Scene scene;
    AddTexture(scene, "t", 1, "t.png", 0, 0, 1, 1);
    // The geometry hangs on the root itself, and its mesh has no material.
    addRoot(scene)->geometry = addGeometry(scene, "g", 1, {newMesh(rowVertices(1))});
    EXPECT_EQ(WriteMaterials("materials_pretty", scene, true), Expected("materials_pretty.json"));
}
