#include "writers/gltf/SceneWriteServerGLB.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <set>

#include "Options.h"
#include "graph/Scene.h"
#include "math/Quaternion.h"
#include "writers/gltf/GLBConvert.h"
#include "writers/gltf/GLBSerialize.h"

namespace {

bool isFinite(const Vector3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

size_t geometryBytesBound(const std::vector<NodeData>& nodes, const std::vector<bool>* only);

}  // namespace

bool SceneWriteServerGLB(const std::string& path, const Scene* scene, const WriteOptions& options) {
    BufferData buffer;
    std::vector<NodeData> nodes;
    std::vector<MeshData> meshes;
    std::vector<SkinData> skins;
    std::vector<AnimationData> animations;

    // A scene without a root gives a file without nodes.
    if (scene && scene->root) ConvertNodes(nodes, scene->root);
    const bool takes = scene && !options.animations.empty();
    // A weights channel needs the morph targets it drives: a file of takes
    // alone still gives those nodes their meshes.
    std::vector<bool> morphed;
    if (!options.model && takes) morphed = WeightAnimatedNodes(options.animations, nodes, scene);
    const bool someMorphed = std::find(morphed.begin(), morphed.end(), true) != morphed.end();
    const std::vector<bool>* modelNodes = options.model ? nullptr : &morphed;

    // Sized once for all that is to come, the buffer is never copied to grow.
    buffer.data.reserve(((options.model || someMorphed) ? geometryBytesBound(nodes, modelNodes) : 0) +
                        (takes ? AnimationBytesBound(options.animations, scene) : 0));
    if (options.model || someMorphed) ConvertModels(buffer, nodes, meshes, skins, modelNodes);
    if (takes) ConvertAnimations(options.animations, buffer, animations, nodes, meshes, scene);
    // glTF has no text for NaN or infinity: such a node transform is left out.
    // What was left out or replaced in the file is told once.
    for (const NodeData& node : nodes) {
        const Quaternion& q = node.rotation;
        buffer.repairs.transforms +=
            !isFinite(node.translation) + !isFinite(node.scale) +
            !(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
    }
    if (buffer.repairs.any())
        std::cerr << "warning: GLB file '" << path
                  << "': values that glTF cannot hold were left out or replaced: " << buffer.repairs.describe()
                  << std::endl;
    // A file that is not written says why itself.
    return Serialize(path, options.version, buffer, nodes, meshes, skins, animations);
}

int ConvertNodes(std::vector<NodeData>& nodes, const GraphNode* node) {
    // Pre-order without recursion, so that deep trees cannot exhaust the stack.
    struct Pending {
        const GraphNode* node;
        int parent;
    };
    const int first = int(nodes.size());
    std::vector<Pending> stack = {{node, -1}};
    while (!stack.empty()) {
        const Pending pending = stack.back();
        stack.pop_back();
        const GraphNode* source = pending.node;
        NodeData record;
        record.index = int32_t(nodes.size());
        record.uniqueID = source->GetUniqueID();
        record.name = source->GetName();
        record.translation = source->position;
        EulerToQuaternion(record.rotation, source->rotation);
        record.scale = source->scale;
        record.sourceNode = source;
        nodes.push_back(record);
        if (pending.parent >= 0) nodes[pending.parent].AddChildNode(record.index);
        for (auto child = source->children.rbegin(); child != source->children.rend(); ++child)
            if (*child) stack.push_back({*child, record.index});
    }
    return first;
}

namespace {

int primitiveMode(int type) {
    switch (type) {
        case 0: return 0;   // points
        case 1: return 1;   // lines
        case 2: return 3;   // line strip
        case 4: return 5;   // triangle strip
        default: return 4;  // triangles
    }
}

bool hasUsableDraco(const Mesh& mesh) {
    if (!mesh.dracoData) return false;
    const DracoData& draco = *mesh.dracoData;
    return !draco.bytes.empty() && draco.vertexCount > 0 && draco.indexCount > 0 && !draco.attributes.empty();
}

size_t vertexCountOf(const VertexBufferData* vertices) { return vertices ? vertices->positions.size() / 3 : 0; }

// Where the values of one interleaved attribute come from.
struct VertexSource {
    const float* floats = nullptr;
    const uint16_t* shorts = nullptr;
    const uint16_t* joints = nullptr;  // for the joint weights: the joint indices of the same vertices
};

// Parent of each record, from the child lists.
std::vector<int> parentsOf(const std::vector<NodeData>& nodes) {
    std::vector<int> parents(nodes.size(), -1);
    for (const NodeData& node : nodes)
        for (int child : node.children) parents[child] = node.index;
    return parents;
}

// An upper bound of the bytes that the geometries and skins of the nodes add
// to BufferData::data (index lists and vertex data go to the file from the
// scene itself): no morph, Draco or matrix value is written in more bytes
// than the scene holds it in, targets added to even out a mesh's primitives
// take 28 bytes each, and each block adds at most 3 bytes of padding.
size_t geometryBytesBound(const std::vector<NodeData>& nodes, const std::vector<bool>* only) {
    std::set<const Geometry*> seen;
    std::set<const Skin*> skins;
    std::set<const DracoData*> compressed;
    size_t bytes = 0;
    for (const NodeData& node : nodes) {
        if (only && !(*only)[size_t(node.index)]) continue;
        const Geometry* geometry = node.sourceNode ? node.sourceNode->geometry : nullptr;
        if (!geometry || !seen.insert(geometry).second) continue;
        size_t targets = 0;
        for (const Mesh* mesh : geometry->meshes)
            if (mesh && mesh->morph) targets = std::max(targets, mesh->morph->targets.size());
        for (const Mesh* mesh : geometry->meshes) {
            if (!mesh) continue;
            if (mesh->dracoData && compressed.insert(mesh->dracoData.get()).second)
                bytes += mesh->dracoData->bytes.size() + 3;
            bytes += (targets + 1) * 28;
            if (mesh->morph)
                for (const MorphTarget* target : mesh->morph->targets)
                    bytes += (size_t(target ? target->count : 0) + 1) * 28;  // indices, positions, normals
            if (mesh->skin && skins.insert(mesh->skin).second)
                bytes += (std::max(mesh->skin->joints.size(), mesh->skin->inverseBindMatrices.size()) + 1) * 64;
        }
    }
    return bytes;
}

// The n values, or when some are not finite a copy in which those are 0; the
// number replaced is added to replaced.
const float* finiteValues(const float* values, size_t n, std::vector<float>& copy, size_t& replaced) {
    size_t bad = 0;
    for (size_t i = 0; i < n; ++i) bad += !std::isfinite(values[i]);
    if (bad == 0) return values;
    copy.assign(values, values + n);
    for (float& v : copy)
        if (!std::isfinite(v)) v = 0.0f;
    replaced += bad;
    return copy.data();
}

}  // namespace

void FiniteBounds(const float* values, size_t count, size_t components, std::vector<float>& min,
                  std::vector<float>& max) {
    min.assign(components, 0.0f);
    max.assign(components, 0.0f);
    const float infinity = std::numeric_limits<float>::infinity();
    for (size_t c = 0; c < components; ++c) {
        // The first finite value starts the component's bounds; NaN compares
        // false, so only the infinities need to be kept out after it.
        size_t i = 0;
        while (i < count && !std::isfinite(values[i * components + c])) ++i;
        if (i == count) continue;
        float low = values[i * components + c], high = low;
        for (++i; i < count; ++i) {
            const float x = values[i * components + c];
            if (x < low && x != -infinity) low = x;
            if (x > high && x != infinity) high = x;
        }
        min[c] = low;
        max[c] = high;
    }
}

int ConvertIndexBuffer(BufferData& buffer, const std::vector<uint32_t>& indices) {
    uint32_t largest = 0;
    for (uint32_t index : indices) largest = std::max(largest, index);
    const bool wide = largest >= 65535;
    const CompoundType& type = wide ? CompoundType::UINT : CompoundType::USHORT;
    BufferView& view = buffer.CreateBufferView(BufferView::eNone);
    view.byteLength = uint32_t(indices.size() * size_t(type.componentSize));
    Accessor& accessor = buffer.CreateAccessor(view, type);
    accessor.count = uint32_t(indices.size());
    // The indices go from the list to the file when it is written: as they
    // are, or narrowed to 16 bits.
    ExternalBlock block;
    block.length = indices.size() * size_t(type.componentSize);
    const uint32_t* source = indices.data();
    if (wide) {
        block.bytes = reinterpret_cast<const uint8_t*>(source);
    } else {
        block.unit = 2;
        block.fill = [source](size_t begin, size_t n, uint8_t* out) {
            for (size_t i = 0; i < n / 2; ++i) {
                const uint16_t narrow = uint16_t(source[begin / 2 + i]);
                std::memcpy(out + 2 * i, &narrow, 2);
            }
        };
    }
    buffer.AppendExternal(std::move(block), true);
    return accessor.index;
}

std::vector<TexCoordTransform> SampledTexCoordTransforms(const Mesh& mesh) {
    std::vector<TexCoordTransform> transforms(8);
    bool any = false;
    for (int set = 0; set < 8; ++set) {
        // Coordinates made by unwrapping are not the ones the textures were made for.
        if (mesh.vertices && mesh.vertices->unwrapped.set == set) continue;
        transforms[size_t(set)] = SampledTexCoordTransform(mesh.material, set);
        any = any || !transforms[size_t(set)].IsIdentity();
    }
    if (!any) transforms.clear();
    return transforms;
}

AttributeMap ConvertVertexBuffer(BufferData& buffer, const VertexBufferData& vertices, size_t jointCount,
                                 const std::vector<TexCoordTransform>& texCoordTransforms) {
    const size_t vertexCount = vertexCountOf(&vertices);
    std::vector<InterleavedAttribute> layout;
    std::vector<VertexSource> sources;
    int32_t stride = 0;
    auto add = [&](VertexAttribute semantic, DataType type, int numComponents, bool normalized, VertexSource source) {
        Attribute attribute;
        attribute.semantic = semantic;
        attribute.type = type;
        attribute.numComponents = numComponents;
        attribute.normalized = normalized;
        stride = AddInterleavedAttribute(layout, attribute, stride);
        sources.push_back(source);
    };
    // A list that does not hold one element per position is left out.
    auto perVertex = [vertexCount](const auto& values, size_t components) {
        return vertexCount > 0 && values.size() >= vertexCount * components;
    };
    add(VertexAttribute::Position, DataType::Float32, 3, false, {vertices.positions.data(), nullptr});
    if (perVertex(vertices.normals, 3))
        add(VertexAttribute::Normal, DataType::Float32, 3, true, {vertices.normals.data(), nullptr});
    if (perVertex(vertices.colors, 4))
        add(VertexAttribute::Color, DataType::UInt8, 4, true, {vertices.colors.data(), nullptr});
    // Joint indices that name no joint of the skin are written as joint 0
    // (with weight 0), so they do not count for the width.
    const uint16_t* joints = perVertex(vertices.blendIndices, 4) ? vertices.blendIndices.data() : nullptr;
    if (joints) {
        uint16_t largest = 0;
        for (size_t i = 0; i < vertexCount * 4; ++i)
            if (joints[i] < jointCount) largest = std::max(largest, joints[i]);
        const bool wide = largest > 255;
        add(VertexAttribute::BlendIndices, wide ? DataType::UInt16 : DataType::UInt8, 4, false, {nullptr, joints});
    }
    if (perVertex(vertices.blendWeights, 4))
        add(VertexAttribute::BlendWeights, DataType::Float32, 4, true, {vertices.blendWeights.data(), nullptr, joints});
    // glTF numbers the sets without gaps: the sets that are written take the
    // numbers from 0 on. A set that the material's textures transform is
    // written as they sample it, from a copy that the buffer keeps.
    int written = 0;
    std::vector<std::shared_ptr<const std::vector<float>>> sampled;
    for (int set = 0; set < 8; ++set) {
        const std::vector<float>& uv = vertices.texCoords[set];
        if (!perVertex(uv, 2)) continue;
        buffer.repairs.texCoordSets += written != set;
        const float* values = uv.data();
        if (!texCoordTransforms.empty() && !texCoordTransforms[size_t(set)].IsIdentity()) {
            auto copy = std::make_shared<std::vector<float>>(uv.begin(), uv.begin() + std::ptrdiff_t(vertexCount * 2));
            texCoordTransforms[size_t(set)].Apply(copy->data(), vertexCount);
            values = copy->data();
            sampled.push_back(std::move(copy));
        }
        add(TexCoordSemantic(written++), DataType::Float32, 2, true, {values, nullptr});
    }

    // The vertices are interleaved when the file is written, from the vertex
    // data itself. Float elements that are not finite are replaced by a
    // default element of their kind, and joint weights mended; they are
    // counted, and the bounds of the positions and the normals are taken, here.
    std::vector<const float*> replacements(layout.size(), nullptr);
    std::vector<std::vector<float>> mins(layout.size()), maxes(layout.size());
    for (size_t a = 0; a < layout.size(); ++a) {
        const InterleavedAttribute& attribute = layout[a];
        if (attribute.semantic == VertexAttribute::BlendWeights) {
            const JointWeightRepairs repairs =
                copyJointWeights(sources[a].floats, sources[a].joints, jointCount, vertexCount, nullptr, 0);
            buffer.repairs.vertices += repairs.replaced;
            buffer.repairs.jointWeights += repairs.mended;
            continue;
        }
        if (attribute.type != DataType::Float32) continue;
        static const float kOrigin[] = {0, 0, 0}, kNormal[] = {0, 0, 1}, kWeights[] = {1, 0, 0, 0};
        const bool normal = attribute.semantic == VertexAttribute::Normal;
        const bool weights = attribute.semantic == VertexAttribute::BlendWeights;
        replacements[a] = normal ? kNormal : weights ? kWeights : kOrigin;
        const bool bounds = attribute.numComponents == 3;  // the positions and the normals
        buffer.repairs.vertices +=
            copyFiniteElements(sources[a].floats, vertexCount, size_t(attribute.numComponents), replacements[a],
                               nullptr, 0, bounds ? &mins[a] : nullptr, bounds ? &maxes[a] : nullptr, normal);
    }
    size_t covered = 0;
    for (const InterleavedAttribute& attribute : layout) covered += size_t(SizeInBytes(attribute));
    const bool gaps = covered < size_t(stride);

    const size_t viewIndex = buffer.bufferViews.size();
    BufferView& view = buffer.CreateBufferView(BufferView::eArrayBuffer);
    const size_t length = vertexCount * size_t(stride);
    view.byteStride = uint32_t(stride);
    view.byteLength = uint32_t(length);
    ExternalBlock block;
    block.length = length;
    block.unit = size_t(stride);
    block.fill = [layout, sources, replacements, gaps, jointCount, sampled, stride = size_t(stride)](
                     size_t begin, size_t n, uint8_t* out) {
        const size_t first = begin / stride, count = n / stride;
        if (gaps) std::memset(out, 0, n);  // bytes between attributes are zero
        for (size_t a = 0; a < layout.size(); ++a) {
            const InterleavedAttribute& attribute = layout[a];
            const VertexSource& source = sources[a];
            uint8_t* const at = out + attribute.offset;
            const size_t c = size_t(attribute.numComponents);
            const bool normalize = attribute.normalized;
            if (attribute.semantic == VertexAttribute::BlendWeights)
                copyJointWeights(source.floats + first * c, source.joints ? source.joints + first * c : nullptr,
                                 jointCount, count, at, stride);
            else if (attribute.type == DataType::Float32)
                copyFiniteElements(source.floats + first * c, count, c, replacements[a], at, stride, nullptr, nullptr,
                                   attribute.semantic == VertexAttribute::Normal);
            else if (attribute.type == DataType::UInt16)
                packInto<uint16_t, uint16_t>(source.shorts + first * c, count, c, normalize, at, stride);
            else if (source.floats)
                packInto<uint8_t, float>(source.floats + first * c, count, c, normalize, at, stride);
            else
                packInto<uint8_t, uint16_t>(source.shorts + first * c, count, c, normalize, at, stride);
            if (attribute.semantic == VertexAttribute::BlendIndices) {
                if (attribute.type == DataType::UInt16)
                    clearMissingJoints<uint16_t>(source.shorts + first * c, jointCount, count, at, stride);
                else
                    clearMissingJoints<uint8_t>(source.shorts + first * c, jointCount, count, at, stride);
            }
        }
    };
    buffer.AppendExternal(std::move(block), false);

    AttributeMap result;
    for (size_t a = 0; a < layout.size(); ++a) {
        const InterleavedAttribute& attribute = layout[a];
        Accessor& accessor = buffer.CreateAccessor(buffer.bufferViews[viewIndex], convert(attribute));
        accessor.byteOffset = uint32_t(attribute.offset);
        accessor.count = uint32_t(vertexCount);
        accessor.normalized = attribute.type != DataType::Float32 && attribute.normalized;
        accessor.min = std::move(mins[a]);
        accessor.max = std::move(maxes[a]);
        result.emplace(semanticString(attribute.semantic), accessor.index);
    }
    return result;
}

std::pair<int, int> ZeroMorphTarget(BufferData& buffer, uint32_t vertexCount, bool withNormals) {
    // One sparse entry with a zero delta: sparse accessors need at least one
    // entry, and some readers reject accessors without any data.
    const uint32_t firstVertex = 0;
    const Vector3 zero;
    const std::vector<float> bounds = {0.0f, 0.0f, 0.0f};
    const int indexView = buffer.CreateBufferView(BufferView::eNone).index;
    buffer.AppendPadded(reinterpret_cast<const uint8_t*>(&firstVertex), sizeof firstVertex);
    buffer.bufferViews[indexView].byteLength = sizeof firstVertex;
    const int position = buffer.AddData(&zero, 1, &bounds, &bounds, indexView, int(vertexCount));
    const int normal = withNormals ? buffer.AddData(&zero, 1, nullptr, nullptr, indexView, int(vertexCount)) : -1;
    return {position, normal};
}

std::pair<int, int> ConvertMorphTarget(BufferData& buffer, const MorphTarget& target, uint32_t vertexCount,
                                       bool withNormals) {
    const bool normals = withNormals && target.deltaNormals;
    const uint32_t count = target.deltaPositions ? target.count : 0;
    if (count == 0 || (!target.indices && count != vertexCount))
        return ZeroMorphTarget(buffer, vertexCount, withNormals);

    // Deltas that are not finite are written as 0.
    std::vector<float> positionCopy, normalCopy;
    const float* positionDeltas =
        finiteValues(target.deltaPositions, size_t(count) * 3, positionCopy, buffer.repairs.morphDeltas);
    const float* normalDeltaValues =
        normals ? finiteValues(target.deltaNormals, size_t(count) * 3, normalCopy, buffer.repairs.morphDeltas)
                : nullptr;

    // The bounds are those of the stored values: the deltas, and zero for
    // every vertex the target leaves out.
    std::vector<float> min, max;
    FiniteBounds(positionDeltas, count, 3, min, max);
    if (count < vertexCount)
        for (int c = 0; c < 3; ++c) {
            min[c] = std::min(min[c], 0.0f);
            max[c] = std::max(max[c], 0.0f);
        }
    const Vector3* positions = reinterpret_cast<const Vector3*>(positionDeltas);
    const Vector3* normalDeltas = reinterpret_cast<const Vector3*>(normalDeltaValues);
    if (!target.indices) {
        // A dense target: one delta per vertex.
        const int position = buffer.AddData(positions, count, &min, &max);
        const int normal = normals ? buffer.AddData(normalDeltas, count) : -1;
        return {position, normal};
    }
    const int indexView = buffer.CreateBufferView(BufferView::eNone).index;
    buffer.AppendPadded(reinterpret_cast<const uint8_t*>(target.indices), size_t(count) * 4);
    buffer.bufferViews[indexView].byteLength = count * 4;
    const int position = buffer.AddData(positions, count, &min, &max, indexView, int(vertexCount));
    const int normal =
        normals ? buffer.AddData(normalDeltas, count, nullptr, nullptr, indexView, int(vertexCount)) : -1;
    return {position, normal};
}

PrimitiveData ConvertDracoMesh(const Mesh& mesh, BufferData& buffer) {
    const DracoData& draco = *mesh.dracoData;
    PrimitiveData primitive;
    const int view = buffer.CreateBufferView(BufferView::eNone).index;
    buffer.AppendPadded(reinterpret_cast<const uint8_t*>(draco.bytes.data()), draco.bytes.size());
    buffer.bufferViews[view].byteLength = uint32_t(draco.bytes.size());
    Accessor& indices = buffer.CreateAccessor(CompoundType::UINT);
    indices.count = uint32_t(draco.indexCount);
    primitive.indices = indices.index;
    primitive.mode = 4;
    primitive.dracoBufferView = view;
    // Texture-coordinate sets are numbered from 0 without gaps, in their
    // order, as for vertex data that is not compressed.
    std::map<Semantic, Semantic> texCoordSets;
    for (const DracoAttribute& source : draco.attributes)
        if (source.semantic >= Semantic::TexCoord0 && source.semantic <= Semantic::TexCoord7)
            texCoordSets.emplace(source.semantic, source.semantic);
    int number = 0;
    for (auto& set : texCoordSets) {
        set.second = TexCoordSemantic(number++);
        buffer.repairs.texCoordSets += set.second != set.first;
    }
    for (const DracoAttribute& source : draco.attributes) {
        Attribute attribute;
        attribute.semantic = source.semantic;
        auto set = texCoordSets.find(source.semantic);
        if (set != texCoordSets.end()) attribute.semantic = set->second;
        attribute.type = source.type;
        attribute.numComponents = source.numComponents;
        attribute.normalized = source.normalized;
        const std::string name = semanticString(attribute.semantic);
        Accessor& accessor = buffer.CreateAccessor(convert(attribute));
        accessor.count = uint32_t(draco.vertexCount);
        accessor.min = source.min;
        accessor.max = source.max;
        primitive.attributes.emplace(name, accessor.index);
        primitive.dracoAttributes.emplace(name, source.dracoId);
    }
    return primitive;
}

MeshData ConvertGeometry(const Geometry& geometry, BufferData& buffer, PrimitiveCache& primitiveCache,
                         MorphTargetCache& morphTargetCache, VertexBufferCache& vertexBufferCache,
                         IndexBufferCache& indexBufferCache, DracoCache& dracoCache) {
    MeshData result;
    // A node that draws the geometry takes the skin of its last skinned mesh
    // (ConvertModels), whose joints every primitive's joint indices refer to.
    size_t jointCount = std::numeric_limits<size_t>::max();
    for (const Mesh* mesh : geometry.meshes)
        if (mesh && mesh->skin && !mesh->skin->joints.empty()) jointCount = mesh->skin->joints.size();
    for (const Mesh* mesh : geometry.meshes) {
        if (!mesh) continue;
        auto cached = primitiveCache.find(mesh);
        if (cached != primitiveCache.end()) {
            result.primitives.push_back(cached->second);
            continue;
        }
        PrimitiveData primitive;
        if (hasUsableDraco(*mesh)) {
            auto draco = dracoCache.find(mesh->dracoData.get());
            if (draco == dracoCache.end())
                draco = dracoCache.emplace(mesh->dracoData.get(), ConvertDracoMesh(*mesh, buffer)).first;
            primitive = draco->second;
        } else {
            // A mesh without vertices, or with an empty index list, draws
            // nothing and is left out.
            const size_t vertexCount = vertexCountOf(mesh->vertices);
            if (vertexCount == 0 || (mesh->indices && mesh->indices->empty())) continue;
            if (mesh->indices) {
                auto index = indexBufferCache.find(mesh->indices);
                if (index == indexBufferCache.end())
                    index = indexBufferCache.emplace(mesh->indices, ConvertIndexBuffer(buffer, *mesh->indices)).first;
                primitive.indices = index->second;
            }
            const std::vector<TexCoordTransform> transforms = SampledTexCoordTransforms(*mesh);
            std::string transformBytes(transforms.size() * sizeof(TexCoordTransform), '\0');
            if (!transforms.empty()) std::memcpy(&transformBytes[0], transforms.data(), transformBytes.size());
            const auto key = std::make_tuple(static_cast<const VertexBufferData*>(mesh->vertices), jointCount,
                                             std::move(transformBytes));
            auto attributes = vertexBufferCache.find(key);
            if (attributes == vertexBufferCache.end())
                attributes =
                    vertexBufferCache.emplace(key, ConvertVertexBuffer(buffer, *mesh->vertices, jointCount, transforms))
                        .first;
            primitive.attributes = attributes->second;
            primitive.mode = primitiveMode(mesh->type);
            if (mesh->morph && !mesh->morph->targets.empty()) {
                // A NORMAL target needs a NORMAL attribute to apply to.
                const bool withNormals = primitive.attributes.count("NORMAL") > 0;
                const size_t targetCount = mesh->morph->targets.size();
                result.weights.assign(targetCount, 0.0f);
                result.targetNames.assign(targetCount, std::string());
                for (size_t i = 0; i < targetCount; ++i) {
                    const MorphTarget* target = mesh->morph->targets[i];
                    if (!target) {
                        primitive.targets.push_back(ZeroMorphTarget(buffer, uint32_t(vertexCount), withNormals));
                        continue;
                    }
                    auto pair = morphTargetCache.find(target);
                    if (pair == morphTargetCache.end())
                        pair = morphTargetCache
                                   .emplace(target,
                                            ConvertMorphTarget(buffer, *target, uint32_t(vertexCount), withNormals))
                                   .first;
                    primitive.targets.push_back(pair->second);
                    result.weights[i] = target->defaultWeight;
                    if (!std::isfinite(target->defaultWeight)) {
                        result.weights[i] = 0.0f;
                        ++buffer.repairs.morphWeights;
                    }
                    result.targetNames[i] = target->name;
                }
            }
        }
        primitiveCache.emplace(mesh, primitive);
        result.primitives.push_back(primitive);
    }
    EqualizeMorphTargets(buffer, result);
    return result;
}

void EqualizeMorphTargets(BufferData& buffer, MeshData& mesh) {
    size_t targets = 0;
    for (const PrimitiveData& primitive : mesh.primitives) targets = std::max(targets, primitive.targets.size());
    for (PrimitiveData& primitive : mesh.primitives) {
        if (primitive.targets.size() == targets) continue;
        auto position = primitive.attributes.find("POSITION");
        const uint32_t vertexCount =
            position == primitive.attributes.end() ? 0 : buffer.accessors[position->second].count;
        const bool withNormals = primitive.attributes.count("NORMAL") > 0;
        while (primitive.targets.size() < targets)
            primitive.targets.push_back(ZeroMorphTarget(buffer, vertexCount, withNormals));
    }
    if (!mesh.weights.empty()) {
        mesh.weights.resize(targets, 0.0f);
        mesh.targetNames.resize(targets);
    }
}

NodeLookup::NodeLookup(const std::vector<NodeData>& nodes) : tree(parentsOf(nodes)) {
    for (const NodeData& node : nodes) byId[node.uniqueID] = node.index;
}

bool ConvertSkin(const std::vector<NodeData>& nodes, BufferData& buffer, const Skin& skin, SkinData& result) {
    return ConvertSkin(nodes, NodeLookup(nodes), buffer, skin, result);
}

bool ConvertSkin(const std::vector<NodeData>& nodes, const NodeLookup& lookup, BufferData& buffer, const Skin& skin,
                 SkinData& result) {
    const std::map<uint64_t, int>& byId = lookup.byId;
    // Every joint keeps its slot, so that the joint indices of the vertices
    // still name the right joints. A joint whose node is missing (or that
    // repeats an earlier joint's node) is given a node that is not a joint.
    std::vector<int32_t> joints;
    std::set<int> used;
    std::vector<size_t> open;
    for (size_t i = 0; i < skin.joints.size(); ++i) {
        auto found = byId.find(skin.joints[i]);
        if (found == byId.end())
            std::cout << "GLB skin convertion error - failed to find a node " << skin.joints[i] << std::endl;
        if (found == byId.end() || !used.insert(found->second).second) {
            joints.push_back(-1);
            open.push_back(i);
        } else {
            joints.push_back(found->second);
        }
    }
    if (joints.empty()) return false;
    const std::vector<int>& parents = lookup.tree.parents();
    if (!open.empty()) {
        std::vector<int32_t> found;
        for (int32_t j : joints)
            if (j >= 0) found.push_back(j);
        // Candidates: the common root of the found joints and its ancestors,
        // then every node in order; taken only as far as the open slots need.
        int ancestor = found.empty() ? 0 : lookup.tree.Common(found);
        size_t next = 0;
        auto candidate = [&]() {
            if (ancestor >= 0) {
                const int n = ancestor;
                ancestor = parents[n];
                return n;
            }
            return next < nodes.size() ? int(nodes[next++].index) : -1;
        };
        for (size_t slot : open) {
            int n = candidate();
            while (n >= 0 && used.count(n)) n = candidate();
            if (n < 0) return false;  // fewer nodes than joints
            joints[slot] = n;
            used.insert(n);
        }
    }

    std::vector<Matrix> matrices(joints.size());  // a missing matrix stays the identity
    for (size_t i = 0; i < joints.size() && i < skin.inverseBindMatrices.size(); ++i) {
        const Matrix& matrix = skin.inverseBindMatrices[i];
        const float* values = reinterpret_cast<const float*>(&matrix);
        if (!std::all_of(values, values + 16, [](float v) { return std::isfinite(v); })) {
            ++buffer.repairs.matrices;  // stays the identity
            continue;
        }
        matrices[i] = matrix;
        // An inverse bind matrix is affine: its last row (elements 3, 7, 11
        // and 15 in memory order) is (0, 0, 0, 1).
        Matrix& m = matrices[i];
        if (m[3] != 0.0f || m[7] != 0.0f || m[11] != 0.0f || m[15] != 1.0f) {
            m[3] = m[7] = m[11] = 0.0f;
            m[15] = 1.0f;
            ++buffer.repairs.matrixRows;
        }
    }
    result.joints = joints;
    result.inverseBindMatrices = buffer.AddData(matrices.data(), matrices.size());
    result.skeleton = lookup.tree.Common(joints);
    return true;
}

void ConvertModels(BufferData& buffer, std::vector<NodeData>& nodes, std::vector<MeshData>& meshes,
                   std::vector<SkinData>& skins, const std::vector<bool>* only) {
    // Per geometry: its mesh index and the skin its nodes get (-1 for none).
    std::map<const Geometry*, std::pair<int, int>> geometryCache;
    PrimitiveCache primitiveCache;
    IndexBufferCache indexBufferCache;
    VertexBufferCache vertexBufferCache;
    DracoCache dracoCache;
    MorphTargetCache morphTargetCache;
    std::map<const Skin*, int> skinCache;
    std::unique_ptr<NodeLookup> lookup;  // made for the first skin

    for (NodeData& node : nodes) {
        if (only && !(*only)[size_t(node.index)]) continue;
        const Geometry* geometry = node.sourceNode ? node.sourceNode->geometry : nullptr;
        if (!geometry) continue;
        auto cached = geometryCache.find(geometry);
        if (cached == geometryCache.end()) {
            MeshData mesh = ConvertGeometry(*geometry, buffer, primitiveCache, morphTargetCache, vertexBufferCache,
                                            indexBufferCache, dracoCache);
            // A mesh needs at least one primitive.
            const int index = mesh.primitives.empty() ? -1 : int(meshes.size());
            if (index >= 0) meshes.push_back(std::move(mesh));
            int skinIndex = -1;
            // A skin only applies to a mesh with joint indices.
            bool hasJoints = false;
            if (index >= 0)
                for (const PrimitiveData& primitive : meshes[index].primitives)
                    if (primitive.attributes.count("JOINTS_0")) hasJoints = true;
            for (const Mesh* skinned : geometry->meshes) {
                if (!hasJoints || !skinned || !skinned->skin) continue;
                auto skin = skinCache.find(skinned->skin);
                if (skin == skinCache.end()) {
                    if (!lookup) lookup.reset(new NodeLookup(nodes));
                    SkinData record;
                    const bool written = ConvertSkin(nodes, *lookup, buffer, *skinned->skin, record);
                    skin = skinCache.emplace(skinned->skin, written ? int(skins.size()) : -1).first;
                    if (written) skins.push_back(record);
                }
                if (skin->second >= 0) skinIndex = skin->second;
            }
            cached = geometryCache.emplace(geometry, std::make_pair(index, skinIndex)).first;
        }
        if (cached->second.first < 0) continue;
        node.mesh = cached->second.first;
        if (cached->second.second >= 0) node.skin = cached->second.second;
        // The node's own default morph weights, where they fit the mesh's targets.
        const std::vector<float>& own = node.sourceNode->GetMorphWeights();
        if (!own.empty() && own.size() == meshes[size_t(node.mesh)].weights.size()) {
            node.weights = own;
            for (float& weight : node.weights) {
                if (std::isfinite(weight)) continue;
                weight = 0.0f;
                ++buffer.repairs.morphWeights;
            }
        }
    }
}
