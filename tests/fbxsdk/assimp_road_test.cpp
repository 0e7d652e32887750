// DAE, 3DS and OBJ inputs read through Assimp: only the input file is opened,
// no depth of nesting crashes the import, and the counts Assimp's readers
// spend time on with their square are bounded before they start.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include "assimp_inputs.h"
#include "fbx_load_helpers.h"
#include "test_support.h"

using namespace fbxsdk;
using namespace fbxtest;
using namespace assimpinputs;

namespace {

int Depth(FbxNode* node) {
    int depth = 0;
    while (node->GetChildCount() > 0) {
        node = node->GetChild(node->GetChildCount() - 1);
        ++depth;
    }
    return depth;
}

// The material libraries an OBJ file names are not read: neither a FIFO
// beside the input (opening it would block the run for ever) nor a name
// that leaves the folder; one warning line says so.
TEST(AssimpRoad, OnlyTheInputFileIsOpened) {
    const std::string dir = ScratchPath("other_files");
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((dir + "/lib.mtl").c_str(), 0644), 0);
    const std::string obj = dir + "/scene.obj";
    testsupport::writeFile(obj, "mtllib lib.mtl\nmtllib ../../../../../../../../dev/stdin\n" + ObjObjects(2));

    auto loaded = LoadFile(obj);
    ASSERT_TRUE(loaded->ok()) << loaded->error;
    EXPECT_NE(FindNode(loaded->scene, "obj1"), nullptr);

    const testsupport::RunResult r = testsupport::runKestrune({"-i", obj, "-m", dir + "/model.json"}, "newmtl stdin\n");
    EXPECT_EQ(r.status, 0) << r.err;
    size_t lines = 0, at = 0;
    while ((at = r.err.find("warning: files other than the input are not read: ", at)) != std::string::npos) {
        const std::string line = r.err.substr(at, r.err.find('\n', at) - at);
        EXPECT_NE(line.find("/lib.mtl'"), std::string::npos) << line;
        EXPECT_NE(line.find("/dev/stdin'"), std::string::npos) << line;
        ++lines, ++at;
    }
    EXPECT_EQ(lines, 1u) << r.err;
}

struct Shape {
    const char* name;
    std::function<std::string()> input;
    const char* extension;
    int depth;            // of the node tree when loaded (Assimp adds a root of its own)
    const char* refusal;  // a part of the message; null when the file loads
};

// Depths on both sides of the limit, and counts just past theirs: a deep
// file loads whole, on a stack its pre-scan sized (an 8 MiB stack ends at
// about 6 500 levels of nodes), and one past the limit is refused with a
// message, before Assimp reads it.
TEST(AssimpRoad, DepthsAndCountsOfTheLimitsTable) {
    const std::vector<Shape> shapes = {
        {"DAE chain of 9 900 nodes", [] { return DaeNodeChain(9900); }, "dae", 9901, nullptr},
        {"DAE chain of 9 998 nodes", [] { return DaeNodeChain(9998); }, "dae", 0,
         "nests its elements or nodes 10001 levels deep"},
        {"DAE of 9 900 nested animations", [] { return DaeAnimationNest(9900); }, "dae", 2, nullptr},
        {"DAE chain of 3 000 instanced nodes", [] { return DaeInstances(3000, 1, false); }, "dae", 3002, nullptr},
        {"DAE chain of 12 000 instanced nodes", [] { return DaeInstances(12000, 1, false); }, "dae", 0,
         "nests its elements or nodes 12001 levels deep"},
        {"DAE node instancing itself", [] { return DaeInstances(3, 1, true); }, "dae", 0, "instance themselves"},
        {"DAE node instancing itself by name",
         [] { return DaeDocument("", "<node name=\"A\"><instance_node url=\"#A\"/></node>"); }, "dae", 0,
         "instance themselves"},
        {"DAE of 2^24 nodes by instancing", [] { return DaeInstances(24, 2, false); }, "dae", 0,
         "node instances make a tree of 16777217 nodes"},
        {"3DS chain of 12 000 tracks", [] { return TdsTracks(12000, true); }, "3ds", 12002, nullptr},
        {"3DS of 16 384 tracks", [] { return TdsTracks(16384, false); }, "3ds", 0, "16385 node tracks"},
        {"OBJ of 30 000 objects", [] { return ObjObjects(30000); }, "obj", 0, "30001 objects"},
        // Every NUL byte ends a line for the reader, so the "o" of each
        // "obj" begins a line (an object) of its own as well.
        {"OBJ of 30 000 objects in UTF-16",
         [] {
             std::string wide = "\xff\xfe";
             for (char c : ObjObjects(30000)) wide += std::string{c, '\0'};
             return wide;
         },
         "obj", 0, "60002 objects"},

        {"DAE channel of 90 000 keys in a clip",
         [] {
             std::string doc = DaeChannelKeys(90000);
             return doc.insert(doc.find("<library_visual_scenes>"),
                               "<library_animation_clips><animation_clip id=\"c\"><instance_animation url=\"#an0\"/>"
                               "</animation_clip></library_animation_clips>");
         },
         "dae", 0, "up to 90000 keys in 1 clips"},
        {"DAE of 15 900 animated nodes", [] { return DaeAnimatedNodes(15900); }, "dae", 0,
         "15901 nodes with 15900 channels"},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        const std::string bytes = s.input();
        const double start = testsupport::processorSeconds();
        auto r = LoadBytes(bytes, std::string("shape.") + s.extension);
        const double seconds = testsupport::processorSeconds() - start;
        if (s.refusal) {
            EXPECT_FALSE(r->initialized);
            EXPECT_NE(r->error.find(s.refusal), std::string::npos) << r->error;
            EXPECT_NE(r->error.find("; the file is refused"), std::string::npos) << r->error;
            EXPECT_LT(seconds, 5.0);  // refused by the pre-scan, not after a slow read
            continue;
        }
        ASSERT_TRUE(r->ok()) << r->error;
        EXPECT_EQ(Depth(r->scene->GetRootNode()), s.depth);
    }
}

// Guarded shapes in forms that XML allows and a reading by tags gets wrong: a
// DOCTYPE with markup in a quoted entity value, character references, an
// attribute's value that looks like another attribute, blanks before a
// number; and OBJ lines ended by form feeds. Each run ends with its status
// (refused with the reason, or read in windows in time), never by a signal.
TEST(AssimpRoad, WhatTheReaderReadsIsGuarded) {
    struct Case {
        const char* name;
        std::function<std::string()> input;
        const char* extension;
        const char* refusal;  // a part of the message; null when the file converts
        double seconds;
    };
    const auto blankLedCounts = [](std::string doc) {
        for (size_t at = 0; (at = doc.find("<accessor ", at)) != std::string::npos; ++at)
            doc.insert(doc.find("count=\"", at) + 7, " ");
        return doc;
    };
    const std::vector<Case> cases = {
        {"DOCTYPE before 15 000 nested nodes", [] { return WithDoctype(DaeNodeChain(15000)); }, "dae",
         "nests its elements or nodes 15003 levels deep", 5},
        {"node instancing itself through a character reference",
         [] { return DaeDocument("", "<node id=\"a\" name=\"a\"><instance_node url=\"#&#97;\"/></node>"); }, "dae",
         "instance themselves", 5},
        {"url within another attribute's value",
         [] {
             return DaeDocument(
                 "", "<node id=\"a\"><instance_node sid=\" url='#zz'\" url=\"#a\"/></node><node id=\"zz\"/>");
         },
         "dae", "instance themselves", 5},
        {"id within another attribute's value",
         [] {
             return DaeDocument("",
                                "<node sid=\" id='b'\" id=\"a\"><instance_node url=\"#a\"/></node><node id=\"b\"/>");
         },
         "dae", "instance themselves", 5},
        {"instance chain of 20 000 through character references", [] { return DaeInstances(20000, 1, false, true); },
         "dae", "nests its elements or nodes 20001 levels deep", 5},
        // 4.2 million nodes of the XML document, at 64 bytes each, in 10.5 MB.
        {"DAE of short texts between empty elements",
         [] {
             std::string texts;
             for (int i = 0; i < 2100000; ++i) texts += "x<a/>";
             return DaeDocument("", "<node id=\"a\">" + texts + "</node>");
         },
         "dae", "its XML document needs more memory than the file may take", 10},
        {"DAE cut short", [] { return DaeNodeChain(3).substr(0, 400); }, "dae", "is not well-formed XML", 5},
        {"OBJ of 30 000 objects on form feeds", [] { return ObjObjectsEndedBy(30000, '\f'); }, "obj", "30001 objects",
         5},
        {"channel of 100 000 keys, counts led by a blank", [&] { return blankLedCounts(DaeChannelKeys(100000)); },
         "dae", nullptr, 6},
        {"channel of 100 000 keys behind a DOCTYPE", [] { return WithDoctype(DaeChannelKeys(100000)); }, "dae", nullptr,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = ScratchPath(std::string("guarded.") + c.extension);
        testsupport::writeFile(input, c.input());
        const double start = testsupport::processorSeconds();
        const testsupport::RunResult r = testsupport::runKestrune({"-i", input, "-m", ScratchPath("guarded.json")});
        const double seconds = testsupport::processorSeconds() - start;
        EXPECT_LT(seconds, c.seconds);
        if (c.refusal) {
            EXPECT_EQ(r.status, 1) << r.err;
            EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
        } else {
            EXPECT_EQ(r.status, 0) << r.err;
        }
    }
}

// A take too long for Assimp to read at once (its time grows with the square
// of a channel's keys: 12 s for these 100 000) is read a window of time at a
// time, 2 048 keys of the longest channel each: every key once and in order,
// with its value, at the windows' edges too, for keys at other times than
// those the windows are cut by as well.
TEST(AssimpRoad, LongTakesAreReadInWindows) {
    const int kKeys = 100000;
    const std::string doc = DaeDocument(DaeTranslation(0, kKeys) + DaeTranslation(1, kKeys / 3, true),
                                        DaeAnimatedNode(0) + DaeAnimatedNode(1));
    const double start = testsupport::processorSeconds();
    auto r = LoadBytes(doc, "long_take.dae");
    EXPECT_LT(testsupport::processorSeconds() - start, 6.0);
    ASSERT_TRUE(r->ok()) << r->error;
    FbxAnimLayer* layer = r->scene->GetCurrentAnimationStack()->GetMember(0);
    for (int node = 0; node < 2; ++node) {
        SCOPED_TRACE(node);
        const int keys = node == 0 ? kKeys : kKeys / 3;
        FbxNode* n = FindNode(r->scene, node == 0 ? "n0" : "n1");
        ASSERT_NE(n, nullptr);
        FbxAnimCurve* x = n->LclTranslation.GetCurve(layer, "Lcl Translation", "X", false);
        ASSERT_NE(x, nullptr);
        ASSERT_EQ(x->KeyGetCount(), keys);
        int wrong = 0;
        for (int k = 0; k < keys; ++k) {
            const double t = (k + (node == 0 ? 0.0 : 0.5)) / 10.0;
            wrong += std::fabs(x->KeyGetTime(k).GetSecondDouble() - t) > 1e-3 || x->KeyGetValue(k) != float(k % 1000);
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Where the windows cannot be made (here an accessor with an offset) a take
// of a length Assimp reads in reasonable time is read at once.
TEST(AssimpRoad, WindowsGiveWayToAWholeRead) {
    std::string doc = DaeChannelKeys(20000);
    const std::string array = "<float_array id=\"n0-ta\" count=\"20000\">";
    const std::string accessor = "<accessor source=\"#n0-ta\" count=\"20000\"";
    ASSERT_NE(doc.find(array), std::string::npos);
    doc.replace(doc.find(array), array.size(), "<float_array id=\"n0-ta\" count=\"20001\">-1 ");
    doc.replace(doc.find(accessor), accessor.size(), accessor + " offset=\"1\"");
    auto r = LoadBytes(doc, "offset_take.dae");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxAnimLayer* layer = r->scene->GetCurrentAnimationStack()->GetMember(0);
    FbxAnimCurve* x = FindNode(r->scene, "n0")->LclTranslation.GetCurve(layer, "Lcl Translation", "X", false);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->KeyGetCount(), 20000);
    EXPECT_EQ(x->KeyGetValue(19999), 999.0f);
    EXPECT_NEAR(x->KeyGetTime(19999).GetSecondDouble(), 1999.9, 1e-3);
}

// Shapes on which the library's time, or the conversion's memory, grew
// faster than the file: a 3DS mesh whose corners lie on a plane square to
// the axis the library sorts them along for their normals (a look-up passes
// over the whole mesh), an OBJ face of millions of corners (its
// triangulation), a DAE mesh instanced by many nodes. Each run ends with
// status 0 or 1, never by a signal, in a time in proportion to its file and
// within the memory a file of its size may take; a refusal says why. What
// the reader refuses itself is left to it.
TEST(AssimpRoad, LibraryCostsStayWithinTheFilesBoundsTable) {
#if defined(__SANITIZE_ADDRESS__)
    const bool sanitized = true;  // slower, and every block laid out with guard zones
#else
    const bool sanitized = false;
#endif
    const struct {
        const char* name;
        std::function<std::string()> input;
        const char* extension;
        const char* refusal;  // a part of the message; null when the file converts
        double seconds;       // of processor time at most, in the release build
    } cases[] = {
        {"3DS plane mesh of 3 000 triangles", [] { return TdsGridMeshes(1, 3000, true); }, "3ds", nullptr, 5},
        {"3DS plane mesh of 6 000 triangles", [] { return TdsGridMeshes(1, 6000, true); }, "3ds",
         "mesh 1 of 1 (6000 triangles) places so many of its corners", 5},
        {"3DS plane mesh of 60 000 triangles", [] { return TdsGridMeshes(1, 60000, true); }, "3ds",
         "mesh 1 of 1 (60000 triangles) places so many of its corners at about the same distance", 5},
        {"3DS of ten plane meshes of 65 535 triangles", [] { return TdsGridMeshes(10, 65535, true); }, "3ds",
         "the reader sorts them by that, computing their normals, it would compare more than", 10},
        {"3DS of ten grid meshes of 65 535 triangles", [] { return TdsGridMeshes(10, 65535, false); }, "3ds", nullptr,
         10},
        {"3DS plane mesh of 60 000 triangles, cut short",
         [] {
             std::string bytes = TdsGridMeshes(1, 60000, true);
             return bytes.substr(0, bytes.size() - 1000);
         },
         "3ds", "Chunk is too large", 5},  // by the reader itself, before its normals
        {"OBJ face of 2.5 million corners over 3 vertices", [] { return ObjOneFace(2500000, false); }, "obj",
         "converting the file needs more memory than a file of 5000081 bytes may take; the file is refused", 5},
        {"OBJ face of 200 000 corners round a circle", [] { return ObjOneFace(200000, true); }, "obj", nullptr, 10},
        {"DAE of 2 000 nodes instancing one mesh of 1 000 triangles", [] { return DaeInstancedMesh(2000, 1000); },
         "dae", nullptr, 5},
    };
    const testsupport::RunResult idle =
        testsupport::run("/usr/bin/time", {"-f", "%M", testsupport::executablePath(), "--version"});
    const long idleKiB = std::atol(idle.err.c_str() + idle.err.find_last_of('\n', idle.err.size() - 2) + 1);
    ASSERT_GT(idleKiB, 0) << idle.err;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A row about memory alone, which the sanitizers lay out their own way;
        // and under their string checks each number Assimp reads from the
        // face's line scans the rest of its 5 MB.
        if (sanitized && std::string(c.name).find("2.5 million") != std::string::npos) continue;
        const std::string input = ScratchPath(std::string("cost.") + c.extension);
        const std::string bytes = c.input();
        testsupport::writeFile(input, bytes);
        const testsupport::RunResult r = testsupport::run(
            "/usr/bin/time",
            {"-f", "%U %S %M", testsupport::executablePath(), "-i", input, "-m", ScratchPath("cost.json")},
            std::string(), 300);
        EXPECT_EQ(r.status, c.refusal ? 1 : 0) << r.err;
        EXPECT_EQ(r.err.find("signal"), std::string::npos) << r.err;
        if (c.refusal) {
            EXPECT_NE((r.out + r.err).find(c.refusal), std::string::npos) << r.out << r.err;
        }
        const size_t line = r.err.find_last_of('\n', r.err.size() - 2) + 1;
        double user = 0, system = 0;  // processor time: the machine may be busy with other work
        long peakKiB = 0;
        ASSERT_EQ(std::sscanf(r.err.c_str() + line, "%lf %lf %ld", &user, &system, &peakKiB), 3) << r.err;
        EXPECT_LT(user + system, c.seconds * (sanitized ? 20 : 1));
        const double boundKiB = (8.0 * double(bytes.size()) + 128.0 * 1024 * 1024) / 1024.0;
        if (!sanitized) {
            EXPECT_LE(double(peakKiB - idleKiB), boundKiB) << peakKiB << " KiB at the peak";
        }
    }
}

// The nodes that instance one mesh share it: built once, and triangulated.
TEST(AssimpRoad, InstancesShareTheirMesh) {
    auto r = LoadBytes(DaeInstancedMesh(3, 4), "instances.dae");
    ASSERT_TRUE(r->ok()) << r->error;
    FbxMesh* shared = nullptr;
    for (const char* name : {"i0", "i1", "i2"}) {
        FbxNode* node = FindNode(r->scene, name);
        ASSERT_NE(node, nullptr) << name;
        FbxMesh* mesh = FbxCast<FbxMesh>(node->GetNodeAttribute());
        ASSERT_NE(mesh, nullptr) << name;
        if (!shared) shared = mesh;
        EXPECT_EQ(mesh, shared) << name;
    }
    EXPECT_EQ(shared->GetNodeCount(), 3);
    EXPECT_EQ(shared->GetPolygonCount(), 4);
    EXPECT_EQ(r->scene->GetSrcObjectCount<FbxMesh>(), 1);
}

// Past the depth limit the executable says why and ends with status 1.
TEST(AssimpRoad, RefusalEndsTheRun) {
    const std::string dae = ScratchPath("too_deep.dae");
    testsupport::writeFile(dae, DaeNodeChain(20000));
    const testsupport::RunResult r = testsupport::runKestrune({"-i", dae, "-m", ScratchPath("too_deep.json")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(
        r.err.find("error: the DAE input nests its elements or nodes 20003 levels deep, more than the 10000 its reader "
                   "takes; the file is refused\n"),
        std::string::npos)
        << r.err;
}

}  // namespace
