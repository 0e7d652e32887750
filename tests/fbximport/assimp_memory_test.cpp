// Files read through Assimp (DAE, OBJ, 3DS) are held to the memory a file of
// their size may take, 8 times its size plus 128 MiB: a damaged list that
// Assimp would grow without end, and shapes that take far more memory than
// their text, are refused with a message; the same shapes at a tenth of the
// count load. The fixtures are written here, each at the smallest count
// that still passes the fixed allowance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "test_support.h"

namespace {

std::string Collada(const std::string& geometries, const std::string& nodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n" +
           (geometries.empty() ? "" : "<library_geometries>" + geometries + "</library_geometries>\n") +
           "<library_visual_scenes><visual_scene id=\"Scene\">" + nodes +
           "</visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#Scene\"/></scene></COLLADA>\n";
}

// One triangle list of `count` triangles over three points; with `letter`,
// one index of the list is a letter.
std::string DaeTriangles(int count, bool letter) {
    std::string list;
    list.reserve(size_t(count) * 6);
    for (int i = 0; i < count; ++i) list += i == 0 && letter ? "0 1 x " : "0 1 2 ";
    const std::string geometry =
        "<geometry id=\"g\"><mesh><source id=\"p\"><float_array id=\"pa\" count=\"9\">0 0 0 1 0 0 0 1 0</float_array>"
        "<technique_common><accessor source=\"#pa\" count=\"3\" stride=\"3\"><param name=\"X\" type=\"float\"/>"
        "<param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
        "<vertices id=\"v\"><input semantic=\"POSITION\" source=\"#p\"/></vertices><triangles count=\"" +
        std::to_string(count) + "\"><input semantic=\"VERTEX\" source=\"#v\" offset=\"0\"/><p>" + list +
        "</p></triangles></mesh></geometry>";
    return Collada(geometry,
                   "<node id=\"geo_GRP\" name=\"geo_GRP\"><node id=\"m\" name=\"m\"><instance_geometry url=\"#g\"/>"
                   "</node></node>");
}

std::string DaeSiblings(int count) {
    std::string nodes = "<node id=\"geo_GRP\" name=\"geo_GRP\">";
    for (int i = 0; i < count; ++i) nodes += "<node id=\"n" + std::to_string(i) + "\"/>";
    return Collada("", nodes + "</node>");
}

// `count` faces on the same three vertices.
std::string ObjFaces(int count) {
    std::string text = "o geo_GRP\nv 0 0 0\nv 1 0 0\nv 0 1 0\n";
    text.reserve(text.size() + size_t(count) * 8);
    for (int i = 0; i < count; ++i) text += "f 1 2 3\n";
    return text;
}

std::string Chunk(uint16_t id, const std::string& body) {
    const uint32_t length = uint32_t(body.size() + 6);
    std::string c;
    for (int i = 0; i < 2; ++i) c += char((id >> (8 * i)) & 0xFF);
    for (int i = 0; i < 4; ++i) c += char((length >> (8 * i)) & 0xFF);
    return c + body;
}

std::string U16(unsigned v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }

// `objects` 3DS objects (the first named geo_GRP), each a mesh of
// `triangles` triangles on three vertices.
std::string ThreeDsObjects(int objects, unsigned triangles) {
    std::string vertices = U16(3);
    const float points[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    vertices.append(reinterpret_cast<const char*>(points), sizeof points);
    std::string faces = U16(triangles);
    for (unsigned t = 0; t < triangles; ++t) faces += U16(0) + U16(1) + U16(2) + U16(0);
    const std::string mesh = Chunk(0x4100, Chunk(0x4110, vertices) + Chunk(0x4120, faces));
    std::string body;
    for (int i = 0; i < objects; ++i)
        body += Chunk(0x4000, (i == 0 ? std::string("geo_GRP") : "o" + std::to_string(i)) + '\0' + mesh);
    return Chunk(0x4D4D, Chunk(0x0002, std::string("\x03\0\0\0", 4)) + Chunk(0x3D3D, body));
}

struct Shape {
    const char* name;
    const char* extension;
    std::function<std::string(int)> file;
    int refused;   // a count that is refused; a tenth of it loads
    bool counted;  // refused by the counts of the pre-scan, before the memory runs out
};

TEST(AssimpMemory, ShapesBeyondTheBoundAreRefusedAndATenthLoads) {
    const Shape shapes[] = {
        {"a letter in a <p> list", "dae", [](int n) { return DaeTriangles(n, n >= 2000); }, 2000, false},
        {"sibling DAE nodes", "dae", DaeSiblings, 50000, true},
        {"one <p> list of many triangles", "dae", [](int n) { return DaeTriangles(n, false); }, 1500000, false},
        {"OBJ faces on three vertices", "obj", ObjFaces, 1200000, false},
        {"3DS objects", "3ds", [](int n) { return ThreeDsObjects(n, 1); }, 40000, false},
        {"3DS meshes of 65 535 triangles", "3ds", [](int n) { return ThreeDsObjects(n, 65535); }, 16, false},
    };
    // Assimp leaks what its reader has built when a refused block ends the
    // read; the sanitizer build reports only leaks of our own code.
    setenv("LSAN_OPTIONS",
           ("suppressions=" + testsupport::sourceDir() + "/tests/lsan_suppressions.txt:print_suppressions=0").c_str(),
           1);
    const std::string dir = testsupport::freshOutputDir("assimp_memory");
    for (const Shape& shape : shapes) {
        for (int count : {shape.refused, shape.refused / 10}) {
            SCOPED_TRACE(std::string(shape.name) + ", " + std::to_string(count));
            const std::string input = dir + "/input." + shape.extension;
            const std::string bytes = shape.file(count);
            ASSERT_TRUE(testsupport::writeFile(input, bytes));
            const testsupport::RunResult r = testsupport::runKestrune({"-i", input, "-m", dir + "/model.json"});
            if (count == shape.refused) {
                EXPECT_EQ(r.status, 1) << r.out << r.err;
                const std::string message = "Error returned: Cannot read file '" + input + "': ";
                const size_t at = r.out.find(message);
                ASSERT_NE(at, std::string::npos) << r.out;
                const size_t end = r.out.find('\n', at);
                const std::string why = r.out.substr(at + message.size(), end - at - message.size());
                EXPECT_EQ(r.err, "error: " + why + "\n");
                // Reading the file (in Assimp) or converting it, as the memory runs out.
                const std::string reason = " the file needs more memory than a file of " +
                                           std::to_string(bytes.size()) + " bytes may take; the file is refused";
                if (!shape.counted) EXPECT_TRUE(why == "reading" + reason || why == "converting" + reason) << why;
                const std::string refused = "; the file is refused";
                EXPECT_TRUE(why.size() > refused.size() && why.substr(why.size() - refused.size()) == refused) << why;
            } else {  // loaded (3DS files end there: their nodes are not named after the objects)
                EXPECT_NE(r.out.find("Scene unit scale factor: "), std::string::npos) << r.out << r.err;
                EXPECT_EQ(r.out.find("needs more memory"), std::string::npos) << r.out;
            }
            std::filesystem::remove(input);
        }
    }
}

}  // namespace
