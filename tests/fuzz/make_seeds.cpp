// Writes the small seed documents of the fuzz targets: fuzz_seeds OUTDIR
// creates OUTDIR/<target>/ and fills it. The sample models of the system's
// assimp-testmodels package are added by scripts/fuzz.sh from where they are
// installed.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Jzon.h"
#include "fbx_test_writer.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as given, and an existing file is replaced. A stream that failed to
// open ignores the write, so the single check covers both cases. Callers in this file don't use
// the result: a failure is reported on stderr and the next seed is tried.
bool Write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::fprintf(stderr, "Cannot write %s\n", path.string().c_str());
    return static_cast<bool>(out);
}

// Writes hand-written texts, some of them malformed on purpose, then one tree built through Jzon
// itself and written in two formats.
void JsonSeeds(const fs::path& dir) {
    const char* texts[] = {
        "{\"version\": 1, \"data\": [true, null, \"float32\"]}",
        "{\"ignore_rrs_nodes\": [\"root\", \"hips\"], \"inherit_rrs_nodes\": [\"spine\"]}",
        "// comment\n{\"a\" 1 \"b\": 2, /* block */ \"c\": [1 2, -3.5e+2, .5, TRUE, False, NULL],}",
        "[\"tab\\tquote\\\" slash\\\\ unicode \\u00e9\", {\"na\\\"me\": {}}, [[[]]]]",
        "{\"unquoted\": word, \"open\": [1, 2",
        "[1e-05, 2E+3, -0, 1.2.3, --1, 5-, E7]",
    };
    // The files are text0.json to text5.json in array order, so a new text belongs at the end if
    // the existing names are to keep their contents.
    int n = 0;
    for (const char* t : texts) Write(dir / ("text" + std::to_string(n++) + ".json"), t);

    // A tree written by our own writer, indented and compact.
    Jzon::Node root = Jzon::object();
    Jzon::Node list = Jzon::array();
    // The list, and the inner object further down, are filled before they are handed to root, so
    // the result doesn't depend on whether Jzon copies a node or shares it.
    list.add(1.5f);
    list.add("two\nlines");
    list.add(true);
    list.add(Jzon::null());
    root.add("list", list);
    Jzon::Node inner = Jzon::object();
    inner.add("int", 42);
    inner.add("name", "\"quoted\" \\ text");
    root.add("inner", inner);
    std::string text;
    Jzon::Writer(Jzon::StandardFormat).writeString(root, text);
    Write(dir / "written_pretty.json", text);
    // The string is reused. Emptying it first means the compact file can't begin with the indented
    // text, whatever writeString does with earlier contents.
    text.clear();
    Jzon::Writer(Jzon::NoFormat).writeString(root, text);
    Write(dir / "written_compact.json", text);
}

// Little-endian binary data of a GLB buffer, with the buffer views and
// accessors that describe it.
class BinBuilder {
public:
    // Appends the values as one buffer view and returns the view's index.
    template <typename T>
    int View(const std::vector<T>& values, int target = 0) {
        while (bytes.size() % 4) bytes.push_back(0);
        // The padding above puts the view on a four-byte boundary, enough for the largest
        // component used here, a float. In FullGlb the three 16-bit indices fill bytes 192 to 197,
        // so the next view starts at 200. The index view's byteLength stays 6, because padding
        // belongs to no view.
        size_t offset = bytes.size();
        bytes.resize(offset + values.size() * sizeof(T));
        // The values are copied in the machine's own byte order, so the little-endian layout
        // relies on a little-endian host. T must be plain data. The address is taken after the
        // resize, which may move the string's storage.
        std::memcpy(&bytes[offset], values.data(), values.size() * sizeof(T));
        std::string v = "{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                        ",\"byteLength\":" + std::to_string(values.size() * sizeof(T));
        // Zero means that no target is written. Vertex data passes 34962 and index data 34963,
        // while matrices, animation data and the image leave it out.
        if (target) v += ",\"target\":" + std::to_string(target);
        views.push_back(v + "}");
        return static_cast<int>(views.size() - 1);
    }

    // Describes a view made earlier by View and returns the accessor's index. The count is in
    // elements, not components: nine floats are 3 of "VEC3". No byteOffset is written, so the
    // accessor starts where its view starts. The extra text is inserted as it is before the
    // closing brace and must therefore begin with a comma.
    int Accessor(int view, int componentType, int count, const std::string& type,
                 const std::string& extra = std::string()) {
        accessors.push_back("{\"bufferView\":" + std::to_string(view) +
                            ",\"componentType\":" + std::to_string(componentType) +
                            ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}");
        return static_cast<int>(accessors.size() - 1);
    }

    // Becomes the binary chunk. Views refer to it by offset, so bytes may be appended but not
    // inserted.
    std::string bytes;
    // Finished JSON objects, as are the accessors. A position in the vector is the index used in
    // the document, so the order must not change once an index has been handed out.
    std::vector<std::string> views;
    std::vector<std::string> accessors;
};

// Puts commas between the items only. An empty list gives an empty string, which between the
// callers' brackets is still a valid JSON array.
std::string Join(const std::vector<std::string>& items) {
    std::string s;
    for (const std::string& i : items) s += (s.empty() ? "" : ",") + i;
    return s;
}

// Shifting puts the lowest byte first on any host: 300 becomes 2C 01 00 00.
void PutU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A GLB file. With a residue from 0 to 7, its last chunk (the binary one, or
// the JSON one when there is none) is lengthened by zero bytes or spaces until
// the file's size modulo 8 is the residue: the convert target chooses its
// outputs and processing steps by that.
std::string Glb(std::string json, std::string bin, int residue = -1) {
    while (json.size() % 4) json.push_back(' ');
    while (bin.size() % 4) bin.push_back('\0');
    if (residue >= 0) {
        // The 12 bytes are the file header and each 8 is a chunk header. Both chunks are already
        // padded to four bytes, so the size modulo 8 is 0 or 4 here.
        const size_t size = 12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size());
        // Adding 8 keeps the difference from going below zero. For residue 3 and a size that
        // leaves 4, extra is (3 + 8 - 4) % 8 = 7, and 4 + 7 = 11 leaves 3. Only the last chunk can
        // take these bytes: lengthening an earlier one would move the next chunk off its four-byte
        // boundary.
        const size_t extra = (static_cast<size_t>(residue) + 8 - size % 8) % 8;
        if (bin.empty())
            json.append(extra, ' ');
        else
            bin.append(extra, '\0');
    }
    // ReadGltf and ExtensionFor in fuzz_inputs.cpp recognise a GLB file by these four characters.
    std::string out = "glTF";
    PutU32(out, 2);
    // The size is added up again because either chunk may have grown since it was first worked
    // out.
    PutU32(out, static_cast<uint32_t>(12 + 8 + json.size() + (bin.empty() ? 0 : 8 + bin.size())));
    PutU32(out, static_cast<uint32_t>(json.size()));
    out += "JSON" + json;
    if (!bin.empty()) {
        PutU32(out, static_cast<uint32_t>(bin.size()));
        // The explicit length of 4 keeps the zero byte of the chunk type. Built from the bare
        // literal, the string would stop after three characters and shift the data that follows.
        out += std::string("BIN\0", 4) + bin;
    }
    return out;
}

// A skinned, morphing, textured triangle with an animation, a camera and a
// light: every part of the format that the reader converts.
std::string FullGlb(std::string* gltfText, int residue = -1) {
    // Each accessor is made together with its own view, so the two numberings run in step from 0
    // to 14. The image comes last as view 15 and has no accessor.
    BinBuilder b;
    const float x = 1.0f;
    int pos = b.Accessor(b.View(std::vector<float>{0, 0, 0, x, 0, 0, 0, x, 0}, 34962), 5126, 3, "VEC3",
                         ",\"min\":[0,0,0],\"max\":[1,1,0]");
    int nrm = b.Accessor(b.View(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, 34962), 5126, 3, "VEC3");
    // Normalized 16-bit values: 65535 stands for 1.0, so the corners are (0,0), (1,0) and (0,1).
    int uv = b.Accessor(b.View(std::vector<uint16_t>{0, 0, 65535, 0, 0, 65535}, 34962), 5123, 3, "VEC2",
                        ",\"normalized\":true");
    int col = b.Accessor(b.View(std::vector<uint8_t>{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0}, 34962), 5121, 3, "VEC3",
                         ",\"normalized\":true,\"byteStride\":4");
    // Joint numbers are positions in the skin's joint list [2,5], not node numbers. With the
    // weights below, the first vertex follows joint0, the second follows both joints by half, and
    // the third names joint1 first and follows it alone.
    int joints = b.Accessor(b.View(std::vector<uint8_t>{0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0}, 34962), 5121, 3, "VEC4");
    int weights =
        b.Accessor(b.View(std::vector<float>{1, 0, 0, 0, .5f, .5f, 0, 0, 1, 0, 0, 0}, 34962), 5126, 3, "VEC4");
    int morph = b.Accessor(b.View(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1}, 34962), 5126, 3, "VEC3");
    int idx = b.Accessor(b.View(std::vector<uint16_t>{0, 1, 2}, 34963), 5123, 3, "SCALAR");
    // Matrices are stored column by column, in the order of the skin's joints. The second one
    // moves x by -1, the opposite of joint1's own translation of 1.
    int ibm = b.Accessor(b.View(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1,
                                                   1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1}),
                         5126, 2, "MAT4");
    int times = b.Accessor(b.View(std::vector<float>{0, 1}), 5126, 2, "SCALAR", ",\"min\":[0],\"max\":[1]");
    int trans = b.Accessor(b.View(std::vector<float>{0, 0, 0, 0, 1, 0}), 5126, 2, "VEC3");
    // Two quaternions in x, y, z, w order. 32767 stands for 1.0, so the first is no rotation;
    // 23170 / 32767 is about 0.7071, which makes the second a turn of 90 degrees about y.
    int rot = b.Accessor(b.View(std::vector<int16_t>{0, 0, 0, 32767, 0, 23170, 0, 23170}), 5122, 2, "VEC4",
                         ",\"normalized\":true");
    int cubicTimes = b.Accessor(b.View(std::vector<float>{0, 2}), 5126, 2, "SCALAR");
    // A cubic spline stores three vectors per key: in-tangent, value and out-tangent. Two keys
    // therefore need a count of 6. The tangents are zero and the scale goes from 1 to 2.
    int scale =
        b.Accessor(b.View(std::vector<float>{0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0}), 5126, 6, "VEC3");
    // One weight per key, because the mesh has a single morph target. A second target would need
    // two values for each time.
    int wts = b.Accessor(b.View(std::vector<float>{0, 1}), 5126, 2, "SCALAR");
    // A 1x1 PNG-like image; the reader only copies the bytes.
    int image = b.View(std::vector<uint8_t>{0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0, 0, 0});

    auto n = [](int i) { return std::to_string(i); };
    // Node references are positions in the list: 0 root, 1 mesh, 2 joint0, 3 camera, 4 light, 5
    // joint1. The children, the skin and the animation channels use these numbers, so a node added
    // anywhere but at the end shifts them. The second primitive has no indices and shares the
    // first one's positions.
    std::string json =
        "{\"asset\":{\"version\":\"2.0\",\"generator\":\"seed\"},\"scene\":0,"
        "\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":["
        "{\"name\":\"root\",\"children\":[1,2,3,4],\"translation\":[1,2,3],\"rotation\":[0,0,0,1],\"scale\":[1,1,1]},"
        "{\"name\":\"mesh\",\"mesh\":0,\"skin\":0,\"weights\":[0.25]},"
        "{\"name\":\"joint0\",\"children\":[5],\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1]},"
        "{\"name\":\"camera\",\"camera\":0},"
        "{\"name\":\"light\",\"extensions\":{\"KHR_lights_punctual\":{\"light\":0}}},"
        "{\"name\":\"joint1\",\"translation\":[1,0,0]}],"
        "\"meshes\":[{\"name\":\"tri\",\"weights\":[0],\"primitives\":[{\"mode\":4,\"indices\":" +
        n(idx) + ",\"material\":0,\"attributes\":{\"POSITION\":" + n(pos) + ",\"NORMAL\":" + n(nrm) +
        ",\"TEXCOORD_0\":" + n(uv) + ",\"COLOR_0\":" + n(col) + ",\"JOINTS_0\":" + n(joints) +
        ",\"WEIGHTS_0\":" + n(weights) + "},\"targets\":[{\"POSITION\":" + n(morph) +
        "}]},{\"mode\":0,\"attributes\":{\"POSITION\":" + n(pos) +
        "}}]}],"
        "\"skins\":[{\"joints\":[2,5],\"skeleton\":2,\"inverseBindMatrices\":" +
        n(ibm) +
        "}],"
        "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":0.8,\"znear\":0.1,\"zfar\":100,"
        "\"aspectRatio\":1.5}},{\"type\":\"orthographic\",\"orthographic\":{\"xmag\":1,\"ymag\":1,\"znear\":0,"
        "\"zfar\":10}}],"
        "\"extensionsUsed\":[\"KHR_lights_punctual\",\"KHR_texture_transform\",\"KHR_materials_emissive_strength\"],"
        "\"extensions\":{\"KHR_lights_punctual\":{\"lights\":[{\"type\":\"spot\",\"color\":[1,0.5,0],"
        "\"intensity\":2,\"range\":10,\"spot\":{\"innerConeAngle\":0.2,\"outerConeAngle\":0.6}},"
        "{\"type\":\"point\"},{\"type\":\"directional\"}]}},"
        "\"materials\":[{\"name\":\"mat\",\"doubleSided\":true,\"alphaMode\":\"MASK\",\"alphaCutoff\":0.3,"
        "\"emissiveFactor\":[1,0,0],\"pbrMetallicRoughness\":{\"baseColorFactor\":[1,1,1,0.5],"
        "\"metallicFactor\":0.2,\"roughnessFactor\":0.7,\"baseColorTexture\":{\"index\":0,\"texCoord\":0,"
        "\"extensions\":{\"KHR_texture_transform\":{\"offset\":[0.5,0],\"rotation\":0.1,\"scale\":[2,2]}}},"
        "\"metallicRoughnessTexture\":{\"index\":0}},\"normalTexture\":{\"index\":0,\"scale\":0.5},"
        "\"occlusionTexture\":{\"index\":0,\"strength\":0.5},\"emissiveTexture\":{\"index\":0},"
        "\"extensions\":{\"KHR_materials_emissive_strength\":{\"emissiveStrength\":2}}}],"
        "\"textures\":[{\"sampler\":0,\"source\":0}],"
        "\"samplers\":[{\"magFilter\":9729,\"minFilter\":9987,\"wrapS\":33648,\"wrapT\":33071}],"
        "\"images\":[{\"name\":\"img\",\"mimeType\":\"image/png\",\"bufferView\":" +
        n(image) +
        "}],"
        "\"animations\":[{\"name\":\"take\",\"samplers\":["
        "{\"input\":" +
        n(times) + ",\"output\":" + n(trans) +
        ",\"interpolation\":\"LINEAR\"},"
        "{\"input\":" +
        n(times) + ",\"output\":" + n(rot) +
        ",\"interpolation\":\"STEP\"},"
        "{\"input\":" +
        n(cubicTimes) + ",\"output\":" + n(scale) +
        ",\"interpolation\":\"CUBICSPLINE\"},"
        "{\"input\":" +
        n(times) + ",\"output\":" + n(wts) +
        "}],"
        "\"channels\":[{\"sampler\":0,\"target\":{\"node\":2,\"path\":\"translation\"}},"
        "{\"sampler\":1,\"target\":{\"node\":5,\"path\":\"rotation\"}},"
        "{\"sampler\":2,\"target\":{\"node\":0,\"path\":\"scale\"}},"
        "{\"sampler\":3,\"target\":{\"node\":1,\"path\":\"weights\"}}]}],"
        "\"accessors\":[" +
        Join(b.accessors) +
        "],"
        "\"bufferViews\":[" +
        Join(b.views) +
        "],"
        "\"buffers\":[{\"byteLength\":" +
        n(static_cast<int>(b.bytes.size())) + "}]}";
    // The text is handed out only on request; ConvertGltfSeeds passes null. Its buffer length is
    // that of the builder's bytes and doesn't count what Glb appends to reach a residue.
    if (gltfText) *gltfText = json;
    return Glb(json, b.bytes, residue);
}

// A skinned, coloured grid of 3 x 3 vertices with normals and texture
// coordinates and no morph targets: a mesh that UV unwrapping and Draco
// compression both take.
std::string MeshGlb(int residue) {
    BinBuilder b;
    std::vector<float> positions, normals, uvs, colors, weights;
    std::vector<uint8_t> joints;
    // Vertices are added row by row, so the vertex at (x, y) has number 3 * y + x. The index loop
    // below depends on this order.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            // Only the centre vertex is raised, so the grid isn't flat. The height of 0.5 appears
            // again in the hand-written maximum of the position accessor and must be changed in
            // both places.
            const float z = (x == 1 && y == 1) ? 0.5f : 0.0f;
            positions.insert(positions.end(), {float(x), float(y), z});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            uvs.insert(uvs.end(), {x * 0.5f, y * 0.5f});
            colors.insert(colors.end(), {x * 0.5f, y * 0.5f, 1.0f, 1.0f});
            joints.insert(joints.end(), {0, 1, 0, 0});
            // The two weights add up to 1 in each column: 1 and 0 at x = 0, a half each at x = 1,
            // 0 and 1 at x = 2.
            weights.insert(weights.end(), {1.0f - x * 0.5f, x * 0.5f, 0.0f, 0.0f});
        }
    std::vector<uint16_t> indices;
    for (uint16_t y = 0; y < 2; ++y)
        for (uint16_t x = 0; x < 2; ++x) {
            // The first corner of a cell; its neighbours are v + 1 in the row, and v + 3 and v + 4
            // in the next row. The last cell has v = 4 and gives the triangles 4, 5, 8 and 4, 8,
            // 7. Four cells make 24 indices.
            const uint16_t v = static_cast<uint16_t>(3 * y + x);
            indices.insert(indices.end(), {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 4), v,
                                           static_cast<uint16_t>(v + 4), static_cast<uint16_t>(v + 3)});
        }
    int pos = b.Accessor(b.View(positions, 34962), 5126, 9, "VEC3", ",\"min\":[0,0,0],\"max\":[2,2,0.5]");
    int nrm = b.Accessor(b.View(normals, 34962), 5126, 9, "VEC3");
    int uv = b.Accessor(b.View(uvs, 34962), 5126, 9, "VEC2");
    int col = b.Accessor(b.View(colors, 34962), 5126, 9, "VEC4");
    int jnt = b.Accessor(b.View(joints, 34962), 5121, 9, "VEC4");
    int wgt = b.Accessor(b.View(weights, 34962), 5126, 9, "VEC4");
    int idx = b.Accessor(b.View(indices, 34963), 5123, static_cast<int>(indices.size()), "SCALAR");
    int ibm = b.Accessor(b.View(std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0,  0, 0, 1,
                                                   1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, 0, 0, 1}),
                         5126, 2, "MAT4");
    auto n = [](int i) { return std::to_string(i); };
    std::string json =
        "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],"
        "\"nodes\":[{\"name\":\"geo_GRP\",\"children\":[1,2]},{\"name\":\"grid\",\"mesh\":0,\"skin\":0},"
        "{\"name\":\"joint0\",\"children\":[3]},{\"name\":\"joint1\",\"translation\":[1,0,0]}],"
        "\"meshes\":[{\"primitives\":[{\"indices\":" +
        n(idx) + ",\"attributes\":{\"POSITION\":" + n(pos) + ",\"NORMAL\":" + n(nrm) + ",\"TEXCOORD_0\":" + n(uv) +
        ",\"COLOR_0\":" + n(col) + ",\"JOINTS_0\":" + n(jnt) + ",\"WEIGHTS_0\":" + n(wgt) +
        "}}]}],"
        "\"skins\":[{\"joints\":[2,3],\"inverseBindMatrices\":" +
        n(ibm) +
        "}],"
        "\"accessors\":[" +
        Join(b.accessors) +
        "],"
        "\"bufferViews\":[" +
        Join(b.views) +
        "],"
        "\"buffers\":[{\"byteLength\":" +
        n(static_cast<int>(b.bytes.size())) + "}]}";
    return Glb(json, b.bytes, residue);
}

// Called for both the gltf and the convert folder.
void GltfSeeds(const fs::path& dir) {
    std::string gltfText;
    Write(dir / "full.glb", FullGlb(&gltfText));
    // The same document as ".gltf" text: its buffers are not loaded.
    Write(dir / "full.gltf", gltfText);
    // With no binary data, Glb writes the JSON chunk alone. The 27 characters are padded to 28,
    // which makes a file of 12 + 8 + 28 = 48 bytes.
    Write(dir / "empty.glb", Glb("{\"asset\":{\"version\":\"2.0\"}}", std::string()));
    Write(dir / "nodes_only.gltf",
          "{\"asset\":{\"version\":\"2.0\"},\"nodes\":[{\"name\":\"a\",\"children\":[1]},{\"name\":\"b\"}],"
          "\"scenes\":[{\"nodes\":[0]}]}");
}

// The convert target's seeds: the glTF seeds, and the mesh and the full
// scene in every size residue, so that each layout and each processing step
// starts from a valid file.
void ConvertGltfSeeds(const fs::path& dir) {
    GltfSeeds(dir);
    // ConvertChoicesFor looks at the three lowest bits of the size, so eight residues cover its
    // combinations. Residue 5, for example, gives the JSON layout, no unwrapping and Draco
    // compression.
    for (int residue = 0; residue < 8; ++residue) {
        Write(dir / ("mesh_" + std::to_string(residue) + ".glb"), MeshGlb(residue));
        Write(dir / ("full_" + std::to_string(residue) + ".glb"), FullGlb(nullptr, residue));
    }
}

// A rig the FBX import accepts: "geo_GRP" with a blend-shape mesh, joints,
// a camera and a light, and two takes with transform and weight curves.
fbxtest::SceneBuilder RigScene() {
    using namespace fbxtest;
    // The Add calls return ids that later calls take as parent or target, so an object has to be
    // added before whatever hangs on it.
    SceneBuilder b;
    b.SetUnitScale(2.54);
    b.SetAxes(2, 1, 1, -1, 0, 1);
    b.AddTemplate("Model", "FbxNode", {PDouble3("Lcl Scaling", 1, 1, 1, "Lcl Scaling"), PEnum("RotationOrder", 0)});
    int64_t top = b.AddModel("root");
    b.AddProperties(top, {PDouble3("Lcl Translation", 1, 2, 3, "Lcl Translation"),
                          PDouble3("Lcl Rotation", 10, 20, 30, "Lcl Rotation"), PEnum("RotationOrder", 4)});
    int64_t geo = b.AddModel("geo_GRP", top);
    int64_t head = b.AddModel("head_GRP", geo);
    int64_t face = b.AddModel("face", head, "Mesh");
    // Five points and three polygons. FBX marks the last corner of a polygon by storing its
    // bitwise complement, so ~3 closes the quad 0, 1, 2, 3. Then come the triangle 1, 4, 2 and a
    // degenerate one that uses point 0 three times.
    int64_t mesh = b.AddMesh(face, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 2, 2}, {0, 1, 2, ~3, 1, 4, ~2, 0, 0, ~0});
    int64_t shapes = b.AddBlendShape(mesh, "shapes");
    int64_t jaw = b.AddBlendShapeChannel(shapes, "shapes.jawOpen");
    b.AddBlendShapeChannel(shapes, "shapes.mouthSmile_L");
    // Hips and Spine are also the names in the node filter that EnsureNodeFilter writes in
    // fuzz_inputs.cpp. Renaming them here would leave that filter without a match in this rig.
    int64_t hips = b.AddModel("Hips", top, "LimbNode");
    b.AddAttribute(hips, "LimbNode");
    int64_t spine = b.AddModel("Spine", hips, "LimbNode");
    b.AddAttribute(spine, "LimbNode");
    b.AddProperties(spine, {PDouble3("Lcl Scaling", 2, 2, 2, "Lcl Scaling"), PEnum("InheritType", 2)});
    int64_t cam = b.AddModel("Cam", top, "Camera");
    b.AddAttribute(cam, "Camera",
                   {PDouble("NearPlane", 0.5), PEnum("ApertureMode", 1), PDouble("FieldOfView", 70.0, "FieldOfView")});
    int64_t lamp = b.AddModel("Lamp", top, "Light");
    b.AddAttribute(lamp, "Light",
                   {PEnum("LightType", 2), PDouble("OuterAngle", 30.0), PEnum("DecayType", 1),
                    PDouble3("Color", 0.5, 0.25, 1.0, "Color")});
    int64_t stack = b.AddStack("Take 001");
    int64_t layer = b.AddLayer(stack);
    // The node lists a value for each of the three channels, but only X and Y get a curve below; Z
    // has just the listed 0.
    int64_t t = b.AddCurveNode(layer, hips, "Lcl Translation", "T", {{"X", 0}, {"Y", 1}, {"Z", 0}});
    b.AddCurve(t, "X", {{0.0, 0.0f, 4}, {0.5, 1.0f, 8}, {1.0, 0.0f, 2}});
    b.AddCurve(t, "Y", {{0.0, 1.0f}, {1.0, 2.0f}});
    int64_t r = b.AddCurveNode(layer, spine, "Lcl Rotation", "R", {{"X", 0}, {"Y", 0}, {"Z", 0}});
    b.AddCurve(r, "Z", {{0.0, 0.0f}, {0.25, 45.0f}, {1.0, 90.0f}});
    int64_t s = b.AddCurveNode(layer, top, "Lcl Scaling", "S", {{"X", 1}, {"Y", 1}, {"Z", 1}});
    b.AddCurve(s, "X", {{0.0, 1.0f}, {1.0, 2.0f}});
    // The weight is a percentage, so the curve runs from 0 to 100 and not to 1. The second
    // blend-shape channel gets no curve.
    int64_t w = b.AddCurveNode(layer, jaw, "DeformPercent", "DeformPercent", {{"d|DeformPercent", 0}});
    b.AddCurve(w, "d|DeformPercent", {{0.0, 0.0f}, {1.0, 100.0f}});
    int64_t second = b.AddStack("Second take");
    int64_t layer2 = b.AddLayer(second);
    int64_t t2 = b.AddCurveNode(layer2, top, "Lcl Translation", "T", {{"X", 0}, {"Y", 0}, {"Z", 0}});
    // The keys begin at 2.0, which gives the import a take that doesn't start at time zero.
    b.AddCurve(t2, "Z", {{2.0, 0.0f}, {3.0, 1.0f}});
    return b;
}

// Writes one rig in several encodings, so that the same content goes through the binary and the
// text reader. Binary record headers widen to 64 bits at version 7500, hence a file on either side
// of that limit.
void FbxSeeds(const fs::path& dir) {
    const fbxtest::SceneBuilder rig = RigScene();
    Write(dir / "rig_7400_deflated.fbx", rig.Binary(7400, true));
    Write(dir / "rig_7400_raw.fbx", rig.Binary(7400, false));
    Write(dir / "rig_7500.fbx", rig.Binary(7500, true));
    Write(dir / "rig_7400_ascii.fbx", rig.Ascii(7400));
    fbxtest::SceneBuilder small;
    small.AddModel("geo_GRP");
    Write(dir / "small_7100.fbx", small.Binary(7100, false));
    Write(dir / "small_7700_ascii.fbx", small.Ascii(7700));
}

// Small files of the formats read through Assimp, beside Debian's samples:
// an OBJ polygon with a cluster of corners, and a 3DS file of two objects.
void AssimpSeeds(const fs::path& dir) {
    std::string obj = "o geo_GRP\n";
    std::string face = "f";
    const int corners = 40;
    for (int i = 0; i < corners; ++i) {
        // The angle stays below 3 radians, so the outline never completes a half turn. The first
        // 20 corners lie on a circle of radius 1, the other 20 within 0.001 of the origin. That is
        // still coarse enough for the six decimals of std::to_string to keep neighbouring corners
        // apart.
        const double angle = 3.0 * i / corners;
        const double r = i < corners / 2 ? 1.0 : 0.001;
        obj += "v " + std::to_string(r * std::cos(angle)) + " " + std::to_string(r * std::sin(angle)) + " 0\n";
        // OBJ counts vertices from 1. The face line is collected apart from the vertices because
        // it is written after them.
        face += " " + std::to_string(i + 1);
    }
    Write(dir / "polygon.obj", obj + face + "\n");

    // Builds a 3DS chunk: a two-byte id, a four-byte length and the body, low bytes first. The
    // length includes the six header bytes, so a body of 4 bytes gives 10. It is taken from the
    // finished body, which is why nested chunks are built from the inside out.
    auto chunk = [](uint16_t id, const std::string& body) {
        std::string c(6, '\0');
        const uint32_t length = uint32_t(body.size() + 6);
        for (int i = 0; i < 2; ++i) c[size_t(i)] = char(id >> (8 * i));
        for (int i = 0; i < 4; ++i) c[size_t(2 + i)] = char(length >> (8 * i));
        return c + body;
    };
    auto u16 = [](uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    auto f32 = [](float v) {
        std::string b(4, '\0');
        std::memcpy(&b[0], &v, 4);
        return b;
    };
    std::string objects;
    for (int k = 0; k < 2; ++k) {
        // Both lists begin with their element count. The faces are a count of 1, the corners 0, 1
        // and 2, and a closing zero word.
        std::string vertices = u16(3), faces = u16(1) + u16(0) + u16(1) + u16(2) + u16(0);
        // The last coordinate is the object's number, so the third vertex is (0,1,0) in the first
        // object and (0,1,1) in the second.
        for (float v : {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, float(k)}) vertices += f32(v);
        const std::string mesh = chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, faces));
        // The object's name ends at a zero byte, which has to be appended as a string of its own;
        // the mesh chunk follows directly.
        objects += chunk(0x4000, (k == 0 ? std::string("geo_GRP") : "part") + std::string(1, '\0') + mesh);
    }
    // The outer id 0x4D4D is written as the letters MM, by which AssimpExtensionFor chooses
    // ".3ds".
    Write(dir / "objects.3ds", chunk(0x4D4D, chunk(0x0002, std::string{3, 0, 0, 0}) + chunk(0x3D3D, objects)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: fuzz_seeds OUTDIR\n");
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    // The folder names are the target names that FindTarget accepts. With an error code the call
    // doesn't throw; a folder that can't be created shows up as the "Cannot write" messages of its
    // files.
    for (const char* target : {"jzon", "fbx", "assimp", "gltf", "convert"}) fs::create_directories(out / target, ec);
    JsonSeeds(out / "jzon");
    GltfSeeds(out / "gltf");
    ConvertGltfSeeds(out / "convert");
    FbxSeeds(out / "fbx");
    AssimpSeeds(out / "assimp");
    // The convert folder is filled twice, with glTF and with FBX seeds. Their extensions differ,
    // so neither set overwrites the other.
    FbxSeeds(out / "convert");
    std::printf("Seeds written to %s\n", out.string().c_str());
    return 0;
}
