/*
 * Turns the flat glTF records and the binary buffer into one GLB file. Each small Serialize
 * overload builds the JSON object of a single record, leaving out optional members that are unset
 * or at their default. The Serialize that takes a path gathers these into a document, with the
 * long lists made record by record on demand, and passes it to WriteGLBFile. That function renders
 * the whole JSON text first, because its length goes into the header and the size check, and only
 * then writes the header, the text and the buffer. References between records are positions in
 * their lists, so the order of the lists must not change here.
 */
#include "writers/gltf/GLBSerialize.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <ostream>

#include "OutputFile.h"

namespace {

const char kDracoExtension[] = "KHR_draco_mesh_compression";

// An empty list gives an empty array, which glTF forbids, so optional members are tested for
// emptiness before they come here.
template <typename T>
Jzon::Node toArray(const std::vector<T>& values) {
    Jzon::Node array = Jzon::array();
    for (const T& v : values) array.add(Jzon::Node(v));
    return array;
}

bool hasNonFinite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v)) return true;
    return false;
}

// Adds a transform member unless it equals the default (compared exactly,
// so -0 counts as 0) or carries a value that is not finite (glTF has no text
// for NaN or infinity).
void addTransform(Jzon::Node& node, const char* key, const std::vector<float>& value,
                  const std::vector<float>& defaultValue) {
    // The default must have at least as many components as the value, since both are read with the
    // same index. A NaN differs from every default, so it never passes as one and is caught by the
    // test for finite values below.
    bool isDefault = true;
    for (size_t i = 0; i < value.size(); ++i)
        if (value[i] != defaultValue[i]) isDefault = false;
    if (isDefault || hasNonFinite(value)) return;
    node.add(key, toArray(value));
}

// Stores v with its lowest byte first, as GLB requires on any host: 0x46546C67 becomes the bytes
// 67 6C 54 46, which read "glTF". The string must already reach to offset + 4, because bytes are
// replaced and not appended.
void putUint32(std::string& out, size_t offset, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[offset + i] = char((v >> (8 * i)) & 0xFFu);
}

// The buffer's bytes: its data with the external blocks at their places.
// Blocks that are filled go through one reused piece of memory.
void writeBuffer(std::ostream& file, const BufferData& buffer) {
    const char* const data = reinterpret_cast<const char*>(buffer.data.data());
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> scratch;
    size_t written = 0;  // of data
    for (const ExternalBlock& block : buffer.external) {
        if (!file) return;  // a failed write: nothing more reaches the file
        // Writes the data between the previous block and this one. Blocks must be listed by rising
        // position, or the unsigned difference would wrap. With 12 bytes of data and one block at
        // 8, this writes 8 bytes, then the block follows, and the last 4 bytes are written after
        // the loop.
        file.write(data + written, std::streamsize(block.at - written));
        written = block.at;
        if (block.bytes) {
            file.write(reinterpret_cast<const char*>(block.bytes), std::streamsize(block.length));
        } else if (block.length > 0) {
            // The largest multiple of unit within 256 KiB, but at least one unit, so that fill is
            // always called on a unit boundary. A unit of 12 gives 21845 * 12 = 262140 bytes; a
            // unit of 300000 gives one unit of 300000. The unit must not be 0.
            const size_t piece = std::max<size_t>(1, (size_t(256) << 10) / block.unit) * block.unit;
            // A block shorter than a piece takes only its own length. The new bytes stay
            // uninitialized, so fill has to write all n bytes it is asked for.
            scratch.resize(std::min(piece, block.length));
            for (size_t begin = 0; begin < block.length; begin += piece) {
                const size_t n = std::min(piece, block.length - begin);
                block.fill(begin, n, scratch.data());
                file.write(reinterpret_cast<const char*>(scratch.data()), std::streamsize(n));
            }
        }
        // The literal supplies up to three zero bytes, enough to reach a multiple of 4.
        file.write("\0\0\0", std::streamsize(block.padding));
    }
    file.write(data + written, std::streamsize(buffer.data.size() - written));
}

// Must use the same test as the primitive's Serialize, so that the extension is declared exactly
// when some primitive carries it.
bool usesDraco(const std::vector<MeshData>& meshes) {
    for (const MeshData& mesh : meshes)
        for (const PrimitiveData& primitive : mesh.primitives)
            if (primitive.dracoBufferView >= 0) return true;
    return false;
}

}  // namespace

std::vector<float> toStdVec(const Vector3& v) { return {v[0], v[1], v[2]}; }

// glTF stores the scalar part last, which is also the order of the identity (0, 0, 0, 1) that node
// rotations are compared with.
std::vector<float> toStdVec(const Quaternion& q) { return {q.x, q.y, q.z, q.w}; }

Jzon::Node Serialize(const BufferView& view) {
    Jzon::Node node = Jzon::object();
    node.add("buffer", Jzon::Node(view.buffer));
    node.add("byteLength", Jzon::Node(view.byteLength));
    node.add("byteOffset", Jzon::Node(view.byteOffset));
    // A stride of 0 stands for tightly packed elements, which glTF expresses by leaving the member
    // out.
    if (view.byteStride != 0) node.add("byteStride", Jzon::Node(view.byteStride));
    if (view.target != 0) node.add("target", Jzon::Node(int32_t(view.target)));
    return node;
}

Jzon::Node Serialize(const Accessor& accessor) {
    Jzon::Node node = Jzon::object();
    node.add("type", Jzon::Node(accessor.type));
    node.add("componentType", Jzon::Node(accessor.componentType));
    if (accessor.normalized) node.add("normalized", Jzon::Node(true));
    if (!accessor.min.empty()) node.add("min", toArray(accessor.min));
    if (!accessor.max.empty()) node.add("max", toArray(accessor.max));
    // In a sparse accessor, count holds only the stored entries. If 20 of 1000 vertices move, the
    // accessor's "count" is 1000 and the one inside "sparse" is 20. No base view is written, so
    // glTF readers take the other 980 elements as zeros.
    if (accessor.sparseIndicesView < 0) {
        node.add("count", Jzon::Node(accessor.count));
        // Without a view all elements count as zeros, and glTF does not allow a byteOffset there.
        if (accessor.bufferView >= 0) {
            node.add("bufferView", Jzon::Node(accessor.bufferView));
            node.add("byteOffset", Jzon::Node(accessor.byteOffset));
        }
    } else {
        node.add("count", Jzon::Node(accessor.sparseFullCount));
        Jzon::Node values = Jzon::object();
        values.add("bufferView", Jzon::Node(accessor.bufferView));
        Jzon::Node indices = Jzon::object();
        indices.add("bufferView", Jzon::Node(accessor.sparseIndicesView));
        // 5125 is glTF's unsigned 32-bit integer, so the view of sparse indices must hold uint32_t
        // values whatever the accessor's own type is.
        indices.add("componentType", Jzon::Node(5125));
        Jzon::Node sparse = Jzon::object();
        sparse.add("count", Jzon::Node(accessor.count));
        sparse.add("values", values);
        sparse.add("indices", indices);
        node.add("sparse", sparse);
    }
    return node;
}

Jzon::Node Serialize(const BufferData& buffer) {
    Jzon::Node node = Jzon::object();
    // The size includes external blocks but not the final padding of the binary chunk, which glTF
    // lets be up to 3 bytes longer than the buffer. The buffer has no uri, which ties it to that
    // chunk.
    node.add("byteLength", Jzon::Node(static_cast<unsigned long long>(buffer.size())));
    return node;
}

Jzon::Node Serialize(const NodeData& record) {
    Jzon::Node node = Jzon::object();
    node.add("name", Jzon::Node(record.name));
    addTransform(node, "translation", toStdVec(record.translation), {0.0f, 0.0f, 0.0f});
    addTransform(node, "rotation", toStdVec(record.rotation), {0.0f, 0.0f, 0.0f, 1.0f});
    addTransform(node, "scale", toStdVec(record.scale), {1.0f, 1.0f, 1.0f});
    if (!record.children.empty()) node.add("children", toArray(record.children));
    if (record.mesh >= 0) node.add("mesh", Jzon::Node(record.mesh));
    if (record.skin >= 0) node.add("skin", Jzon::Node(record.skin));
    if (!record.weights.empty()) node.add("weights", toArray(record.weights));
    return node;
}

Jzon::Node Serialize(const PrimitiveData& primitive) {
    Jzon::Node node = Jzon::object();
    node.add("mode", Jzon::Node(primitive.mode));
    Jzon::Node attributes = Jzon::object();
    for (const auto& entry : primitive.attributes) attributes.add(entry.first, Jzon::Node(entry.second));
    node.add("attributes", attributes);
    if (primitive.indices >= 0) node.add("indices", Jzon::Node(primitive.indices));
    if (!primitive.targets.empty()) {
        Jzon::Node targets = Jzon::array();
        for (const auto& target : primitive.targets) {
            // The object is added even when both accessors are -1, so that target positions keep
            // matching the mesh's weights and target names.
            Jzon::Node t = Jzon::object();
            if (target.first >= 0) t.add("POSITION", Jzon::Node(target.first));
            if (target.second >= 0) t.add("NORMAL", Jzon::Node(target.second));
            targets.add(t);
        }
        node.add("targets", targets);
    }
    if (primitive.dracoBufferView >= 0) {
        Jzon::Node dracoAttributes = Jzon::object();
        // These numbers are attribute ids inside the compressed data, unlike the accessor indices
        // in the primitive's own "attributes".
        for (const auto& entry : primitive.dracoAttributes) dracoAttributes.add(entry.first, Jzon::Node(entry.second));
        Jzon::Node draco = Jzon::object();
        draco.add("bufferView", Jzon::Node(primitive.dracoBufferView));
        draco.add("attributes", dracoAttributes);
        Jzon::Node extensions = Jzon::object();
        extensions.add(kDracoExtension, draco);
        node.add("extensions", extensions);
    }
    return node;
}

Jzon::Node Serialize(const MeshData& mesh) {
    Jzon::Node node = Jzon::object();
    Jzon::Node primitives = Jzon::array();
    for (const PrimitiveData& primitive : mesh.primitives) primitives.add(Serialize(primitive));
    node.add("primitives", primitives);
    if (!mesh.weights.empty()) {
        node.add("weights", toArray(mesh.weights));
        // Targets without names get no list: one of empty names would name
        // every target alike.
        if (std::any_of(mesh.targetNames.begin(), mesh.targetNames.end(),
                        [](const std::string& name) { return !name.empty(); })) {
            Jzon::Node extras = Jzon::object();
            extras.add("targetNames", toArray(mesh.targetNames));
            node.add("extras", extras);
        }
    }
    return node;
}

Jzon::Node Serialize(const SkinData& skin) {
    Jzon::Node node = Jzon::object();
    node.add("joints", toArray(skin.joints));
    node.add("inverseBindMatrices", Jzon::Node(skin.inverseBindMatrices));
    if (skin.skeleton >= 0) node.add("skeleton", Jzon::Node(skin.skeleton));
    return node;
}

Jzon::Node Serialize(const AnimationData::Channel& channel) {
    Jzon::Node node = Jzon::object();
    // The index counts within the samplers of the same animation, so both lists must be written in
    // their stored order.
    node.add("sampler", Jzon::Node(channel.sampler));
    Jzon::Node target = Jzon::object();
    target.add("node", Jzon::Node(channel.node));
    target.add("path", Jzon::Node(channel.path));
    node.add("target", target);
    return node;
}

Jzon::Node Serialize(const AnimationData::Sampler& sampler) {
    Jzon::Node node = Jzon::object();
    node.add("input", Jzon::Node(sampler.input));
    node.add("interpolation", Jzon::Node(sampler.interpolation));
    node.add("output", Jzon::Node(sampler.output));
    return node;
}

Jzon::Node Serialize(const AnimationData& animation) {
    Jzon::Node node = Jzon::object();
    node.add("name", Jzon::Node(animation.name));
    Jzon::Node channels = Jzon::array();
    for (const auto& channel : animation.channels) channels.add(Serialize(channel));
    node.add("channels", channels);
    Jzon::Node samplers = Jzon::array();
    for (const auto& sampler : animation.samplers) samplers.add(Serialize(sampler));
    node.add("samplers", samplers);
    return node;
}

bool Serialize(const std::string& path, const std::string& version, BufferData& buffer,
               const std::vector<NodeData>& nodes, const std::vector<MeshData>& meshes,
               const std::vector<SkinData>& skins, const std::vector<AnimationData>& animations) {
    // glTF forbids empty arrays and empty buffers: whatever is empty is left out.
    Jzon::Node document = Jzon::object();
    Jzon::Node asset = Jzon::object();
    asset.add("generator", Jzon::Node("Lumbrane Converter v" + version));
    asset.add("version", Jzon::Node("2.0"));
    document.add("asset", asset);
    document.add("scene", Jzon::Node(0));

    // The lists are made a record at a time while the text is written: a
    // scene of a million nodes is never held as a whole tree.
    std::vector<Jzon::Writer::StreamedArray> lists;
    // The inner function keeps a reference to the records and is used only when the text is
    // written. The records must therefore stay alive and unchanged until WriteGLBFile has rendered
    // the document, and lists must be handed to it together with the document.
    auto addList = [&document, &lists](const char* key, const auto& records) {
        if (records.empty()) return;
        lists.push_back(Jzon::streamedArray(records.size(), [&records](size_t i) { return Serialize(records[i]); }));
        document.add(key, lists.back().array);
    };
    addList("nodes", nodes);
    addList("meshes", meshes);
    addList("skins", skins);
    addList("animations", animations);
    // The same condition decides in WriteGLBFile whether a binary chunk is written; the two must
    // agree.
    if (buffer.size() > 0) {
        Jzon::Node buffers = Jzon::array();
        buffers.add(Serialize(static_cast<const BufferData&>(buffer)));
        document.add("buffers", buffers);
    }
    addList("bufferViews", buffer.bufferViews);
    addList("accessors", buffer.accessors);

    Jzon::Node scene = Jzon::object();
    if (!nodes.empty()) {
        Jzon::Node roots = Jzon::array();
        // Node 0 is the only root listed, so the other nodes are part of the scene only if its
        // children lead to them.
        roots.add(Jzon::Node(0));
        scene.add("nodes", roots);
    }
    Jzon::Node scenes = Jzon::array();
    scenes.add(scene);
    document.add("scenes", scenes);

    if (usesDraco(meshes)) {
        Jzon::Node used = Jzon::array();
        used.add(Jzon::Node(kDracoExtension));
        document.add("extensionsUsed", used);
        // Besides being declared as used, the extension is marked as required, which tells readers
        // without Draco support not to load the file.
        Jzon::Node required = Jzon::array();
        required.add(Jzon::Node(kDracoExtension));
        document.add("extensionsRequired", required);
    }
    return WriteGLBFile(path, document, buffer, lists);
}

bool WriteGLBFile(const std::string& path, Jzon::Node& document, const BufferData& buffer,
                  const std::vector<Jzon::Writer::StreamedArray>& streamed) {
    // The chunks are written one after the other, straight from the document
    // text and the buffer.
    std::string json;
    Jzon::Writer(Jzon::NoFormat).writeString(document, json, streamed);
    // Takes the lengths before padding and adds in 64 bits, so a total beyond 4 GiB is seen here
    // instead of wrapping in the header's 32-bit fields. The check comes before the output is
    // opened.
    const uint64_t total = GLBFileLength(json.size(), buffer.size());
    if (buffer.tooLarge || total > kMaxGLBFileLength) {
        std::cerr << "error: GLB file '" << path << "' would take "
                  << (buffer.tooLarge ? std::string("more than 4 GiB") : std::to_string(total) + " bytes")
                  << ", more than the 4 GiB - 1 bytes that a GLB file can hold" << std::endl;
        return false;
    }
    while (json.size() % 4 != 0) json += ' ';
    // The outer modulo turns 4 into 0 for sizes already aligned: 10 bytes get 2 of padding, 12 get
    // none.
    const size_t binPadding = (4 - buffer.size() % 4) % 4;
    const size_t binLength = buffer.size() == 0 ? 0 : buffer.size() + binPadding;

    // Holds the 12-byte file header and the 8-byte header of the JSON chunk.
    std::string header(20, '\0');
    putUint32(header, 0, 0x46546C67u);  // "glTF"
    putUint32(header, 4, 2);
    // Must equal the bytes written below. A text of 101 bytes padded to 104 and a buffer of 10
    // padded to 12 give 20 + 104 + 8 + 12 = 144.
    putUint32(header, 8, uint32_t(total));
    // A chunk's length counts its padding, so this has to follow the loop that pads the text with
    // spaces.
    putUint32(header, 12, uint32_t(json.size()));
    putUint32(header, 16, 0x4E4F534Au);  // "JSON"

    OutputFile output(path, OutputFile::Mode::Binary);
    std::ostream& file = output.stream();
    file.write(header.data(), std::streamsize(header.size()));
    file.write(json.data(), std::streamsize(json.size()));
    if (buffer.size() > 0) {
        std::string binHeader(8, '\0');
        putUint32(binHeader, 0, uint32_t(binLength));
        putUint32(binHeader, 4, 0x004E4942u);  // "BIN\0"
        file.write(binHeader.data(), std::streamsize(binHeader.size()));
        writeBuffer(file, buffer);
        file.write("\0\0\0", std::streamsize(binPadding));
    }
    // The writes above are not checked one by one; success is reported only when commit succeeds.
    if (!output.commit()) {
        std::cerr << "error: failed to write GLB file '" << path << "': " << output.error() << std::endl;
        return false;
    }
    return true;
}
