// The scene-metadata document: render assets, material names and a flat
// table of entities, one per node.
#include <algorithm>
#include <string>
#include <utility>
#include <unordered_map>
#include <unordered_set>

#include "graph/Scene.h"
#include "graph/TreeAncestry.h"
#include "graphics/VertexAttribute.h"
#include "writers/json/JsonDocuments.h"
#include "writers/json/JsonWriterCommon.h"

namespace {

// Names of the vertex attributes, indexed by VertexAttribute.
const char* const kAttributeNames[] = {"POSITION",    "NORMAL",      "TANGENT",    "BINORMAL",   "COLOR",
                                       "BONEINDICES", "BONEWEIGHTS", "TEXCOORD_0", "TEXCOORD_1", "TEXCOORD_2",
                                       "TEXCOORD_3",  "TEXCOORD_4",  "TEXCOORD_5", "TEXCOORD_6", "TEXCOORD_7"};

// Each geometry of the tree once, in the order first met.
std::vector<Geometry*> GetGeoms(const std::vector<GraphNode*>& nodes) {
    std::vector<Geometry*> geometries;
    std::unordered_set<const Geometry*> seen;
    for (const GraphNode* node : nodes) {
        // insert reports true only for the first meeting, so a geometry shared by two nodes is
        // listed once. Its place in the result becomes the render index that the entities refer
        // to.
        if (node->geometry && seen.insert(node->geometry).second) {
            geometries.push_back(node->geometry);
        }
    }
    return geometries;
}

// Only these seven attributes can be set, though the name table has fifteen; a mesh with positions
// and normals alone gives two bits.
uint32_t AttributeMask(const VertexBufferData& v) {
    uint32_t mask = 0;
    mask |= v.positions.empty() ? 0 : Bit(VertexAttribute::Position);
    mask |= v.normals.empty() ? 0 : Bit(VertexAttribute::Normal);
    mask |= v.colors.empty() ? 0 : Bit(VertexAttribute::Color);
    mask |= v.blendIndices.empty() ? 0 : Bit(VertexAttribute::BlendIndices);
    mask |= v.blendWeights.empty() ? 0 : Bit(VertexAttribute::BlendWeights);
    mask |= v.texCoords[0].empty() ? 0 : Bit(VertexAttribute::TexCoord0);
    mask |= v.texCoords[1].empty() ? 0 : Bit(VertexAttribute::TexCoord1);
    return mask;
}

// Sums up the meshes that have vertex data. The skinned and draco flags and each attribute hold
// for the asset as soon as one mesh has them, while the counts add up over the meshes.
Jzon::Node RenderAssetJSON(const Geometry& geometry, int index) {
    int meshes = 0;
    bool skinned = false;
    bool draco = false;
    size_t vertices = 0;
    size_t triangles = 0;
    uint32_t mask = 0;
    for (const Mesh* mesh : geometry.meshes) {
        if (!HasVertexData(mesh)) {
            continue;
        }
        ++meshes;
        skinned = skinned || mesh->skin;
        draco = draco || mesh->dracoData != nullptr;
        vertices += VertexCount(*mesh->vertices);
        // Only meshes of type Triangles add to this sum; a strip counts among meshes and vertices
        // but adds 0 here.
        triangles += mesh->type == Triangles ? TriangleCount(*mesh) : 0;
        mask |= AttributeMask(*mesh->vertices);
    }
    Jzon::Node attributes = Jzon::object();
    // The bound is the length of kAttributeNames, whose order has to follow VertexAttribute. The 1
    // marks presence; it is no count.
    for (int k = 0; k < 15; ++k) {
        if (mask & Bit(static_cast<VertexAttribute>(k))) {
            attributes.add(kAttributeNames[k], 1);
        }
    }
    Jzon::Node asset = Jzon::object();
    asset.add("name", geometry.GetName());
    asset.add("index", index);
    asset.add("meshes", meshes);
    asset.add("skinned", skinned);
    asset.add("vertices", static_cast<int>(vertices));
    asset.add("triangles", static_cast<int>(triangles));
    asset.add("attributes", attributes);
    asset.add("meshCompression", draco ? "draco" : "");
    return asset;
}

// The deepest node that is an ancestor-or-self of every joint of the
// geometry's skins that names a node; -1 when none does.
int RootBone(const Geometry& geometry, const NodeList& list, const TreeAncestry& tree) {
    std::vector<const Skin*> skins;
    std::unordered_set<const Skin*> seen;
    for (const Mesh* mesh : geometry.meshes) {
        if (HasVertexData(mesh) && mesh->skin && seen.insert(mesh->skin).second) {
            skins.push_back(mesh->skin);
        }
    }
    int common = -1;
    bool found = false;
    for (const Skin* skin : skins) {
        for (uint64_t joint : skin->joints) {
            auto entry = list.indexById.find(joint);
            if (entry == list.indexById.end()) {
                continue;
            }
            // Folds the joints into one index: with node 1 the parent of 2 and 3, joint 2 sets
            // common to 2 and joint 3 then moves it to 1. The first joint is told by found, so the
            // starting -1 is not handed to Common as a node index.
            common = found ? tree.Common(common, entry->second) : entry->second;
            found = true;
        }
    }
    return common;
}

// What the render components of a geometry's nodes hold besides its index.
struct RenderParts {
    Jzon::Node materials;
    int rootBone;
};

// Names follow the order of the meshes and are not made unique: two meshes with one material give
// its name twice, and a mesh without vertex data or material gives none.
RenderParts RenderPartsOf(const Geometry& geometry, const NodeList& list, const TreeAncestry& tree) {
    Jzon::Node materials = Jzon::array();
    for (const Mesh* mesh : geometry.meshes) {
        if (HasVertexData(mesh) && mesh->material) {
            materials.add(Jzon::Node(mesh->material->GetName()));
        }
    }
    return {materials, RootBone(geometry, list, tree)};
}

Jzon::Node RenderComponentJSON(int renderIndex, const RenderParts& parts) {
    Jzon::Node render = Jzon::object();
    render.add("id", renderIndex);
    render.add("materials", parts.materials);
    // 0 is a real index, the first node, so only a negative value leaves the key out.
    if (parts.rootBone >= 0) {
        render.add("rootBone", parts.rootBone);
    }
    return render;
}

void AddAsComponentJSON(Jzon::Node& entity, const Jzon::Node& component, const std::string& name) {
    Jzon::Node components = Jzon::object();
    components.add(name, component);
    entity.add("components", components);
}

// Entity i of the table.
Jzon::Node EntityJSON(const NodeList& list, size_t i, const std::vector<int>& children,
                      const std::unordered_map<const Geometry*, int>& renderIndex,
                      const std::vector<RenderParts>& renderParts) {
    const GraphNode& node = *list.nodes[i];
    Jzon::Node childArray = Jzon::array();
    for (int child : children) {
        childArray.add(Jzon::Node(child));
    }
    Jzon::Node entity = Jzon::object();
    entity.add("name", node.GetName());
    // Parent and children are numbers in the same table, equal to the entity keys; a negative
    // parent means that the node has none.
    entity.add("parent", list.parents[i]);
    add(entity, "position", node.position);
    add(entity, "rotation", node.rotation);
    add(entity, "scale", node.scale);
    entity.add("scaleCompensation", node.scaleCompensation);
    entity.add("children", childArray);
    // A camera wins over a light, a light over a geometry.
    Jzon::Node component = Jzon::object();
    if (node.camera) {
        AddCameraJSON(component, *node.camera, false);
        AddAsComponentJSON(entity, component, "camera");
    } else if (node.light) {
        AddLightJSON(component, *node.light, "type");
        AddAsComponentJSON(entity, component, "light");
    } else if (node.geometry) {
        // at cannot miss for a node of list: GetGeoms went through the same nodes to give the
        // geometries that fill the map. The index then picks the parts made in the same loop pass.
        const int render = renderIndex.at(node.geometry);
        AddAsComponentJSON(entity, RenderComponentJSON(render, renderParts[size_t(render)]), "render");
    }
    return entity;
}

}  // namespace

bool SceneWriteJSON(const std::string& path, const Scene* scene) {
    const NodeList list = BuildNodeArrayJSON(scene->root);
    const std::vector<Geometry*> geometries = GetGeoms(list.nodes);
    std::unordered_map<const Geometry*, int> renderIndex;
    Jzon::Node renders = Jzon::array();
    // A render component's materials and root bone depend on the geometry
    // alone: found once for all the nodes that use it.
    const TreeAncestry tree(list.parents);
    std::vector<RenderParts> renderParts;
    for (size_t i = 0; i < geometries.size(); ++i) {
        // The one i is used three times: as the number in the map, the place in renders and the
        // place in renderParts. Skipping a geometry in only one of them would attach the wrong
        // parts.
        renderIndex.emplace(geometries[i], static_cast<int>(i));
        renders.add(RenderAssetJSON(*geometries[i], static_cast<int>(i)));
        renderParts.push_back(RenderPartsOf(*geometries[i], list, tree));
    }
    // Every material of the dictionary, used or not.
    Jzon::Node materials = Jzon::array();
    for (const Material* material : scene->materials.items) {
        materials.add(Jzon::Node(material->GetName()));
    }
    Jzon::Node assets = Jzon::object();
    assets.add("renders", renders);
    assets.add("materials", materials);

    std::vector<std::vector<int>> children(list.nodes.size());
    // Turns the parent list round in one pass instead of searching it for each node. Parents -1,
    // 0, 0, 1 give node 0 the children 1 and 2 and node 1 the child 3, in rising order.
    for (size_t i = 0; i < list.nodes.size(); ++i) {
        if (list.parents[i] >= 0) {
            children[list.parents[i]].push_back(static_cast<int>(i));
        }
    }
    // The entities, keyed by index, are made one at a time while the file
    // is written: a large scene is never held whole as a document.
    const Jzon::Writer::StreamedArray entities = Jzon::streamedObject(list.nodes.size(), [&](size_t i) {
        // The key is the index in decimal, so the entity that others call 12 is found under "12".
        // The callback refers to list, children, renderIndex and renderParts, which must stay
        // alive and unchanged until the write ends.
        return std::make_pair(std::to_string(i), EntityJSON(list, i, children[i], renderIndex, renderParts));
    });

    Jzon::Node sceneObject = Jzon::object();
    sceneObject.add("version", 1);
    sceneObject.add("assets", assets);
    sceneObject.add("entities", entities.array);
    Jzon::Node document = Jzon::object();
    document.add("scene", sceneObject);
    // entities is passed besides its array node, since the callback in it supplies the elements.
    // The layout is always pretty, as this writer takes no such option.
    return WriteDocumentJSON(path, document, true, {entities});
}
