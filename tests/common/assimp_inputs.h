// Inputs for the Assimp road written by the tests: DAE, OBJ and 3DS files of
// a chosen depth, count or shape, each holding the "geo_GRP" node a conversion needs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace assimpinputs {

inline std::string DaeDocument(const std::string& animations, const std::string& nodes) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" version=\"1.4.1\">\n"
           "<asset><unit name=\"meter\" meter=\"1\"/><up_axis>Y_UP</up_axis></asset>\n" +
           (animations.empty() ? std::string() : "<library_animations>" + animations + "</library_animations>\n") +
           "<library_visual_scenes><visual_scene id=\"s\" name=\"s\"><node id=\"geo_GRP\" name=\"geo_GRP\"/>" + nodes +
           "</visual_scene></library_visual_scenes>\n<scene><instance_visual_scene url=\"#s\"/></scene>\n"
           "</COLLADA>\n";
}

// A chain of `depth` nodes, one inside the other.
inline std::string DaeNodeChain(int depth) {
    std::string nodes;
    for (int i = 0; i < depth; ++i)
        nodes += "<node id=\"n" + std::to_string(i) + "\" name=\"n" + std::to_string(i) + "\">";
    for (int i = 0; i < depth; ++i) nodes += "</node>";
    return DaeDocument("", nodes);
}

// Library nodes L0 to L`count - 1`, each instancing the next `fanOut` times
// (the last one itself when `loop`), and a scene node instancing L0; with
// `escaped`, the "L" of each instance's url is a character reference.
inline std::string DaeInstances(int count, int fanOut, bool loop, bool escaped = false) {
    std::string library;
    for (int i = 0; i < count; ++i) {
        library += "<node id=\"L" + std::to_string(i) + "\">";
        const int next = i + 1 < count ? i + 1 : loop ? i : -1;
        for (int k = 0; next >= 0 && k < fanOut; ++k)
            library +=
                std::string("<instance_node url=\"#") + (escaped ? "&#76;" : "L") + std::to_string(next) + "\"/>";
        library += "</node>";
    }
    std::string doc = DaeDocument("", "<node id=\"top\"><instance_node url=\"#L0\"/></node>");
    return doc.insert(doc.find("<library_visual_scenes>"), "<library_nodes>" + library + "</library_nodes>\n");
}

// `doc` with a DOCTYPE whose internal subset holds a quoted ">" and "<!--":
// to XML the DOCTYPE still ends at its "]>".
inline std::string WithDoctype(std::string doc) {
    return doc.insert(doc.find("<COLLADA"), "<!DOCTYPE COLLADA [<!ENTITY e \"> <!--\">]>\n");
}

// `depth` animations, one inside the other, around no channel.
inline std::string DaeAnimationNest(int depth) {
    std::string animations;
    for (int i = 0; i < depth; ++i) animations += "<animation>";
    for (int i = 0; i < depth; ++i) animations += "</animation>";
    return DaeDocument(animations, "");
}

// A node "nID" with a translation "t".
inline std::string DaeAnimatedNode(int id) {
    const std::string n = "n" + std::to_string(id);
    return "<node id=\"" + n + "\" name=\"" + n + "\"><translate sid=\"t\">0 0 0</translate></node>";
}

// An animation of node "nID"'s translation with `keys` keys, ten a second
// (from 0, or half a tenth later with `late`), moving to k % 1000 along X at
// key k.
inline std::string DaeTranslation(int id, int keys, bool late = false) {
    const std::string n = "n" + std::to_string(id), count = std::to_string(keys);
    std::string times, values;
    for (int k = 0; k < keys; ++k) {
        times += std::to_string(k) + (late ? ".5e-1 " : "e-1 ");
        values += std::to_string(k % 1000) + " 0 0 ";
    }
    return "<animation id=\"a" + n + "\"><source id=\"" + n + "-t\"><float_array id=\"" + n + "-ta\" count=\"" + count +
           "\">" + times + "</float_array><technique_common><accessor source=\"#" + n + "-ta\" count=\"" + count +
           "\" stride=\"1\"><param name=\"TIME\" type=\"float\"/></accessor></technique_common></source>"
           "<source id=\"" +
           n + "-v\"><float_array id=\"" + n + "-va\" count=\"" + std::to_string(3 * keys) + "\">" + values +
           "</float_array><technique_common><accessor source=\"#" + n + "-va\" count=\"" + count +
           "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
           "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source>"
           "<sampler id=\"" +
           n + "-s\"><input semantic=\"INPUT\" source=\"#" + n +
           "-t\"/>"
           "<input semantic=\"OUTPUT\" source=\"#" +
           n +
           "-v\"/></sampler>"
           "<channel source=\"#" +
           n + "-s\" target=\"" + n + "/t\"/></animation>";
}

// One node animated with a channel of `keys` keys.
inline std::string DaeChannelKeys(int keys) { return DaeDocument(DaeTranslation(0, keys), DaeAnimatedNode(0)); }

// `count` nodes, each animated with two keys.
inline std::string DaeAnimatedNodes(int count) {
    std::string animations, nodes;
    for (int i = 0; i < count; ++i) {
        animations += DaeTranslation(i, 2);
        nodes += DaeAnimatedNode(i);
    }
    return DaeDocument(animations, nodes);
}

// `count` objects, each with a triangle, their lines ended by `lineEnd`.
inline std::string ObjObjectsEndedBy(int count, char lineEnd) {
    std::string obj = "o geo_GRP\nv 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";
    for (int i = 0; i < count; ++i) obj += "o obj" + std::to_string(i) + lineEnd + "f 1 2 3" + lineEnd;
    return obj;
}

inline std::string ObjObjects(int count) { return ObjObjectsEndedBy(count, '\n'); }

// A 3DS chunk: tag, length with the 6-byte header, body.
inline std::string TdsChunk(uint16_t tag, const std::string& body) {
    const uint32_t length = static_cast<uint32_t>(body.size() + 6);
    std::string c;
    c += static_cast<char>(tag & 0xff);
    c += static_cast<char>(tag >> 8);
    for (int k = 0; k < 4; ++k) c += static_cast<char>((length >> (8 * k)) & 0xff);
    return c + body;
}

inline std::string TdsU16(unsigned v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff)};
}

inline std::string TdsF32(float f) {
    uint32_t u;
    static_assert(sizeof u == sizeof f, "32-bit float");
    std::memcpy(&u, &f, sizeof u);
    std::string s;
    for (int k = 0; k < 4; ++k) s += static_cast<char>((u >> (8 * k)) & 0xff);
    return s;
}

// A triangle mesh "geo_GRP" and `tracks` node tracks below it: a chain, each
// node the child of the one before, or all beside each other.
inline std::string TdsTracks(int tracks, bool chain) {
    std::string vertices = TdsU16(3), faces = TdsU16(1) + TdsU16(0) + TdsU16(1) + TdsU16(2) + TdsU16(0);
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) vertices += TdsF32(v);
    const std::string mesh = TdsChunk(
        0x4000, std::string("geo_GRP", 8) + TdsChunk(0x4100, TdsChunk(0x4110, vertices) + TdsChunk(0x4120, faces)));
    auto track = [&](const std::string& name, unsigned parent) {
        return TdsChunk(0xB002, TdsChunk(0xB010, name + std::string(1, '\0') + TdsU16(0) + TdsU16(0) + TdsU16(parent)));
    };
    std::string keyframer = track("geo_GRP", 0xffff);
    for (int i = 0; i < tracks; ++i)
        keyframer += track("t" + std::to_string(i), chain ? static_cast<unsigned>(i) : 0xffffu);
    return TdsChunk(0x4D4D, TdsChunk(0x3D3D, mesh) + TdsChunk(0xB000, keyframer));
}

// `meshes` triangle meshes of `triangles` triangles each (at most 65 535;
// the first mesh is "geo_GRP"), a strip over a grid of 256 vertices a row,
// with smoothing groups. The grid lies on a plane square to the axis Assimp
// sorts a 3DS mesh's corners along for their normals when `facing`, else on
// the plane z = 0.
inline std::string TdsGridMeshes(int meshes, int triangles, bool facing) {
    const double a[3] = {0.8523, 0.34321, 0.5736};
    const double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const double n[3] = {a[0] / la, a[1] / la, a[2] / la};
    const double lu = std::sqrt(n[0] * n[0] + n[1] * n[1]);
    const double u[3] = {n[1] / lu, -n[0] / lu, 0.0};
    const double v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    const int count = std::min(triangles + 2, 65535);
    std::string vertices = TdsU16(static_cast<unsigned>(count));
    for (int k = 0; k < count; ++k) {
        const double i = k % 256, j = k / 256;
        for (int c = 0; c < 3; ++c)
            vertices += TdsF32(static_cast<float>(facing ? i * u[c] + j * v[c] : c == 0 ? i : c == 1 ? j : 0.0));
    }
    std::string faces = TdsU16(static_cast<unsigned>(triangles)), groups;
    for (int f = 0; f < triangles; ++f) {
        const unsigned first = static_cast<unsigned>(f % (count - 2));
        faces += TdsU16(first) + TdsU16(first + 1) + TdsU16(first + 2) + TdsU16(0);
        groups += std::string{1, 0, 0, 0};
    }
    const std::string body =
        TdsChunk(0x4100, TdsChunk(0x4110, vertices) + TdsChunk(0x4120, faces + TdsChunk(0x4150, groups)));
    std::string objects, tracks;
    for (int m = 0; m < meshes; ++m) {
        const std::string name = m == 0 ? std::string("geo_GRP") : "m" + std::to_string(m);
        objects += TdsChunk(0x4000, name + std::string(1, '\0') + body);
        tracks += TdsChunk(0xB002, TdsChunk(0xB010, name + std::string(1, '\0') + TdsU16(0) + TdsU16(0) +
                                                        TdsU16(m == 0 ? 0xffff : 0)));
    }
    return TdsChunk(0x4D4D, TdsChunk(0x3D3D, objects) + TdsChunk(0xB000, tracks));
}

// An object "geo_GRP" of one face of `corners` corners: over the three
// vertices of a triangle, again and again, or on as many vertices round a
// circle.
inline std::string ObjOneFace(int corners, bool onCircle) {
    std::string obj = "o geo_GRP\n";
    const int vertices = onCircle ? corners : 3;
    for (int k = 0; k < vertices; ++k) {
        const double angle = 6.283185307179586 * k / vertices;
        obj += "v " + std::to_string(std::cos(angle)) + " " + std::to_string(std::sin(angle)) + " 0\n";
    }
    obj += "f";
    for (int k = 0; k < corners; ++k) obj += " " + std::to_string(k % vertices + 1);
    return obj + "\n";
}

// `nodes` nodes that instance one mesh of `triangles` triangles (a strip).
inline std::string DaeInstancedMesh(int nodes, int triangles) {
    const int count = triangles + 2;
    std::string points, indices;
    for (int k = 0; k < count; ++k) points += std::to_string(k / 2) + " " + std::to_string(k % 2) + " 0 ";
    for (int f = 0; f < triangles; ++f)
        indices += std::to_string(f) + " " + std::to_string(f + 1) + " " + std::to_string(f + 2) + " ";
    const std::string geometry =
        "<library_geometries><geometry id=\"m\"><mesh><source id=\"m-p\"><float_array id=\"m-pa\" count=\"" +
        std::to_string(3 * count) + "\">" + points +
        "</float_array><technique_common><accessor source=\"#m-pa\" count=\"" + std::to_string(count) +
        "\" stride=\"3\"><param name=\"X\" type=\"float\"/><param name=\"Y\" type=\"float\"/>"
        "<param name=\"Z\" type=\"float\"/></accessor></technique_common></source><vertices id=\"m-v\">"
        "<input semantic=\"POSITION\" source=\"#m-p\"/></vertices><triangles count=\"" +
        std::to_string(triangles) + "\"><input semantic=\"VERTEX\" source=\"#m-v\" offset=\"0\"/><p>" + indices +
        "</p></triangles></mesh></geometry></library_geometries>\n";
    std::string instances;
    for (int i = 0; i < nodes; ++i)
        instances += "<node id=\"i" + std::to_string(i) + "\" name=\"i" + std::to_string(i) +
                     "\"><instance_geometry url=\"#m\"/></node>";
    std::string doc = DaeDocument("", instances);
    return doc.insert(doc.find("<library_visual_scenes>"), geometry);
}

}  // namespace assimpinputs
