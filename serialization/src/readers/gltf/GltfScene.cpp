#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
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

void WidenColorsToRGBA(std::vector<float>& colors, int components, const GltfLoadState& state) {
    if (components == 4) return;
    if (components != 3) {
        ReleaseExtracted(colors, state);
        return;
    }
    const size_t vertices = colors.size() / 3;
    if (!ChargeExtraction(int64_t(vertices) * 4 * int64_t(sizeof(float)), state)) return;
    std::vector<float> rgba(vertices * 4);
    for (size_t v = 0; v < vertices; ++v) {
        rgba[v * 4 + 0] = colors[v * 3 + 0];
        rgba[v * 4 + 1] = colors[v * 3 + 1];
        rgba[v * 4 + 2] = colors[v * 3 + 2];
        rgba[v * 4 + 3] = 1.0f;
    }
    ReleaseExtracted(colors, state);
    colors.swap(rgba);
}

std::vector<std::pair<std::string, std::string>> FurtherInfluenceSets(const gltf::AttributeMap& attributes) {
    std::vector<std::pair<std::string, std::string>> sets;
    for (int k = 1;; ++k) {
        std::string joints = "JOINTS_" + std::to_string(k), weights = "WEIGHTS_" + std::to_string(k);
        if (!attributes.count(joints) || !attributes.count(weights)) return sets;
        sets.emplace_back(std::move(joints), std::move(weights));
    }
}

void KeepFourLargestInfluences(VertexBufferData& vertices, const InfluenceSets& further) {
    const size_t count = vertices.positions.size() / 3;
    if (vertices.blendIndices.size() != count * 4 || vertices.blendWeights.size() != count * 4) return;
    std::vector<size_t> sets;
    for (size_t k = 0; k < further.joints.size() && k < further.weights.size(); ++k) {
        if (further.joints[k].size() == count * 4 && further.weights[k].size() == count * 4) sets.push_back(k);
    }
    if (sets.empty()) return;
    std::vector<std::pair<float, uint16_t>> influences;  // weight, joint
    auto add = [&influences](const uint16_t* joints, const float* weights) {
        for (int i = 0; i < 4; ++i) influences.emplace_back(weights[i] > 0.0f ? weights[i] : 0.0f, joints[i]);
    };
    for (size_t v = 0; v < count; ++v) {
        influences.clear();
        add(&vertices.blendIndices[v * 4], &vertices.blendWeights[v * 4]);
        for (size_t k : sets) add(&further.joints[k][v * 4], &further.weights[k][v * 4]);
        std::stable_sort(
            influences.begin(), influences.end(),
            [](const std::pair<float, uint16_t>& a, const std::pair<float, uint16_t>& b) { return a.first > b.first; });
        const float sum = influences[0].first + influences[1].first + influences[2].first + influences[3].first;
        const bool scale = sum > 0.0f && std::isfinite(sum);
        for (size_t i = 0; i < 4; ++i) {
            vertices.blendIndices[v * 4 + i] = influences[i].second;
            vertices.blendWeights[v * 4 + i] = scale ? influences[i].first / sum : influences[i].first;
        }
    }
}

void ReleaseInfluenceSets(InfluenceSets& sets, const GltfLoadState& state) {
    for (auto& joints : sets.joints) ReleaseExtracted(joints, state);
    for (auto& weights : sets.weights) ReleaseExtracted(weights, state);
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

// Leaves out the points, lines or triangles that name a vertex the mesh does
// not have (the mesh's type says which). A strip that loses some of them
// becomes a list of the others, in the strip's winding. Returns what was left
// out, for a warning, or nothing when every face was kept.
std::string LeaveOutFacesNamingMissingVertices(Mesh& mesh) {
    if (!mesh.indices) return {};
    const std::vector<uint32_t>& in = *mesh.indices;
    const size_t count = mesh.vertices ? mesh.vertices->positions.size() / 3 : 0;
    if (std::all_of(in.begin(), in.end(), [count](uint32_t index) { return index < count; })) return {};

    const bool strip = mesh.type == LineStrip || mesh.type == TriangleStrip;
    const size_t corners = mesh.type == Points ? 1 : (mesh.type == Lines || mesh.type == LineStrip) ? 2 : 3;
    const size_t step = strip ? 1 : corners;
    std::vector<uint32_t> out;
    out.reserve(in.size());
    size_t faces = 0, leftOut = 0;
    for (size_t first = 0; first < in.size() && (strip ? first + corners <= in.size() : true); first += step) {
        uint32_t face[3] = {0, 0, 0};
        const size_t n = std::min(corners, in.size() - first);  // the last group of a list may be short
        std::copy(in.begin() + first, in.begin() + first + n, face);
        if (strip && corners == 3 && first % 2 == 1) std::swap(face[0], face[1]);
        const bool degenerate = face[0] == face[1] || (corners == 3 && (face[1] == face[2] || face[0] == face[2]));
        if (strip && degenerate) continue;  // draws nothing: how strips restart
        ++faces;
        if (std::any_of(face, face + n, [count](uint32_t index) { return index >= count; })) {
            ++leftOut;
            continue;
        }
        out.insert(out.end(), face, face + n);
    }
    if (strip) mesh.type = corners == 2 ? Lines : Triangles;
    *mesh.indices = std::move(out);
    if (leftOut == 0) return {};  // the missing vertices were named by no face

    static const char* const kinds[] = {"points", "lines", "triangles"};
    return std::to_string(leftOut) + " of " + std::to_string(faces) + " " + kinds[corners - 1] +
           (leftOut == 1 ? " names" : " name") + " a missing vertex (there are " + std::to_string(count) + "); " +
           (leftOut == 1 ? "it is" : "they are") + " left out";
}

// The index list of the primitive, or 0 to n - 1 when it has none.
std::vector<uint32_t> ExplicitIndices(const Mesh& mesh) {
    if (mesh.indices) return *mesh.indices;
    size_t count = mesh.vertices ? mesh.vertices->positions.size() / 3 : 0;
    std::vector<uint32_t> indices(count);
    for (size_t i = 0; i < count; ++i) indices[i] = uint32_t(i);
    return indices;
}

// Triangle fans become triangle lists and line loops closed line strips
// (unless `keepIndices`: the list is already in its final form).
void ConvertPrimitiveMode(Mesh& mesh, gltf::MeshPrimitiveMode mode, bool keepIndices) {
    static const int32_t types[] = {Points, Lines, LineStrip, LineStrip, Triangles, TriangleStrip, Triangles};
    if (unsigned(mode) > 6u) return;
    mesh.type = types[mode];
    if (keepIndices || (mode != gltf::TRIANGLE_FAN && mode != gltf::LINE_LOOP)) return;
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

// Why one primitive lost data: the first extraction refused while reading it.
// Left out: a refusal for the input's limit (the whole file is refused with
// its own message), data in a buffer that is not read (one line names those
// buffers for the whole file), and data that an input without a binary chunk
// cannot hold.
struct PrimitiveReport {
    explicit PrimitiveReport(const GltfData& data) : chunkless(BinSize(data) == 0) {}

    const bool chunkless;
    std::string refusal;
    // The faces left out for naming a missing vertex, said on a line of its own.
    std::string facesLeftOut;

    void note(const std::string& text) {
        if (refusal.empty()) refusal = text;
    }

    template <typename Dst>
    std::vector<Dst> take(Extracted<Dst>&& extracted, const std::string& what) {
        const Refusal why = extracted.refusal;
        if (extracted.status == ExtractStatus::Refused && why != Refusal::OverBudget && why != Refusal::UnreadBuffer &&
            !(chunkless && why == Refusal::OutsideChunk))
            note(what + " not read: " + RefusalText(why));
        return std::move(extracted.values);
    }
};

VertexBufferData* ReadVertexArrays(const gltf::AttributeMap& a, GltfLoadState& state, PrimitiveReport& report) {
    auto* v = new VertexBufferData();
    v->positions = report.take(ExtractAttribute<float>("POSITION", a, state), "POSITION");
    v->normals = report.take(ExtractAttribute<float>("NORMAL", a, state), "NORMAL");
    v->colors = report.take(ExtractAttribute<float>("COLOR_0", a, state), "COLOR_0");
    if (const gltf::Accessor* c = FindAccessor(AttributeIndex("COLOR_0", a), state))
        WidenColorsToRGBA(v->colors, gltf::ElementSize(c->type), state);
    v->blendIndices = report.take(ExtractAttribute<uint16_t>("JOINTS_0", a, state), "JOINTS_0");
    v->blendWeights = report.take(ExtractAttribute<float>("WEIGHTS_0", a, state), "WEIGHTS_0");
    for (int k = 0; k < 8; ++k)
        v->texCoords[k] =
            report.take(ExtractAttribute<float>(kVertexAttributes[5 + k], a, state), kVertexAttributes[5 + k]);
    CheckVertexArrays(*v);
    InfluenceSets further;
    for (const auto& set : FurtherInfluenceSets(a)) {
        further.joints.push_back(report.take(ExtractAttribute<uint16_t>(set.first, a, state), set.first));
        further.weights.push_back(report.take(ExtractAttribute<float>(set.second, a, state), set.second));
    }
    KeepFourLargestInfluences(*v, further);
    ReleaseInfluenceSets(further, state);
    return v;
}

// The vertex arrays of a primitive's attributes: read once per load for each
// set of accessors, and shared by every primitive that names the same set.
VertexBufferData* VertexArraysOf(const gltf::AttributeMap& attributes, GltfLoadState& state, PrimitiveReport& report) {
    std::vector<int> key;
    bool any = false;
    for (const char* name : kVertexAttributes) {
        key.push_back(AttributeIndex(name, attributes));
        any = any || key.back() != -1;
    }
    for (const auto& set : FurtherInfluenceSets(attributes)) {
        key.push_back(AttributeIndex(set.first, attributes));
        key.push_back(AttributeIndex(set.second, attributes));
    }
    if (!any)  // nothing to read, nothing to share
        return ReadVertexArrays(attributes, state, report);
    VertexBufferData*& shared = state.vertexBuffers[key];
    if (!shared) return shared = ReadVertexArrays(attributes, state, report);
    // Arrays without vertices are all empty; such meshes keep one each, as
    // they have nothing to share.
    return shared->positions.empty() ? new VertexBufferData() : shared;
}

// The index list of a primitive read from its accessors, checked against its
// vertices and in the form its mode asks for: made once for each index
// accessor, vertex arrays and mode, and shared by the primitives that name
// the same. Also sets the mesh's type.
void IndexListOf(Mesh& mesh, const gltf::MeshPrimitive& primitive, GltfLoadState& state, PrimitiveReport& report) {
    const auto key = std::make_tuple(primitive.indices, mesh.vertices, int(primitive.mode));
    const auto found = state.indexLists.find(key);
    if (found != state.indexLists.end()) {
        mesh.indices = found->second.indices;
        mesh.type = found->second.type;
        report.facesLeftOut = found->second.facesLeftOut;
        return;
    }
    int64_t read = 0;
    if (primitive.indices >= 0) {
        mesh.indices =
            new std::vector<uint32_t>(report.take(ExtractAccessor<uint32_t>(primitive.indices, state), "indices"));
        read = int64_t(mesh.indices->size() * sizeof(uint32_t));
    }
    ConvertPrimitiveMode(mesh, primitive.mode, false);
    report.facesLeftOut = LeaveOutFacesNamingMissingVertices(mesh);
    // What the list holds now (nothing when it was dropped, more for a fan)
    // is what stays.
    const int64_t kept = mesh.indices ? int64_t(mesh.indices->size() * sizeof(uint32_t)) : 0;
    if (kept > read)
        ChargeExtraction(kept - read, state);
    else
        ReleaseExtraction(read - kept, state);
    state.indexLists.emplace(key, SharedIndexList{mesh.indices, mesh.type, report.facesLeftOut});
}

// What a morph target keeps besides its entries and its name: the target
// itself, its three arrays (a heap block each, even when empty) and its place
// in the list.
const int64_t kMorphTargetBytes = int64_t(sizeof(MorphTarget)) + 3 * 32 + int64_t(sizeof(MorphTarget*));

Morph* ReadMorph(const gltf::MeshPrimitive& primitive, const std::vector<std::string>& names,
                 const std::vector<float>& weights, size_t vertexCount, GltfLoadState& state, PrimitiveReport& report) {
    auto* morph = new Morph();
    for (size_t t = 0; t < primitive.targets.size(); ++t) {
        const std::string target = "target " + std::to_string(t) + " ";
        std::vector<float> positions =
            report.take(ExtractAttribute<float>("POSITION", primitive.targets[t], state), target + "POSITION");
        std::vector<float> normals =
            report.take(ExtractAttribute<float>("NORMAL", primitive.targets[t], state), target + "NORMAL");
        // The target is made dense from these, then compressed: the dense
        // copy counts while it lives, the deltas read until they are freed.
        const int64_t dense = int64_t(vertexCount) * 6 * int64_t(sizeof(float));
        if (!ChargeExtraction(dense, state)) break;  // the file is refused
        morph->targets.push_back(MakeMorphTarget(positions, normals, vertexCount, names[t]));
        morph->targets.back()->defaultWeight = weights[t];
        ReleaseExtraction(dense, state);
        ReleaseExtracted(positions, state);
        ReleaseExtracted(normals, state);
        // What stays: the target, its name, and an index, a position and a
        // normal delta per entry.
        ChargeExtraction(kMorphTargetBytes + int64_t(names[t].size()) + int64_t(morph->targets.back()->count) * 28,
                         state);
    }
    return morph;
}

// The morph targets of a primitive: shared by the primitives that share their
// vertex arrays and name the same target accessors under the same names and
// default weights. The mesh's "weights" are the targets' default weights
// when they hold one per target (else the defaults are 0).
Morph* MorphOf(const Mesh& mesh, const gltf::MeshPrimitive& primitive, int meshIndex, GltfLoadState& state,
               PrimitiveReport& report) {
    const gltf::Mesh& src = state.data->gltf.meshes[size_t(meshIndex)];
    std::vector<std::string> names(primitive.targets.size());
    if (src.extras) {
        const std::vector<std::string>& given = src.extras->targetNames;
        std::copy(given.begin(), given.begin() + std::ptrdiff_t(std::min(given.size(), names.size())), names.begin());
    }
    std::vector<float> weights(primitive.targets.size(), 0.0f);
    if (src.weights.size() == weights.size()) weights = src.weights;
    const size_t vertexCount = mesh.vertices ? mesh.vertices->positions.size() / 3 : 0;
    if (!mesh.vertices) return ReadMorph(primitive, names, weights, vertexCount, state, report);
    std::vector<int> accessors;
    for (const gltf::AttributeMap& target : primitive.targets) {
        accessors.push_back(AttributeIndex("POSITION", target));
        accessors.push_back(AttributeIndex("NORMAL", target));
    }
    auto key = std::make_tuple(mesh.vertices, std::move(accessors), std::move(names), std::move(weights));
    const auto found = state.morphs.find(key);
    if (found != state.morphs.end()) return found->second;
    Morph* morph = ReadMorph(primitive, std::get<2>(key), std::get<3>(key), vertexCount, state, report);
    state.morphs.emplace(std::move(key), morph);
    return morph;
}

// A Draco extension whose buffer view could not be used leaves the primitive
// to its accessors; when they hold no data either (the usual case: a
// compressed primitive's accessors have no buffer view), it stays empty.
bool AccessorsHoldData(const gltf::MeshPrimitive& primitive, const GltfLoadState& state) {
    const gltf::Accessor* position = FindAccessor(AttributeIndex("POSITION", primitive.attributes), state);
    return position && (position->bufferView >= 0 || position->sparse);
}

// The vertex arrays and index list of a primitive taken by the Draco path:
// decoded once for each stream and attribute map, and shared by the
// primitives that name the same. False when the primitive is read from its
// accessors instead.
bool DracoGeometryOf(Mesh& mesh, const gltf::MeshPrimitive& primitive, GltfLoadState& state, PrimitiveReport& report) {
    if (!primitive.extensions || !primitive.extensions->KHR_draco_mesh_compression) return false;
    const gltf::KHR_draco_mesh_compression& draco = *primitive.extensions->KHR_draco_mesh_compression;
    if (draco.bufferView < 0) {
        if (AccessorsHoldData(primitive, state)) return false;
        report.note(
            "Draco stream not decoded: no usable buffer view, and the accessors hold no data; the primitive "
            "is left empty");
        return true;
    }
    // The accessors declare what the stream's values are read as.
    std::vector<int> declared;
    for (const auto& entry : draco.attributes) {
        const gltf::Accessor* accessor = FindAccessor(AttributeIndex(entry.first, primitive.attributes), state);
        declared.push_back(accessor ? int(accessor->componentType) : -1);
        declared.push_back(accessor ? int(accessor->normalized) : -1);
        declared.push_back(accessor ? int(accessor->type) : -1);
    }
    auto key = std::make_tuple(draco.bufferView, draco.attributes, std::move(declared));
    auto found = state.dracoStreams.find(key);
    if (found == state.dracoStreams.end()) {
        Mesh decoded;
        const DracoResult result = DecodeDracoMesh(&decoded, primitive, state);
        if (decoded.vertices) CheckVertexArrays(*decoded.vertices);
        DecodedStream stream;
        stream.facesLeftOut = LeaveOutFacesNamingMissingVertices(decoded);  // decoded as triangles
        stream.vertices = decoded.vertices;
        stream.indices = decoded.indices;
        stream.points = result.vertices;
        if (result.status == ExtractStatus::Refused) stream.refusal = result.reason;
        stream.attributeRefusal = result.attributeRefusal;
        found = state.dracoStreams.emplace(std::move(key), std::move(stream)).first;
    }
    DecodedStream& stream = found->second;
    std::string refusal = stream.refusal;
    if (refusal.empty() && stream.indices)
        refusal = DracoDeclarationRefusal(primitive, stream.points, int64_t(stream.indices->size()), state);
    if (!refusal.empty()) {
        // Nothing of the stream is taken, and only why is said.
        if (!state.overBudget && !report.chunkless)
            report.note("Draco stream not decoded: " + refusal + "; the primitive is left empty");
        return true;
    }
    mesh.vertices = stream.vertices;
    mesh.indices = stream.indices;
    stream.taken = true;
    if (!stream.attributeRefusal.empty()) report.note(stream.attributeRefusal);
    report.facesLeftOut = stream.facesLeftOut;
    return true;
}

Geometry* ConvertGeometry(int index, GltfLoadState& state) {
    auto* dictionary = ObjectDictionary<Geometry*>::m_instance;
    if (Geometry* found = dictionary->Find(uint64_t(index))) return found;

    const gltf::Gltf& g = state.data->gltf;
    const gltf::Mesh& src = g.meshes[size_t(index)];
    auto* geometry = new Geometry();
    geometry->SetName(src.name.empty() ? "mesh_" + std::to_string(index) : src.name);
    geometry->SetUniqueID(uint64_t(index));

    for (size_t p = 0; p < src.primitives.size(); ++p) {
        const gltf::MeshPrimitive& primitive = src.primitives[p];
        auto* mesh = new Mesh();
        PrimitiveReport report(*state.data);
        auto warn = [&geometry, p](const std::string& text) {
            std::cerr << "warning: glTF mesh '" << geometry->GetName() << "' primitive " << p << ": " << text
                      << std::endl;
        };
        if (DracoGeometryOf(*mesh, primitive, state, report)) {
            ConvertPrimitiveMode(*mesh, primitive.mode, true);
        } else if (primitive.indices != -1 && !InRange(primitive.indices, g.accessors)) {
            // Drawn without its indices it would join unrelated vertices.
            warn("its indices name no accessor (" + std::to_string(primitive.indices) + "); the primitive is left out");
            delete mesh;
            continue;
        } else {
            if (!primitive.attributes.empty()) mesh->vertices = VertexArraysOf(primitive.attributes, state, report);
            IndexListOf(*mesh, primitive, state, report);
        }

        if (primitive.material >= 0) mesh->material = ConvertMaterial(primitive.material, state);

        if (!primitive.targets.empty()) {
            mesh->morph = MorphOf(*mesh, primitive, index, state, report);
            if (!src.weights.empty() && src.weights.size() != primitive.targets.size()) {
                warn("the mesh's \"weights\" hold " + std::to_string(src.weights.size()) + " values for " +
                     std::to_string(primitive.targets.size()) + " morph targets; they are ignored");
            }
        }
        if (!report.refusal.empty()) warn(report.refusal);
        if (!report.facesLeftOut.empty()) warn(report.facesLeftOut);
        geometry->meshes.push_back(mesh);
    }
    dictionary->Add(geometry);
    return geometry;
}

void ConvertSkins(SharedObjects<Skin>& skins, GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    for (size_t s = 0; s < g.skins.size(); ++s) {
        const gltf::Skin& src = g.skins[s];
        auto* skin = new Skin();
        const std::vector<float> floats = ExtractAccessor<float>(src.inverseBindMatrices, state).values;
        for (size_t k = 0; k + 16 <= floats.size(); k += 16) skin->inverseBindMatrices.emplace_back(&floats[k]);
        // Joints without an inverse bind matrix get the identity.
        while (skin->inverseBindMatrices.size() < src.joints.size()) skin->inverseBindMatrices.emplace_back();
        // A joint that is not a node keeps its slot, so that the joint indices
        // of the vertices still name the right joints; its ID names no node.
        size_t missing = 0, firstSlot = 0;
        for (size_t j = 0; j < src.joints.size(); ++j) {
            skin->joints.push_back(uint64_t(int64_t(src.joints[j])));
            if (!InRange(src.joints[j], g.nodes) && missing++ == 0) firstSlot = j;
        }
        if (missing > 0)
            Warning(*state.data) << "skin " << s << ": " << missing << " of its " << src.joints.size() << " joints "
                                 << (missing == 1 ? "names" : "name") << " no node (first in slot " << firstSlot << ": "
                                 << src.joints[firstSlot] << "); " << (missing == 1 ? "its slot is" : "their slots are")
                                 << " kept without a node" << std::endl;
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
                       SharedObjects<Light>& lights, std::unordered_map<Geometry*, Skin*>& geometrySkins,
                       GltfLoadState& state) {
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
        if (Skin* skin = skins.get(src.skin)) geometrySkins[node->geometry] = skin;
        // The node's own default morph weights take the place of its mesh's.
        if (!src.weights.empty()) {
            size_t targets = 0;
            for (const Mesh* mesh : node->geometry->meshes)
                if (mesh->morph) targets = std::max(targets, mesh->morph->targets.size());
            if (src.weights.size() == targets)
                node->SetMorphWeights(src.weights);
            else
                Warning(*state.data) << "node " << index << " ('" << node->GetName() << "'): its \"weights\" hold "
                                     << src.weights.size() << " values for " << targets
                                     << " morph targets; they are ignored" << std::endl;
        }
    }
    return node;
}

// The instances of a node's mesh (EXT_mesh_gpu_instancing): one child of the
// node per instance, after its own children, named after it with the
// instance's number and placed by the instance's translation, rotation and
// scale; the mesh hangs under them and no longer at the node itself. Their
// unique IDs follow those of the document's nodes (`nextId`). An extension
// whose accessors cannot be used leaves the mesh at the node, with a warning.
void AddInstances(GraphNode& node, int index, uint64_t& nextId, GltfLoadState& state) {
    const gltf::Node& src = state.data->gltf.nodes[size_t(index)];
    if (!src.extensions || !src.extensions->EXT_mesh_gpu_instancing || !node.geometry) return;
    const gltf::AttributeMap& attributes = src.extensions->EXT_mesh_gpu_instancing->attributes;
    struct Part {
        const char* name;
        gltf::ElementType type;
        Extracted<float> values;
    } parts[] = {{"TRANSLATION", gltf::VEC3, {}}, {"ROTATION", gltf::VEC4, {}}, {"SCALE", gltf::VEC3, {}}};
    std::string why;
    int64_t count = -1;
    for (Part& part : parts) {
        const int accessor = AttributeIndex(part.name, attributes);
        if (accessor < 0 || !why.empty()) continue;
        part.values = ExtractAccessor<float>(accessor, state);
        const gltf::Accessor* a = FindAccessor(accessor, state);
        if (part.values.status == ExtractStatus::Refused)
            why = std::string(part.name) + " not read: " + RefusalText(part.values.refusal);
        else if (a->type != part.type)
            why = std::string(part.name) + " is not a " + (part.type == gltf::VEC3 ? "VEC3" : "VEC4");
        else if (count >= 0 && a->count != count)
            why = "its attributes differ in count";
        count = a ? a->count : count;
    }
    if (why.empty() && count <= 0) why = "it names no instance";
    const int64_t each = kNodeBytes + int64_t(node.GetName().size()) + 12;  // the node and its name
    if (why.empty() && (count > (int64_t(1) << 62) / each || !ChargeExtraction(count * each, state))) {
        state.overBudget = true;
        why = RefusalText(Refusal::OverBudget);
    }
    if (!why.empty()) {
        if (!state.overBudget)  // past the limit the file is refused with its own message
            Warning(*state.data) << "node " << index << " ('" << node.GetName()
                                 << "'): the instances of EXT_mesh_gpu_instancing are not made: " << why
                                 << "; its mesh appears once, at the node" << std::endl;
    } else {
        const std::vector<float>& t = parts[0].values.values;
        const std::vector<float>& r = parts[1].values.values;
        const std::vector<float>& s = parts[2].values.values;
        for (int64_t k = 0; k < count; ++k) {
            auto* instance = new GraphNode();
            instance->SetName(node.GetName() + "_" + std::to_string(k));
            instance->SetUniqueID(nextId++);
            if (!t.empty()) instance->position = Vector3(&t[size_t(k) * 3]);
            if (!r.empty()) {
                const float* q = &r[size_t(k) * 4];
                QuaternionToEuler(instance->rotation, Quaternion(q[0], q[1], q[2], q[3]));
            }
            if (!s.empty()) instance->scale = Vector3(&s[size_t(k) * 3]);
            instance->geometry = node.geometry;
            instance->SetMorphWeights(node.GetMorphWeights());
            node.AddChild(instance);
        }
        node.geometry = nullptr;
    }
    for (Part& part : parts) ReleaseExtracted(part.values.values, state);
}

std::vector<GraphNode*> ConvertNodes(SharedObjects<Skin>& skins, SharedObjects<Camera>& cameras,
                                     SharedObjects<Light>& lights, GltfLoadState& state) {
    const gltf::Gltf& g = state.data->gltf;
    const size_t count = g.nodes.size();
    std::vector<GraphNode*> nodes(count);
    // A geometry shared by several skinned nodes keeps the skin of the last:
    // its meshes are given that one once all nodes are made.
    std::unordered_map<Geometry*, Skin*> geometrySkins;
    for (size_t i = 0; i < count; ++i) nodes[i] = ConvertNode(int(i), skins, cameras, lights, geometrySkins, state);
    for (const auto& entry : geometrySkins) {
        for (Mesh* mesh : entry.first->meshes) mesh->skin = entry.second;
    }
    // The checked "children" lists form a forest.
    for (size_t j = 0; j < count; ++j) {
        for (int c : g.nodes[j].children) nodes[j]->AddChild(nodes[size_t(c)]);
    }
    uint64_t nextId = count;
    for (size_t j = 0; j < count; ++j) AddInstances(*nodes[j], int(j), nextId, state);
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
    if (state.transformsDiffer > 0)
        Warning(*state.data) << "the textures of " << state.transformsDiffer
                             << (state.transformsDiffer == 1 ? " material" : " materials") << " (first '"
                             << state.firstTransformsDiffer
                             << "') transform one texture-coordinate set in different ways; GLB output applies the "
                                "base colour texture's transform, or else the first texture's"
                             << std::endl;
    for (auto& entry : state.dracoStreams) {
        if (entry.second.taken) continue;
        delete entry.second.vertices;
        delete entry.second.indices;
        entry.second.vertices = nullptr;
        entry.second.indices = nullptr;
    }
    if (state.overBudget) {
        std::cerr << "error: the data of this glTF input expands past " << ExtractionLimit(state)
                  << " bytes, the limit for an input of " << state.data->fileSize << " bytes";
        if (state.dracoAllowance > 0)
            std::cerr << " whose Draco streams decode to " << state.dracoAllowance << " bytes";
        std::cerr << "; the file is refused" << std::endl;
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
