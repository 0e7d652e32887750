// Meshes that carry Draco data are written as compressed primitives whose
// bitstream decodes back to the mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>

#include "DracoCompress.h"
#include "Options.h"
#include "glb_file.h"
#include "glb_scenes.h"
#include "graphics/Texture.h"
#include "writers/gltf/SceneWriteServerGLB.h"

using namespace glbtest;
using namespace scenetest;

namespace {

// Builds meshes with Draco data, writes them with SceneWriteServerGLB and reads the file back to
// check both the JSON and the bitstream. A DracoSource describes one vertex attribute for encode,
// which compresses a mesh directly with the Draco library and fills in the DracoData the writer
// expects. The first two tests use encode, so that the attribute IDs and bytes are known
// beforehand; the last one runs DracoCompress on the whole scene to see what is shared. In each
// test the Draco data has to be in place before the scene is written.
struct DracoSource {
    Semantic semantic;
    draco::GeometryAttribute::Type type;
    std::vector<float> values;  // joint indices are stored as 16-bit values
    int components;
};

// Takes vertices that have positions, normals, a first texture-coordinate set, and four joints and
// weights per vertex: each source is read for every point, and its first value starts the bounds.
// This is why callers pass gridVertices(..., true).
std::shared_ptr<DracoData> encode(const VertexBufferData& vertices, const std::vector<uint32_t>& indices) {
    draco::Mesh mesh;
    const int points = int(vertices.positions.size() / 3);
    mesh.set_num_points(points);
    // The bound i + 2 leaves out an incomplete triangle at the end of the list.
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        mesh.AddFace(
            {draco::PointIndex(indices[i]), draco::PointIndex(indices[i + 1]), draco::PointIndex(indices[i + 2])});
    DracoData result;
    const DracoSource sources[] = {
        {Semantic::Position, draco::GeometryAttribute::POSITION, vertices.positions, 3},
        {Semantic::Normal, draco::GeometryAttribute::NORMAL, vertices.normals, 3},
        {Semantic::TexCoord0, draco::GeometryAttribute::TEX_COORD, vertices.texCoords[0], 2},
        {Semantic::BlendIndices, draco::GeometryAttribute::GENERIC,
         std::vector<float>(vertices.blendIndices.begin(), vertices.blendIndices.end()), 4},
        {Semantic::BlendWeights, draco::GeometryAttribute::GENERIC, vertices.blendWeights, 4},
    };
    // Runs over the attributes as if they were interleaved: they start at 0, 12, 24, 32 and 40,
    // the joints taking 4 * 2 = 8 bytes.
    int32_t offset = 0;
    for (const DracoSource& source : sources) {
        const bool joints = source.semantic == Semantic::BlendIndices;
        const size_t size = joints ? sizeof(uint16_t) : sizeof(float);
        draco::GeometryAttribute attribute;
        attribute.Init(source.type, nullptr, source.components, joints ? draco::DT_UINT16 : draco::DT_FLOAT32, false,
                       size * source.components, 0);
        // The identity mapping makes value p belong to point p, so the loop below can store values
        // by point number.
        const int id = mesh.AddAttribute(attribute, true, points);
        DracoAttribute out;
        out.semantic = source.semantic;
        out.type = joints ? DataType::UInt16 : DataType::Float32;
        out.numComponents = source.components;
        out.offset = offset;
        out.dracoId = id;
        // The bounds start from the first point's values rather than zero, which would be wrong
        // for data lying wholly above or below zero.
        out.min.assign(source.values.begin(), source.values.begin() + source.components);
        out.max = out.min;
        for (int p = 0; p < points; ++p) {
            const float* value = source.values.data() + p * source.components;
            // Joint indices were turned into floats to fit DracoSource, but the attribute is
            // DT_UINT16 and Draco copies raw bytes, so they have to be turned back before they are
            // stored.
            const std::vector<uint16_t> shorts(value, value + source.components);
            mesh.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(p),
                                                  joints ? static_cast<const void*>(shorts.data()) : value);
            for (int c = 0; c < source.components; ++c) {
                // The bounds come from the source values, not from the decoded ones, which
                // quantization may shift slightly.
                out.min[c] = std::min(out.min[c], value[c]);
                out.max[c] = std::max(out.max[c], value[c]);
            }
        }
        offset += int32_t(size) * source.components;
        result.attributes.push_back(out);
    }
    draco::Encoder encoder;
    draco::EncoderBuffer buffer;
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(mesh, &buffer).ok());
    // The bytes are copied because the encoder's buffer ends with this function.
    result.bytes.assign(buffer.data(), buffer.data() + buffer.size());
    result.vertexCount = points;
    // Counts the indices of the faces that were added: the 12 indices of quadIndices(2) give 4
    // faces and 12 again.
    result.indexCount = int32_t(mesh.num_faces() * 3);
    return std::make_shared<DracoData>(std::move(result));
}

}  // namespace

TEST(GlbDraco, WritesCompressedPrimitivesThatDecode) {
    auto scene = std::make_unique<Scene>();
    addRoot(*scene, "root", 1);
    Mesh* compressed = newMesh(gridVertices(6, true), quadIndices(2));
    compressed->dracoData = encode(*compressed->vertices, *compressed->indices);
    // A compressed mesh keeps its skin.
    compressed->skin = new Skin();
    // The joints are added before the mesh nodes, so they become nodes 1 to 4 after the root and
    // the compressed mesh's node is number 5.
    for (uint64_t joint = 10; joint < 14; ++joint) {
        addNode(scene->root, "joint", joint);
        compressed->skin->joints.push_back(joint);
        compressed->skin->inverseBindMatrices.push_back(Matrix());
    }
    // Draco data without a bitstream (a failed encoding) is not used.
    Mesh* failed = newMesh(gridVertices(6), quadIndices(2));
    // The pointer is set but the data is empty, so the writer has to look at the contents and not
    // just at the pointer.
    failed->dracoData = std::make_shared<const DracoData>();
    addNode(scene->root, "compressed", 2)->geometry = addGeometry(*scene, "compressed", 2, {compressed});  // node 5
    addNode(scene->root, "failed", 3)->geometry = addGeometry(*scene, "failed", 3, {failed});

    const std::string path = outputPath("draco.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, scene.get(), modelOptions()));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    EXPECT_STREQ(glb.doc["extensionsUsed"][0].GetString(), "KHR_draco_mesh_compression");
    // The extension has to be listed as required too, because the compressed primitive has no
    // uncompressed copy for a reader without Draco.
    EXPECT_STREQ(glb.doc["extensionsRequired"][0].GetString(), "KHR_draco_mesh_compression");

    const rapidjson::Value& primitive = glb.at("meshes", 0)["primitives"][0];
    const rapidjson::Value& draco = primitive["extensions"]["KHR_draco_mesh_compression"];
    const rapidjson::Value& attributes = primitive["attributes"];
    ASSERT_EQ(attributes.MemberCount(), 5u);
    for (const DracoAttribute& source : compressed->dracoData->attributes) {
        const std::string name = source.semantic == Semantic::Position       ? "POSITION"
                                 : source.semantic == Semantic::Normal       ? "NORMAL"
                                 : source.semantic == Semantic::TexCoord0    ? "TEXCOORD_0"
                                 : source.semantic == Semantic::BlendIndices ? "JOINTS_0"
                                                                             : "WEIGHTS_0";
        SCOPED_TRACE(name);
        // The extension maps a name to the attribute's ID inside the bitstream, while the
        // primitive's own attributes map the same name to an accessor.
        EXPECT_EQ(draco["attributes"][name.c_str()].GetInt(), source.dracoId);
        const rapidjson::Value& accessor = glb.at("accessors", attributes[name.c_str()].GetUint());
        // The accessor has no buffer view because its values exist only in the bitstream; it still
        // gives the count, type and bounds.
        EXPECT_FALSE(accessor.HasMember("bufferView"));
        EXPECT_EQ(accessor["count"].GetInt(), 6);
        EXPECT_EQ(accessor["max"].Size(), unsigned(source.numComponents));
    }
    // The joints keep the 16-bit type they were encoded with, whereas the uncompressed path would
    // store indices up to 255 as bytes.
    EXPECT_EQ(glb.at("accessors", attributes["JOINTS_0"].GetUint())["componentType"].GetInt(), 5123);
    EXPECT_EQ(glb.at("nodes", 5)["skin"].GetInt(), 0);
    EXPECT_EQ(glb.at("skins", 0)["joints"].Size(), 4u);
    const rapidjson::Value& indices = glb.at("accessors", primitive["indices"].GetUint());
    // Indices are declared as 32-bit here even for six vertices; the 16-bit choice belongs to the
    // uncompressed path.
    EXPECT_EQ(indices["componentType"].GetInt(), 5125);
    EXPECT_EQ(indices["count"].GetInt(), 12);
    EXPECT_FALSE(indices.HasMember("bufferView"));

    // The bitstream is stored byte for byte and decodes to the mesh.
    const std::string bytes = glb.view(draco["bufferView"].GetUint());
    // Comparing with the source bytes shows that the writer passes the bitstream through and does
    // not encode it again.
    EXPECT_EQ(bytes, std::string(compressed->dracoData->bytes.begin(), compressed->dracoData->bytes.end()));
    draco::DecoderBuffer input;
    input.Init(bytes.data(), bytes.size());
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&input);
    ASSERT_TRUE(decoded.ok());
    // 12 indices make 4 triangles, and the 6 points must come back without being split or merged.
    EXPECT_EQ(decoded.value()->num_faces(), 4u);
    EXPECT_EQ(decoded.value()->num_points(), 6u);

    // The mesh whose Draco data is unusable is written uncompressed.
    const rapidjson::Value& plain = glb.at("meshes", 1)["primitives"][0];
    // The mesh falls back to ordinary index and vertex data, so it is not lost from the file.
    EXPECT_FALSE(plain.HasMember("extensions"));
    EXPECT_EQ(glb.at("accessors", plain["indices"].GetUint())["count"].GetInt(), 12);
}

// Texture coordinates of a compressed mesh are named from TEXCOORD_0 on, as
// for uncompressed vertex data: the only set, stored as set 2, is written as
// TEXCOORD_0 with the same Draco attribute, and the warning tells it.
TEST(GlbDraco, TextureCoordinateSetsAreNumberedFromZero) {
    Scene scene;
    addRoot(scene, "root", 1);
    Mesh* compressed = newMesh(gridVertices(6, true), quadIndices(2));
    // Kept as a pointer to non-const data, shared with the mesh, so that the change made below is
    // also what the writer sees.
    const std::shared_ptr<DracoData> data = encode(*compressed->vertices, *compressed->indices);
    compressed->dracoData = data;
    int id = -1;
    for (DracoAttribute& attribute : data->attributes)
        if (attribute.semantic == Semantic::TexCoord0) {
            // Only the label changes; the bitstream and the attribute's ID stay as encoded, which
            // lets the last check tell a renamed set from a wrong one.
            attribute.semantic = Semantic::TexCoord2;
            id = attribute.dracoId;
        }
    compressed->skin = new Skin();
    for (uint64_t joint = 10; joint < 14; ++joint) {
        addNode(scene.root, "joint", joint);
        compressed->skin->joints.push_back(joint);
        compressed->skin->inverseBindMatrices.push_back(Matrix());
    }
    addNode(scene.root, "compressed", 2)->geometry = addGeometry(scene, "compressed", 2, {compressed});

    const std::string path = outputPath("draco-texcoords.glb");
    // The warning goes to standard error and is compared whole, so another kind of left-out value
    // would fail the test as well.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, modelOptions()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: GLB file '" + path +
                  "': values that glTF cannot hold were left out or replaced: 1 texture-coordinate sets renumbered "
                  "from 0\n");
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    const rapidjson::Value& primitive = glb.at("meshes", 0)["primitives"][0];
    EXPECT_TRUE(primitive["attributes"].HasMember("TEXCOORD_0"));
    EXPECT_FALSE(primitive["attributes"].HasMember("TEXCOORD_2"));
    EXPECT_EQ(primitive["extensions"]["KHR_draco_mesh_compression"]["attributes"]["TEXCOORD_0"].GetInt(), id);
}

// Meshes over the same vertex data and index list, in one geometry or in
// several, are compressed and written once: their primitives name one Draco
// buffer view and the same accessors, whose bitstream decodes to the grid. A
// mesh over the same vertices with other indices, or whose material samples
// other coordinates, is written apart.
TEST(GlbDraco, SharedGeometryIsWrittenOnce) {
    Scene scene;
    addRoot(scene, "root", 1);
    // A 4 x 3 grid of vertices, two triangles per cell.
    auto* vertices = new VertexBufferData();
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            // The height x * y / 4 bends the grid, so the vertices do not lie in one plane: vertex
            // 5 is at (1, 1, 0.25).
            vertices->positions.insert(vertices->positions.end(), {float(x), float(y), float(x * y) * 0.25f});
            vertices->normals.insert(vertices->normals.end(), {0.0f, 0.0f, 1.0f});
            vertices->texCoords[0].insert(vertices->texCoords[0].end(), {float(x) / 3, float(y) / 2});
        }
    auto* indices = new std::vector<uint32_t>();
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            // The cell's lower corner; a + 4 is the vertex one row up. Cell 0 gives the triangles
            // 0, 1, 4 and 1, 5, 4, and six cells give 12 triangles with 36 indices.
            const uint32_t a = y * 4 + x;
            indices->insert(indices->end(), {a, a + 1, a + 4, a + 1, a + 5, a + 4});
        }
    // Each call makes a new Mesh that points at the same vertex and index objects, not at copies
    // of them.
    auto shared = [&]() {
        Mesh* mesh = newMesh(vertices);
        mesh->indices = indices;
        return mesh;
    };
    Mesh* first = shared();
    // Uses the same vertices but only the first cell's two triangles.
    Mesh* other = newMesh(vertices, {0, 1, 4, 1, 5, 4});
    Mesh* second = shared();
    // A material whose texture tiles the coordinates samples other ones.
    Mesh* tiled = shared();
    auto* texture = new Texture();
    texture->SetUniqueID(20);
    scene.textures.Add(texture);
    tiled->material = new Material();
    tiled->material->SetUniqueID(21);
    scene.materials.Add(tiled->material);
    tiled->material->diffuseMap.texture = texture;
    // A tiling of 2 doubles the sampled coordinates, so this mesh cannot use the texture
    // coordinates compressed for the others.
    tiled->material->diffuseMap.tiling = Vector2(2, 2);
    addNode(scene.root, "a", 2)->geometry = addGeometry(scene, "a", 2, {first, shared(), other});
    addNode(scene.root, "b", 3)->geometry = addGeometry(scene, "b", 3, {second});
    addNode(scene.root, "c", 4)->geometry = addGeometry(scene, "c", 4, {tiled});
    // Runs after the meshes are attached and the material is set, since both decide which meshes
    // can share their data.
    DracoCompress(&scene, DracoCompressOptions());
    // Checked first, because two null pointers would also compare equal below.
    ASSERT_TRUE(first->dracoData && other->dracoData && tiled->dracoData);
    // Compares the pointers: the meshes of different geometries hold one DracoData object, not two
    // equal ones.
    EXPECT_EQ(second->dracoData, first->dracoData);
    EXPECT_NE(other->dracoData, first->dracoData);
    EXPECT_NE(tiled->dracoData, first->dracoData);

    const std::string path = outputPath("draco-shared.glb");
    ASSERT_TRUE(SceneWriteServerGLB(path, &scene, modelOptions()));
    GlbFile glb(path);
    ASSERT_FALSE(glb.doc.HasParseError());
    // One view each for the shared grid, the shorter index list and the tiled mesh.
    EXPECT_EQ(glb.doc["bufferViews"].Size(), 3u);
    const rapidjson::Value& a = glb.at("meshes", 0)["primitives"];
    const rapidjson::Value& b = glb.at("meshes", 1)["primitives"];
    ASSERT_EQ(a.Size(), 3u);
    ASSERT_EQ(b.Size(), 1u);
    // The first two primitives of mesh 0 and the only one of mesh 1; the third primitive of mesh 0
    // has its own indices.
    const rapidjson::Value* same[] = {&a[0], &a[1], &b[0]};
    for (const rapidjson::Value* primitive : same) {
        EXPECT_EQ((*primitive)["extensions"], a[0]["extensions"]);
        EXPECT_EQ((*primitive)["attributes"], a[0]["attributes"]);
        EXPECT_EQ((*primitive)["indices"], a[0]["indices"]);
    }
    const unsigned view = a[0]["extensions"]["KHR_draco_mesh_compression"]["bufferView"].GetUint();
    EXPECT_NE(a[2]["extensions"]["KHR_draco_mesh_compression"]["bufferView"].GetUint(), view);
    EXPECT_NE(a[2]["indices"], a[0]["indices"]);
    const rapidjson::Value& c = glb.at("meshes", 2)["primitives"][0];
    EXPECT_NE(c["extensions"]["KHR_draco_mesh_compression"]["bufferView"].GetUint(), view);
    // Four accessors for each of the three bitstreams: indices, positions, normals and texture
    // coordinates.
    EXPECT_EQ(glb.doc["accessors"].Size(), 12u);  // indices and three attributes, three times

    const std::string bytes = glb.view(view);
    draco::DecoderBuffer input;
    input.Init(bytes.data(), bytes.size());
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&input);
    ASSERT_TRUE(decoded.ok());
    const draco::Mesh& mesh = *decoded.value();
    ASSERT_EQ(mesh.num_faces(), 12u);
    // The accessor's count has to agree with the 12 decoded faces of three corners each.
    EXPECT_EQ(glb.at("accessors", a[0]["indices"].GetUint())["count"].GetInt(), 36);
    // Each of the grid's triangles is decoded, turned the same way, within
    // the quantization step.
    const draco::PointAttribute* position = mesh.GetNamedAttribute(draco::GeometryAttribute::POSITION);
    ASSERT_NE(position, nullptr);
    // Marks the source triangles that were met. The decoder may return faces and points in another
    // order, so each decoded face is compared with every source triangle.
    std::vector<bool> found(12, false);
    for (draco::FaceIndex f(0); f < mesh.num_faces(); ++f) {
        float corners[3][3];
        // Goes from the face's point to its stored value, because several points may share one
        // value after decoding.
        for (int k = 0; k < 3; ++k) position->GetMappedValue(mesh.face(f)[k], corners[k]);
        for (size_t t = 0; t < 12; ++t)
            for (int turn = 0; turn < 3; ++turn) {
                bool match = true;
                for (int k = 0; k < 3; ++k)
                    for (int c = 0; c < 3; ++c) {
                        const float expected = vertices->positions[3 * (*indices)[3 * t + size_t(k)] + size_t(c)];
                        // Shifting by turn accepts a different starting corner: a decoded 4, 0, 1
                        // matches 0, 1, 4 with turn 1. The reversed 0, 4, 1 matches with no turn,
                        // so a flipped triangle is not found. Grid vertices lie at least 1 apart
                        // in x or y, so the tolerance of 0.01 cannot confuse two of them.
                        match = match && std::fabs(corners[(k + turn) % 3][c] - expected) < 0.01f;
                    }
                if (match) found[t] = true;
            }
    }
    // With exactly 12 decoded faces, finding all 12 triangles also rules out repeated or extra
    // ones, as one face can match only one triangle.
    EXPECT_EQ(std::count(found.begin(), found.end(), true), 12);
}
