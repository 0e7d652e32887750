// The pre-scan of inputs read through Assimp. Its readers recurse once per
// level of a DAE file's nesting (about 1.3 KiB of stack per level of <node>
// or <animation>) and of a 3DS file's node hierarchy (about 0.5 KiB), and
// spend time with the square of some counts: objects and material switches
// of an OBJ file, node tracks of a 3DS file, nodes, channels and keys per
// channel of a DAE file. The scan reads what these depend on, a DAE file as
// the reader's XML parser reads it (daexml.h) and the others without building
// anything, so that the import gets a stack that holds its depth,
// long DAE channels are read in windows of time (daewindows.h), and a file
// past the limits below is refused before the reader starts.
#include "assimpscan.h"

#include "daexml.h"
#include "memorybudget.h"
#include "tdsnormals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace fbxsdk {
namespace internal {

namespace {

// The stack every import gets, and what each level of nesting adds (about
// three times what the release build takes, for the sanitizer builds).
const size_t kBaseStack = 8u << 20;
const size_t kDaeLevelBytes = 4096;
const size_t kTdsLevelBytes = 2048;

// Limits. Each keeps the import of the largest file it admits under about
// 10 seconds of processor time.
const uint64_t kMaxDaeDepth = 10000;  // levels of nested elements
// Assimp looks every node of an animated DAE scene up in the whole tree and
// checks it against every channel (per animation clip).
const double kMaxDaeNodeWork = 1e9;  // nodes x (nodes + 3 x channels)
// For each key of a channel, Assimp searches the channel from its first key.
const double kMaxDaeKeyWork = 8e9;  // sum of the squares of keys per channel
// Past this, channels are read a window of time at a time, of about this
// many keys of the longest channel (a single channel of 10 000 keys takes
// 0.12 s at once).
const double kDaeWindowKeyWork = 1e8;
const size_t kDaeWindowKeys = 2048;
// Instanced nodes are copies, about 4.6 KiB each once read and converted:
// a file may make as many as fit in 8 times its size plus 128 MiB.
const double kDaeNodeBytes = 5120.0;
const uint64_t kMaxObjObjects = 30000;    // "o" lines of an OBJ file
const uint64_t kMaxObjMaterials = 30000;  // "usemtl" lines of an OBJ file
const uint64_t kMaxTdsTracks = 16384;     // node tracks of a 3DS file
// A 3DS node's level is stored in 16 bits.
const uint64_t kTdsMaxLevels = 65537;

std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", v);
    return text;
}

// ---- DAE ----

struct XmlTally {
    uint64_t depth = 0;  // of nested elements, or of the node tree with its instances, the deeper
    double nodes = 0.0;  // of the node tree with its instances
    bool loop = false;   // nodes that instance themselves
    uint64_t channels = 0;
    uint64_t clips = 0;
    double keyWork = 0.0;  // the sum of the squares of the keys of each sampler's input
    uint64_t longest = 0;  // the most keys of one sampler's input
};

// The keys an animation accessor gives, its count read as the reader reads
// it (a negative count wraps to an endless one there).
uint64_t Keys(const pugi::xml_attribute& count) {
    const int v = count.as_int();
    return v < 0 ? uint64_t(1) << 40 : uint64_t(v);
}

// The <node> elements of a DAE file and the nodes they instance
// (<instance_node url="#id">): the reader copies an instanced node, with
// everything below it, where it is instanced, so the tree it builds can be
// far deeper and larger than the elements, or endless.
struct NodeGraph {
    // Per node element: the node element it is in; -1 at the top of a scene,
    // -2 at the top of the node library (not in the tree unless instanced).
    std::vector<int64_t> parent;
    // Per node element: its id and its name; the reader looks an instanced
    // node up by id, and by name where no id matches.
    std::vector<std::string> id, name;
    std::vector<std::pair<int64_t, std::string>> instances;  // (node element or -1, id)

    // The height and size of the tree the reader builds from the top-level
    // nodes; false when an instance contains itself.
    bool Resolve(uint64_t& height, double& size) const {
        const size_t n = parent.size();
        std::vector<std::vector<size_t>> below(n);  // children, then instanced nodes
        std::vector<size_t> tops;
        for (size_t i = 0; i < n; ++i) {
            if (parent[i] >= 0)
                below[size_t(parent[i])].push_back(i);
            else if (parent[i] == -1)
                tops.push_back(i);
        }
        std::unordered_map<std::string, std::vector<size_t>> byId, byName;
        for (size_t i = 0; i < n; ++i) {
            if (!id[i].empty()) byId[id[i]].push_back(i);
            if (!name[i].empty()) byName[name[i]].push_back(i);
        }
        for (const auto& instance : instances) {
            auto it = byId.find(instance.second);
            if (it == byId.end()) it = byName.find(instance.second);
            if (it == byName.end() || instance.first < 0) continue;
            for (size_t target : it->second) below[size_t(instance.first)].push_back(target);
        }
        // Depth first without recursion; 0 unseen, 1 open, 2 done.
        std::vector<char> state(n, 0);
        std::vector<uint64_t> heights(n, 0);
        std::vector<double> sizes(n, 0.0);
        std::vector<std::pair<size_t, size_t>> stack;  // node, next of `below` to visit
        height = 0;
        size = 0.0;
        for (size_t top : tops) {
            if (state[top] == 0) {
                state[top] = 1;
                stack.emplace_back(top, 0);
            }
            while (!stack.empty()) {
                const size_t v = stack.back().first;
                size_t& next = stack.back().second;
                if (next < below[v].size()) {
                    const size_t w = below[v][next++];
                    if (state[w] == 1) return false;
                    if (state[w] == 0) {
                        state[w] = 1;
                        stack.emplace_back(w, 0);
                    }
                    continue;
                }
                uint64_t h = 0;
                double s = 1.0;
                for (size_t w : below[v]) {
                    h = std::max(h, heights[w]);
                    s = std::min(s + sizes[w], 1e18);
                }
                heights[v] = h + 1;
                sizes[v] = s;
                state[v] = 2;
                stack.pop_back();
            }
            height = std::max(height, heights[top]);
            size = std::min(size + sizes[top], 1e18);
        }
        return true;
    }
};

// What the reader spends stack and time on in a DAE document: the depth of
// its elements, the tree of nodes it builds with their instances, and the
// keys of its animation channels.
XmlTally ScanXml(const pugi::xml_node& root) {
    XmlTally t;
    std::unordered_map<std::string, uint64_t> sourceKeys;  // animation source id -> accessor count
    std::vector<std::string> samplerInputs;
    std::string source;  // the animation source being read
    bool inSampler = false;
    NodeGraph graph;
    bool inNodeLibrary = false;
    std::vector<int64_t> openNodes;
    const auto open = [&](const pugi::xml_node& e, uint64_t depth) {
        t.depth = std::max(t.depth, depth);
        const std::string_view name = e.name();
        if (name == "node") {
            graph.parent.push_back(!openNodes.empty() ? openNodes.back() : inNodeLibrary ? -2 : -1);
            graph.id.emplace_back(e.attribute("id").value());
            graph.name.emplace_back(e.attribute("name").value());
            openNodes.push_back(int64_t(graph.parent.size() - 1));
        } else if (name == "instance_node") {
            graph.instances.emplace_back(openNodes.empty() ? -1 : openNodes.back(),
                                         Reference(e.attribute("url").value()));
        } else if (name == "library_nodes") {
            inNodeLibrary = true;
        } else if (name == "channel") {
            ++t.channels;
        } else if (name == "animation_clip") {
            ++t.clips;
        } else if (name == "source") {
            source = e.attribute("id").value();
        } else if (name == "accessor" && !source.empty()) {
            uint64_t& keys = sourceKeys[source];
            keys = std::max(keys, Keys(e.attribute("count")));
        } else if (name == "sampler") {
            inSampler = true;
        } else if (name == "input" && inSampler && std::string_view(e.attribute("semantic").value()) == "INPUT") {
            samplerInputs.push_back(Reference(e.attribute("source").value()));
        }
    };
    const auto close = [&](const pugi::xml_node& e) {
        const std::string_view name = e.name();
        if (name == "source") source.clear();
        if (name == "node" && !openNodes.empty()) openNodes.pop_back();
        if (name == "library_nodes") inNodeLibrary = false;
        if (name == "sampler") inSampler = false;
    };
    WalkElements(root, open, close);
    uint64_t height = 0;
    t.loop = !graph.Resolve(height, t.nodes);
    t.depth = std::max(t.depth, height);
    for (const std::string& input : samplerInputs) {
        auto it = sourceKeys.find(input);
        if (it == sourceKeys.end()) continue;
        t.keyWork += double(it->second) * double(it->second);
        t.longest = std::max(t.longest, it->second);
    }
    return t;
}

bool CheckDae(std::string_view bytes, AssimpPlan& plan, std::string& error) {
    XmlTally t;
    {
        DaeXml xml;
        if (!xml.Load(bytes, MemoryBoundOfFile(bytes.size()), error)) {
            error = "the DAE input cannot be read: " + error;
            return false;
        }
        t = ScanXml(xml.Root());
    }
    if (t.loop) {
        error = "the DAE input's nodes instance themselves (an <instance_node> inside the node it names)";
        return false;
    }
    if (t.depth > kMaxDaeDepth) {
        error = "the DAE input nests its elements or nodes " + std::to_string(t.depth) +
                " levels deep, more than the " + std::to_string(kMaxDaeDepth) + " its reader takes";
        return false;
    }
    const double maxNodes = double(MemoryBoundOfFile(bytes.size())) / kDaeNodeBytes;
    if (t.nodes > maxNodes) {
        error = "the DAE input's node instances make a tree of " + Number(t.nodes) + " nodes, more than the " +
                Number(maxNodes) + " a file of " + std::to_string(bytes.size()) + " bytes may make";
        return false;
    }
    const double clips = 1.0 + double(t.clips);
    const double nodeWork =
        t.channels == 0 ? 0.0 : double(t.nodes) * (double(t.nodes) + 3.0 * double(t.channels)) * clips;
    if (nodeWork > kMaxDaeNodeWork) {
        error = "the DAE input animates a scene of " + Number(t.nodes) + " nodes with " + std::to_string(t.channels) +
                " channels" + (t.clips ? " in " + std::to_string(t.clips) + " clips" : "") +
                ", on which the reader's time grows with nodes x (nodes + 3 x channels), past " +
                Number(kMaxDaeNodeWork);
        return false;
    }
    // Long channels are read in windows of time (not in clips), each of which
    // costs the node work again; all at once only up to the limit.
    const double windows = std::ceil(double(t.longest) / double(kDaeWindowKeys));
    const bool whole = t.keyWork * clips <= kMaxDaeKeyWork;
    if (t.keyWork > kDaeWindowKeyWork && t.clips == 0 && nodeWork * windows <= kMaxDaeNodeWork) {
        plan.windowKeys = kDaeWindowKeys;
        plan.wholeIfNoWindows = whole;
    } else if (!whole) {
        error = "the DAE input's animation channels hold up to " + std::to_string(t.longest) + " keys" +
                (t.clips ? " in " + std::to_string(t.clips) + " clips" : " for " + Number(t.nodes) + " nodes") +
                ", on which the reader's time grows with the sum of their squares, past " + Number(kMaxDaeKeyWork);
        return false;
    }
    plan.stackBytes = kBaseStack + static_cast<size_t>(t.depth) * kDaeLevelBytes;
    return true;
}

// ---- 3DS ----

// Every chunk the reader takes for a node track begins with the chunk tag
// 0xB010 and a length that fits in the file: counting the places where such
// a chunk could begin gives at least the number of tracks, and a bound on
// the depth of the node hierarchy they build.
bool CheckTds(std::string_view bytes, size_t& stackBytes, std::string& error) {
    uint64_t tracks = 0;
    for (size_t i = 0; i + 6 <= bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) != 0x10 || static_cast<unsigned char>(bytes[i + 1]) != 0xB0) continue;
        uint32_t length = 0;
        for (int k = 0; k < 4; ++k) length |= uint32_t(static_cast<unsigned char>(bytes[i + 2 + k])) << (8 * k);
        if (length >= 6 && length <= bytes.size() - i) ++tracks;
    }
    if (tracks > kMaxTdsTracks) {
        error = "the 3DS input holds " + std::to_string(tracks) + " node tracks, on which the reader's time grows " +
                "with their square, more than " + std::to_string(kMaxTdsTracks);
        return false;
    }
    stackBytes = kBaseStack + static_cast<size_t>(std::min(tracks + 1, kTdsMaxLevels)) * kTdsLevelBytes;
    return true;
}

// ---- OBJ ----

// Lines that begin with 'o' (an object) and with 'u' (usemtl, a material
// switch that starts a mesh), counted at every line start the reader might
// see: its lines end at a line feed, a carriage return, a form feed or a NUL
// byte (so a UTF-16 or UTF-32 file counts as its text does). A byte-order
// mark and blanks before the first letter are passed over.
bool CheckObj(std::string_view bytes, size_t& stackBytes, std::string& error) {
    uint64_t objects = 0, materials = 0;
    bool lineStart = true;
    for (const char* bom : {"\xef\xbb\xbf", "\xff\xfe", "\xfe\xff"})
        if (bytes.substr(0, std::strlen(bom)) == bom) bytes.remove_prefix(std::strlen(bom));
    for (char c : bytes) {
        if (c == '\n' || c == '\r' || c == '\f' || c == '\0') {
            lineStart = true;
        } else if (lineStart && c != ' ' && c != '\t') {
            objects += c == 'o';
            materials += c == 'u';
            lineStart = false;
        }
    }
    if (objects > kMaxObjObjects || materials > kMaxObjMaterials) {
        const bool many = objects > kMaxObjObjects;
        error = "the OBJ input holds " + std::to_string(many ? objects : materials) +
                (many ? " objects" : " material switches") + ", on which the reader's time grows with their square, " +
                "more than " + std::to_string(many ? kMaxObjObjects : kMaxObjMaterials);
        return false;
    }
    stackBytes = kBaseStack;
    return true;
}

}  // namespace

bool ScanAssimpInput(const std::string& ext, std::string_view bytes, AssimpPlan& plan, std::string& error) {
    plan = AssimpPlan();
    plan.stackBytes = kBaseStack;
    if (ext == "dae") return CheckDae(bytes, plan, error);
    if (ext == "3ds") return CheckTds(bytes, plan.stackBytes, error) && CheckTdsNormals(bytes, error);
    if (ext == "obj") return CheckObj(bytes, plan.stackBytes, error);
    return true;  // DXF: blocks are not nested, entities are read in one pass
}

}  // namespace internal
}  // namespace fbxsdk
