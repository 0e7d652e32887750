#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "graph/Scene.h"
#include "graphics/Camera.h"
#include "graphics/Light.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "readers/gltf/GltfAccessor.h"
#include "readers/gltf/GltfConvert.h"

namespace {

const double kRadToDeg = 57.29577951308232;
const float kMorphThreshold = 1.1920929e-7f;

// Objects made once per glTF index and shared by the nodes that name them.
// Those not kept (no node ends up using them) are freed with the lists.
template <typename T>
struct SharedObjects {
    std::vector<T*> items;
    std::unordered_set<T*> kept;

    ~SharedObjects() {
        for (T* item : items) {
            if (!kept.count(item)) delete item;
        }
    }

    void add(T* item) { items.push_back(item); }

    // The object at index, or null for -1 (the document is checked: every
    // other index names an element).
    T* get(int index) const { return index >= 0 ? items[size_t(index)] : nullptr; }

    T* use(int index) {
        T* item = get(index);
        if (item) kept.insert(item);
        return item;
    }
};

}  // namespace

void WidenColorsToRGBA(std::vector<float>& colors, int components) {
    if (components == 4) return;
    if (components != 3) {
        colors.clear();
        return;
    }
    const size_t vertices = colors.size() / 3;
    std::vector<float> rgba(vertices * 4);
    for (size_t v = 0; v < vertices; ++v) {
        rgba[v * 4 + 0] = colors[v * 3 + 0];
        rgba[v * 4 + 1] = colors[v * 3 + 1];
        rgba[v * 4 + 2] = colors[v * 3 + 2];
        rgba[v * 4 + 3] = 1.0f;
    }
    colors.swap(rgba);
}

namespace {

// Every non-empty array must hold one group per position; an array that does
// not is dropped.
void CheckVertexArrays(VertexBufferData& v) {
    if (v.positions.size() % 3 != 0) v.positions.clear();
    const size_t count = v.positions.size() / 3;
    auto check = [count](auto& array, size_t perVertex) {
        if (array.size() != count * perVertex) array.clear();
    };
    check(v.normals, 3);
    check(v.colors, 4);
    check(v.blendIndices, 4);
    check(v.blendWeights, 4);
    for (auto& set : v.texCoords) check(set, 2);
}

// The index list is dropped when an index names no vertex.
void CheckIndices(Mesh& mesh) {
    const size_t count = mesh.vertices ? mesh.vertices->positions.size() / 3 : 0;
    if (mesh.indices) {
        for (uint32_t index : *mesh.indices) {
            if (index >= count) {
                delete mesh.indices;
                mesh.indices = nullptr;
                break;
            }
        }
    }
}

// The index list of the primitive, or 0 to n - 1 when it has none.
std::vector<uint32_t> ExplicitIndices(const Mesh& mesh) {
    if (mesh.indices) return *mesh.indices;
    size_t count = mesh.vertices ? mesh.vertices->positions.size() / 3 : 0;
    std::vector<uint32_t> indices(count);
    for (size_t i = 0; i < count; ++i) indices[i] = uint32_t(i);
    return indices;
}

// Triangle fans become triangle lists and line loops closed line strips.
void ConvertPrimitiveMode(Mesh& mesh, gltf::MeshPrimitiveMode mode, bool decodedByDraco) {
    static const int32_t types[] = {Points, Lines, LineStrip, LineStrip, Triangles, TriangleStrip, Triangles};
    if (unsigned(mode) > 6u) return;
    mesh.type = types[mode];
    if (decodedByDraco || (mode != gltf::TRIANGLE_FAN && mode != gltf::LINE_LOOP)) return;
    std::vector<uint32_t> in = ExplicitIndices(mesh);
    auto* out = new std::vector<uint32_t>();
    if (mode == gltf::TRIANGLE_FAN) {
        if (in.size() >= 3) {
            out->reserve((in.size() - 2) * 3);
            for (size_t k = 1; k + 1 < in.size(); ++k) {
                out->push_back(in[0]);
                out->push_back(in[k]);
                out->push_back(in[k + 1]);
            }
        }
    } else {
        *out = in;
        if (!in.empty()) out->push_back(in[0]);
    }
    delete mesh.indices;
    mesh.indices = out;
}

MorphTarget* MakeMorphTarget(const std::vector<float>& positions, const std::vector<float>& normals, size_t vertexCount,
                             const std::string& name) {
    auto* target = new MorphTarget();
    target->name = name;
    if (positions.empty() || positions.size() != vertexCount * 3) {
        // A target whose deltas cannot be used keeps its place, moving nothing.
        target->deltaPositions = new float[0];
        target->deltaNormals = new float[0];
        target->Compress(kMorphThreshold);
        target->vertexCount = uint32_t(vertexCount);
        return target;
    }
    target->count = uint32_t(vertexCount);
    target->deltaPositions = new float[vertexCount * 3];
    target->deltaNormals = new float[vertexCount * 3];
    std::copy(positions.begin(), positions.end(), target->deltaPositions);
    if (normals.size() == positions.size())
        std::copy(normals.begin(), normals.end(), target->deltaNormals);
    else
        std::fill(target->deltaNormals, target->deltaNormals + vertexCount * 3, 0.0f);
    target->Compress(kMorphThreshold);
    return target;
}

// The attributes that become vertex arrays, in the order of their key.
const char* const kVertexAttributes[] = {"POSITION",   "NORMAL",     "COLOR_0",    "JOINTS_0",   "WEIGHTS_0",
                                         "TEXCOORD_0", "TEXCOORD_1", "TEXCOORD_2", "TEXCOORD_3", "TEXCOORD_4",
                                         "TEXCOORD_5", "TEXCOORD_6", "TEXCOORD_7"};

VertexBufferData* ReadVertexArrays(const gltf::AttributeMap& a, GltfLoadState& state) {
    auto* v = new VertexBufferData();
    v->positions = ExtractAccessorData<float>("POSITION", a, state);
    v->normals = ExtractAccessorData<float>("NORMAL", a, state);
    v->colors = ExtractAccessorData<float>("COLOR_0", a, state);
    if (const gltf::Accessor* c = FindAccessor(AttributeIndex("COLOR_0", a), state))
        WidenColorsToRGBA(v->colors, gltf::ElementSize(c->type));
    v->blendIndices = ExtractAccessorData<uint16_t>("JOINTS_0", a, state);
    v->blendWeights = ExtractAccessorData<float>("WEIGHTS_0", a, state);
    for (int k = 0; k < 8; ++k) v->texCoords[k] = ExtractAccessorData<float>(kVertexAttributes[5 + k], a, state);
    CheckVertexArrays(*v);
    return v;
}

// The vertex arrays of a primitive's attributes: read once per load for each
// set of accessors, and shared by every primitive that names the same set.
VertexBufferData* VertexArraysOf(const gltf::AttributeMap& attributes, GltfLoadState& state) {
    std::vector<int> key;
    bool any = false;
    for (const char* name : kVertexAttributes) {
        key.push_back(AttributeIndex(name, attributes));
        any = any || key.back() != -1;
    }
    if (!any)  // nothing to read, nothing to share
        return ReadVertexArrays(attributes, state);
    VertexBufferData*& shared = state.vertexBuffers[key];
    if (!shared) return shared = ReadVertexArrays(attributes, state);
    // Arrays without vertices are all empty; such meshes keep one each, as
    // they have nothing to share.
    return shared->positions.empty() ? new VertexBufferData() : shared;
}

Morph* ReadMorph(const gltf::MeshPrimitive& primitive, const std::vector<std::string>* names, size_t vertexCount,
                 GltfLoadState& state) {
    auto* morph = new Morph();
    for (size_t t = 0; t < primitive.targets.size(); ++t) {
        std::vector<float> positions = ExtractAccessorData<float>("POSITION", primitive.targets[t], state);
        std::vector<float> normals = ExtractAccessorData<float>("NORMAL", primitive.targets[t], state);
        std::string name = (names && names->size() > t) ? (*names)[t] : std::string();
        morph->targets.push_back(MakeMorphTarget(positions, normals, vertexCount, name));
        // The sparse form: an index, a position and a normal delta per entry.
        ChargeExtraction(int64_t(morph->targets.back()->count) * 28, state);
    }
    return morph;
}

// The morph targets of a primitive: shared by the primitives of one mesh
// that share their vertex arrays and name the same target accessors.
Morph* MorphOf(const Mesh& mesh, const gltf::MeshPrimitive& primitive, int meshIndex, bool draco,
               GltfLoadState& state) {
    const gltf::Mesh& src = state.data->gltf.meshes[size_t(meshIndex)];
    const std::vector<std::string>* names = src.extras ? &src.extras->targetNames : nullptr;
    const size_t vertexCount = mesh.vertices ? mesh.vertices->positions.size() / 3 : 0;
    if (draco || !mesh.vertices) return ReadMorph(primitive, names, vertexCount, state);
    std::vector<int> key{meshIndex};
    for (const gltf::AttributeMap& target : primitive.targets) {
        key.push_back(AttributeIndex("POSITION", target));
        key.push_back(AttributeIndex("NORMAL", target));
    }
    Morph*& shared = state.morphs[{mesh.vertices, key}];
    if (!shared) shared = ReadMorph(primitive, names, vertexCount, state);
    return shared;
}

Geometry* ConvertGeometry(int index, GltfLoadState& state) {
    auto* dictionary = ObjectDictionary<Geometry*>::m_instance;
    if (Geometry* found = dictionary->Find(uint64_t(index))) return found;

    const gltf::Gltf& g = state.data->gltf;
    const gltf::Mesh& src = g.meshes[size_t(index)];
    auto* geometry = new Geometry();
    geometry->SetName(src.name.empty() ? "mesh_" + std::to_string(index) : src.name);
    geometry->SetUniqueID(uint64_t(index));

    for (const gltf::MeshPrimitive& primitive : src.primitives) {
        auto* mesh = new Mesh();
        const bool draco = GetDracoMesh(mesh, primitive, state);
        if (draco) {
            if (mesh->vertices) CheckVertexArrays(*mesh->vertices);
        } else {
            if (!primitive.attributes.empty()) mesh->vertices = VertexArraysOf(primitive.attributes, state);
            if (primitive.indices >= 0)
                mesh->indices = new std::vector<uint32_t>(
                    ExtractAccessorData<uint32_t>(g.accessors[size_t(primitive.indices)], state));
        }
        CheckIndices(*mesh);

        if (primitive.material >= 0) mesh->material = ConvertMaterial(primitive.material, state);
        ConvertPrimitiveMode(*mesh, primitive.mode, draco);

        if (!primitive.targets.empty()) mesh->morph = MorphOf(*mesh, primitive, index, draco, state);
        geometry->meshes.push_back(mesh);
    }
    dictionary->Add(geometry);
    return geometry;
}

void ConvertSkins(SharedObjects<Skin>& skins, GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    for (const gltf::Skin& src : g.skins) {
        auto* skin = new Skin();
        std::vector<float> floats;
        if (src.inverseBindMatrices >= 0)
            floats = ExtractAccessorData<float>(g.accessors[size_t(src.inverseBindMatrices)], state);
        for (size_t k = 0; k + 16 <= floats.size(); k += 16) skin->inverseBindMatrices.emplace_back(&floats[k]);
        // Joints without an inverse bind matrix get the identity.
        while (skin->inverseBindMatrices.size() < src.joints.size()) skin->inverseBindMatrices.emplace_back();
        for (int joint : src.joints) skin->joints.push_back(uint64_t(joint));
        skins.add(skin);
    }
}

Camera* ConvertCamera(int index, GltfLoadState& state) {
    const gltf::Camera& src = state.data->gltf.cameras[size_t(index)];
    auto* camera = new Camera();
    camera->projection = 0;
    camera->nearClip = 0.1f;
    camera->farClip = 1000.0f;
    camera->fov = 45.0f;
    camera->orthoHeight = 4.0f;
    camera->clearColor = Vector4(0.0f, 0.0f, 0.0f, 1.0f);
    camera->SetName(src.name);
    camera->SetUniqueID(uint64_t(index));
    if (src.type == gltf::PERSPECTIVE && src.perspective) {
        camera->projection = 0;
        camera->nearClip = src.perspective->znear;
        camera->farClip = src.perspective->zfar;
        camera->fov = float(double(src.perspective->yfov) * kRadToDeg);
    } else if (src.type == gltf::ORTHOGRAPHIC && src.orthographic) {
        camera->projection = 1;
        camera->nearClip = src.orthographic->znear;
        camera->farClip = src.orthographic->zfar;
        camera->orthoHeight = src.orthographic->ymag * 0.5f;
    }
    return camera;
}

Light* ConvertLight(const gltf::Light& src) {
    auto* light = new Light();
    light->enabled = true;
    light->castShadows = false;
    light->falloffMode = 1;
    light->type = src.type == gltf::DIRECTIONAL ? 0 : src.type == gltf::POINT ? 1 : 2;
    light->color =
        src.color.size() == 3 ? Vector3(src.color[0], src.color[1], src.color[2]) : Vector3(0.8f, 0.8f, 0.8f);
    light->intensity = std::min(std::max(src.intensity, 0.0f), 1.0f);
    light->range = src.range;
    if (src.spot) {
        light->innerConeAngle = src.spot->innerConeAngle;
        light->outerConeAngle = src.spot->outerConeAngle;
    } else {
        light->innerConeAngle = 0.0f;
        light->outerConeAngle = 0.7853982f;
    }
    return light;
}

GraphNode* ConvertNode(int index, SharedObjects<Skin>& skins, SharedObjects<Camera>& cameras,
                       SharedObjects<Light>& lights, GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    const gltf::Node& src = g.nodes[size_t(index)];
    auto* node = new GraphNode();
    node->SetName(src.name.empty() ? "node_" + std::to_string(index) : src.name);
    node->SetUniqueID(uint64_t(index));

    if (src.matrix.size() == 16) {
        UnMatrix u = Matrix(src.matrix.data()).unmatrix();
        node->position = Vector3(u[U_TRANSX], u[U_TRANSY], u[U_TRANSZ]);
        node->rotation =
            Vector3(float(u[U_ROTATEX] * kRadToDeg), float(u[U_ROTATEY] * kRadToDeg), float(u[U_ROTATEZ] * kRadToDeg));
        node->scale = Vector3(u[U_SCALEX], u[U_SCALEY], u[U_SCALEZ]);
    } else {
        if (src.translation.size() == 3) node->position = Vector3(src.translation.data());
        if (src.rotation.size() == 4) {
            const auto& r = src.rotation;
            QuaternionToEuler(node->rotation, Quaternion(r[0], r[1], r[2], r[3]));
        }
        if (src.scale.size() == 3) node->scale = Vector3(src.scale.data());
    }

    if (src.mesh >= 0) node->geometry = ConvertGeometry(src.mesh, state);
    node->camera = cameras.use(src.camera);
    if (src.extensions && src.extensions->KHR_lights_punctual)
        node->light = lights.use(src.extensions->KHR_lights_punctual->light);

    if (node->geometry) {
        if (Skin* skin = skins.get(src.skin)) {
            for (Mesh* mesh : node->geometry->meshes) mesh->skin = skin;
        }
    }
    return node;
}

std::vector<GraphNode*> ConvertNodes(SharedObjects<Skin>& skins, SharedObjects<Camera>& cameras,
                                     SharedObjects<Light>& lights, GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    const size_t count = g.nodes.size();
    std::vector<GraphNode*> nodes(count);
    for (size_t i = 0; i < count; ++i) nodes[i] = ConvertNode(int(i), skins, cameras, lights, state);
    // The checked "children" lists form a forest.
    for (size_t j = 0; j < count; ++j) {
        for (int c : g.nodes[j].children) nodes[j]->AddChild(nodes[size_t(c)]);
    }
    return nodes;
}

}  // namespace

Scene* ConvertScene(GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    std::unique_ptr<Scene> scene(new Scene());

    SharedObjects<Skin> skins;
    SharedObjects<Camera> cameras;
    SharedObjects<Light> lights;
    ConvertSkins(skins, state);
    for (size_t i = 0; i < g.cameras.size(); ++i) cameras.add(ConvertCamera(int(i), state));
    if (g.extensions && g.extensions->KHR_lights_punctual) {
        for (const gltf::Light& light : g.extensions->KHR_lights_punctual->lights) lights.add(ConvertLight(light));
    }
    std::vector<GraphNode*> nodes = ConvertNodes(skins, cameras, lights, state);
    // A geometry shared by several skinned nodes keeps the skin of the last.
    for (Geometry* geometry : scene->geometries.items) {
        for (Mesh* mesh : geometry->meshes) {
            if (mesh->skin) skins.kept.insert(mesh->skin);
        }
    }

    std::vector<GraphNode*> roots;
    for (GraphNode* node : nodes) {
        if (!node->parent) roots.push_back(node);
    }
    if (roots.size() == 1) {
        scene->root = roots[0];
    } else if (roots.size() > 1) {
        scene->root = new GraphNode();
        scene->root->SetName("SceneRoot");
        for (GraphNode* root : roots) scene->root->AddChild(root);
    }

    ConvertAnimations(*scene, state);
    if (state.overBudget) {
        std::cerr << "error: the data of this glTF input expands past " << ExtractionLimit(*state.data)
                  << " bytes, the limit for an input of " << state.data->fileSize << " bytes; the file is refused"
                  << std::endl;
        return nullptr;
    }
    return scene.release();
}

Scene* ConvertScene(const GltfData& data, const ReadOptions& options) {
    GltfLoadState state;
    state.data = &data;
    state.options = &options;
    return ConvertScene(state);
}
