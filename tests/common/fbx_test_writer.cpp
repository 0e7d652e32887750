/*
 * Builds FBX scenes as trees of elements and serializes such trees to the binary or the ASCII form
 * of the format. SceneBuilder gathers objects, connections and templates in separate lists; its
 * Add methods create an object through NewObject, fill it through Object and link it by id with
 * Connect. Elements then copies the lists into top-level elements in file order, and WriteBinary
 * or WriteAscii turns those into the file's bytes. The version is given once to Elements and again
 * to the writer, so the two must agree.
 */
#include "fbx_test_writer.h"

#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fbxtest {

// The four descriptive strings come first and the payload follows, so a property of three doubles
// is an element with seven values.
Element P(const std::string& name, const std::string& type, const std::string& label, const std::string& flags,
          std::vector<Value> values) {
    std::vector<Value> v = {Value::S(name), Value::S(type), Value::S(label), Value::S(flags)};
    for (auto& x : values) v.push_back(x);
    return Element("P", v);
}

Element PDouble3(const std::string& name, double x, double y, double z, const std::string& type) {
    return P(name, type, "", "A", {Value::D(x), Value::D(y), Value::D(z)});
}
Element PDouble(const std::string& name, double v, const std::string& type) {
    return P(name, type, "Number", "A", {Value::D(v)});
}
Element PInt(const std::string& name, int v, const std::string& type) {
    return P(name, type, "Integer", "", {Value::I(v)});
}
Element PEnum(const std::string& name, int v) { return P(name, "enum", "", "", {Value::I(v)}); }

// Puts two weights into the bits of one float, in units of 1/10000: the first in the low 16 bits,
// the second in the high 16. Weights of 0.5 and 0.25 give 5000 and 2500, so the bits read 5000 +
// 2500 * 65536 = 163845000. Both must lie between 0 and 6.5535, or one spills into the other's
// half. The result is a bit pattern, not a number to calculate with.
float PackWeights(float right, float nextLeft) {
    uint32_t r = static_cast<uint32_t>(std::lround(right * 10000.0f));
    uint32_t l = static_cast<uint32_t>(std::lround(nextLeft * 10000.0f));
    uint32_t bits = r | (l << 16);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Binary ----------------------------------------------------------------------

namespace {

// Writes the low n bytes, lowest first, whatever the byte order of the host: 300 in two bytes is
// 2C 01. Negative integers cast to uint64_t keep their two's complement bytes, so they come out
// right at the smaller widths too.
void PutLE(std::string& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// Layout: type letter, element count, encoding (1 for zlib, 0 for raw), byte length of what
// follows, then the data. The elements are copied as they lie in memory, which gives the file's
// byte order on a little-endian host.
void PutArray(std::string& out, char type, const void* data, size_t count, size_t elem, bool compress) {
    out.push_back(type);
    PutLE(out, count, 4);
    std::string raw(static_cast<const char*>(data), count * elem);
    // Arrays of fewer than four elements stay raw even when compression is asked for: three
    // doubles get encoding 0 and length 24.
    if (compress && count >= 4) {
        // compressBound gives the worst case to allocate; compress2 then replaces len with the
        // size really used, so z must be cut to it before its length is written.
        uLongf len = compressBound(static_cast<uLong>(raw.size()));
        std::string z(len, '\0');
        compress2(reinterpret_cast<Bytef*>(&z[0]), &len, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6);
        z.resize(len);
        PutLE(out, 1, 4);
        PutLE(out, z.size(), 4);
        out += z;
    } else {
        PutLE(out, 0, 4);
        PutLE(out, raw.size(), 4);
        out += raw;
    }
}

// The type letter decides which member of the value is read: the integer types share i, both
// floating types d, and the lower-case array types have a vector each.
void PutValue(std::string& out, const Value& v, bool compress) {
    switch (v.type) {
        case 'C':
            out.push_back('C');
            out.push_back(v.i ? 1 : 0);
            break;
        case 'Y':
            out.push_back('Y');
            PutLE(out, static_cast<uint64_t>(v.i), 2);
            break;
        case 'I':
            out.push_back('I');
            PutLE(out, static_cast<uint64_t>(v.i), 4);
            break;
        case 'L':
            out.push_back('L');
            PutLE(out, static_cast<uint64_t>(v.i), 8);
            break;
        case 'F': {
            float f = static_cast<float>(v.d);
            uint32_t b;
            std::memcpy(&b, &f, 4);
            out.push_back('F');
            PutLE(out, b, 4);
            break;
        }
        case 'D': {
            uint64_t b;
            std::memcpy(&b, &v.d, 8);
            out.push_back('D');
            PutLE(out, b, 8);
            break;
        }
        case 'S':
        case 'R':
            out.push_back(v.type);
            PutLE(out, v.s.size(), 4);
            out += v.s;
            break;
        // An object name is stored as a plain string: name, the bytes 00 01, then class. "cube" of
        // class "Model" takes 4 + 2 + 5 = 11 bytes. The separator needs its explicit length
        // because it begins with a zero byte. The ASCII form turns the order round, as
        // "Model::cube".
        case 'N': {
            std::string s = v.s + std::string("\x00\x01", 2) + v.cls;
            out.push_back('S');
            PutLE(out, s.size(), 4);
            out += s;
            break;
        }
        case 'd': PutArray(out, 'd', v.ad.data(), v.ad.size(), 8, compress); break;
        case 'f': PutArray(out, 'f', v.af.data(), v.af.size(), 4, compress); break;
        case 'l': PutArray(out, 'l', v.al.data(), v.al.size(), 8, compress); break;
        case 'i': PutArray(out, 'i', v.ai.data(), v.ai.size(), 4, compress); break;
        case 'b': PutArray(out, 'b', v.ab.data(), v.ab.size(), 1, compress); break;
        default: break;
    }
}

// Writes one record and, recursively, its children. The end offset counts from the beginning of
// `out`, so `out` must hold the file from its first byte. The name's length has a single byte,
// which limits names to 255 characters.
void PutElement(std::string& out, const Element& e, bool wide, bool compress) {
    int w = wide ? 8 : 4;
    size_t start = out.size();
    PutLE(out, 0, w);  // end offset, patched below
    PutLE(out, e.values.size(), w);
    size_t propLenAt = out.size();
    PutLE(out, 0, w);
    out.push_back(static_cast<char>(e.name.size()));
    out += e.name;
    size_t propStart = out.size();
    for (const Value& v : e.values) PutValue(out, v, compress);
    // Measured before the children are written, since this length covers the values alone while
    // the end offset covers the children as well.
    size_t propLen = out.size() - propStart;
    for (const Element& c : e.children) PutElement(out, c, wide, compress);
    // A list of children ends with an empty record: three zero fields and a zero name length, so 3
    // * 8 + 1 = 25 bytes or 3 * 4 + 1 = 13. A reader needs it to tell where the nested list stops.
    if (!e.children.empty()) out.append(wide ? 25 : 13, '\0');
    uint64_t end = out.size();
    // Both sizes are known only now, so the zeros reserved for them are overwritten in place, byte
    // by byte, without moving anything behind them.
    for (int i = 0; i < w; ++i) {
        out[start + i] = static_cast<char>((end >> (8 * i)) & 0xff);
        out[propLenAt + i] = static_cast<char>((static_cast<uint64_t>(propLen) >> (8 * i)) & 0xff);
    }
}

}  // namespace

std::string WriteBinary(const std::vector<Element>& top, int version, bool compressArrays) {
    std::string out("Kaydara FBX Binary  ", 20);
    out.push_back('\0');
    out.push_back('\x1a');
    out.push_back('\0');
    PutLE(out, static_cast<uint64_t>(version), 4);
    // From version 7500 on, the record fields are 64 bits wide; a reader picks the width by the
    // version in the header, so both must follow from the same number.
    bool wide = version >= 7500;
    for (const Element& e : top) PutElement(out, e, wide, compressArrays);
    // The top-level list is closed by the same empty record as a list of children.
    out.append(wide ? 25 : 13, '\0');
    out.append(16, '\xfa');  // footer stand-in
    return out;
}

// ASCII -------------------------------------------------------------------------

namespace {

// 17 significant digits bring back the same double when read: 0.1 is written as
// 0.10000000000000001.
std::string Number(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", d);
    return buf;
}

// Numbers of one value are written bare, strings in quotes, and arrays as a count with the items
// in a block behind "a:". The indent is that of the owning element, so the block's closing brace
// lines up with it.
void PutAsciiValue(std::string& out, const Value& v, const std::string& indent) {
    auto array = [&](size_t n, auto item) {
        out += "*" + std::to_string(n) + " {\n" + indent + "\ta: ";
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ",";
            out += item(i);
        }
        out += "\n" + indent + "} ";
    };
    switch (v.type) {
        case 'C':
        case 'Y':
        case 'I':
        case 'L': out += std::to_string(v.i); break;
        case 'F':
        case 'D': out += Number(v.d); break;
        case 'S':
        case 'R': out += "\"" + v.s + "\""; break;
        case 'N': out += "\"" + v.cls + "::" + v.s + "\""; break;
        case 'd': array(v.ad.size(), [&](size_t i) { return Number(v.ad[i]); }); break;
        case 'f':
            array(v.af.size(), [&](size_t i) {
                // Bit i % 4 of the mask selects the columns, in rows of four, whose floats are
                // written as the unsigned integer of their bits. With 0xC these are columns 2 and
                // 3. A float from PackWeights thus keeps its exact bits as readable digits.
                if (v.bitPatternColumns >> (i % 4) & 1u) {
                    uint32_t b;
                    std::memcpy(&b, &v.af[i], 4);
                    return std::to_string(b);
                }
                char buf[40];
                // Nine significant digits are enough to bring back the same float.
                std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v.af[i]));
                return std::string(buf);
            });
            break;
        case 'l': array(v.al.size(), [&](size_t i) { return std::to_string(v.al[i]); }); break;
        case 'i': array(v.ai.size(), [&](size_t i) { return std::to_string(v.ai[i]); }); break;
        case 'b': array(v.ab.size(), [&](size_t i) { return std::to_string(v.ab[i]); }); break;
        default: break;
    }
}

// Children go in braces, one tab deeper; an element without children gets no braces at all, just
// its name and values.
void PutAsciiElement(std::string& out, const Element& e, const std::string& indent) {
    out += indent + e.name + ": ";
    for (size_t i = 0; i < e.values.size(); ++i) {
        if (i) out += ", ";
        PutAsciiValue(out, e.values[i], indent);
    }
    if (!e.children.empty()) {
        out += " {\n";
        for (const Element& c : e.children) PutAsciiElement(out, c, indent + "\t");
        out += indent + "}";
    }
    out += "\n";
}

}  // namespace

std::string WriteAscii(const std::vector<Element>& top, int version) {
    // The version is split into its digits: 7400 becomes 7.4.0.
    std::string out = "; FBX " + std::to_string(version / 1000) + "." + std::to_string((version % 1000) / 100) + "." +
                      std::to_string(version % 100) + " project file\n; written by the test writer\n\n";
    for (const Element& e : top) PutAsciiElement(out, e, "");
    return out;
}

// Scene builder --------------------------------------------------------------------

SceneBuilder::SceneBuilder() = default;

// The order in the array is the one Elements reads back by index, so the two must change together.
void SceneBuilder::SetAxes(int up, int upSign, int front, int frontSign, int coord, int coordSign) {
    int a[6] = {up, upSign, front, frontSign, coord, coordSign};
    std::memcpy(mAxes, a, sizeof a);
}

void SceneBuilder::SetUnitScale(double cm) { mUnit = cm; }

void SceneBuilder::AddTemplate(const std::string& objectType, const std::string& className,
                               std::vector<Element> properties) {
    Element t("ObjectType", {Value::S(objectType)});
    t.Add(Element("Count", {Value::I(1)}));
    // The template is filled through the returned reference first; t is moved into the list only
    // once it is complete.
    Element& pt = t.Add(Element("PropertyTemplate", {Value::S(className)}));
    pt.Add(Element("Properties70", {}, std::move(properties)));
    mTemplates.push_back(std::move(t));
}

// Creates an object with a fresh id but no connection; linking it is up to the caller.
int64_t SceneBuilder::NewObject(const std::string& type, const std::string& cls, const std::string& name,
                                const std::string& subclass) {
    int64_t id = mNextId++;
    // Taken before the push, so the size is the index the new object is about to get.
    mObjectIndex[id] = mObjects.size();
    mObjects.push_back(Element(type, {Value::L(id), Value::Name(cls, name), Value::S(subclass)}));
    return id;
}

// An unknown id throws std::out_of_range. The reference holds until the next NewObject, which may
// move the elements to new memory.
Element& SceneBuilder::Object(int64_t id) { return mObjects.at(mObjectIndex.at(id)); }

// Reuses a Properties70 child if there is one, so repeated calls gather in a single block.
// Properties are appended without looking for one of the same name.
void SceneBuilder::AddProperties(int64_t object, std::vector<Element> properties) {
    Element& o = Object(object);
    Element* p70 = nullptr;
    for (Element& c : o.children)
        if (c.name == "Properties70") p70 = &c;
    if (!p70) p70 = &o.Add(Element("Properties70"));
    for (auto& p : properties) p70->children.push_back(std::move(p));
}

// Links src as the child of dst: "OO" joins two objects, "OP" attaches src to a named property of
// dst. Neither id is looked up, so dst may be 0, the scene root in FBX.
void SceneBuilder::Connect(int64_t src, int64_t dst, const std::string& property) {
    if (property.empty())
        mConnections.push_back(Element("C", {Value::S("OO"), Value::L(src), Value::L(dst)}));
    else
        mConnections.push_back(Element("C", {Value::S("OP"), Value::L(src), Value::L(dst), Value::S(property)}));
}

int64_t SceneBuilder::AddModel(const std::string& name, int64_t parent, const std::string& subclass) {
    int64_t id = NewObject("Model", "Model", name, subclass);
    Object(id).Add(Element("Version", {Value::I(232)}));
    Connect(id, parent);
    return id;
}

int64_t SceneBuilder::AddAttribute(int64_t model, const std::string& subclass, std::vector<Element> properties,
                                   std::vector<Element> extra) {
    int64_t id = NewObject("NodeAttribute", "NodeAttribute", "", subclass);
    // Without properties the attribute gets no Properties70 block at all.
    if (!properties.empty()) AddProperties(id, std::move(properties));
    for (auto& e : extra) Object(id).Add(std::move(e));
    Connect(id, model);
    return id;
}

// The indices are written unchanged, so the caller marks the last corner of a polygon the FBX way,
// as -(index + 1): a triangle 0, 1, 2 is passed as 0, 1, -3.
int64_t SceneBuilder::AddMesh(int64_t model, std::vector<double> vertices, std::vector<int32_t> polygonVertexIndex) {
    int64_t id = NewObject("Geometry", "Geometry", "", "Mesh");
    Object(id).Add(Element("Vertices", {Value::Doubles(std::move(vertices))}));
    Object(id).Add(Element("PolygonVertexIndex", {Value::Ints(std::move(polygonVertexIndex))}));
    Connect(id, model);
    return id;
}

int64_t SceneBuilder::AddBlendShape(int64_t mesh, const std::string& name) {
    int64_t id = NewObject("Deformer", "Deformer", name, "BlendShape");
    Connect(id, mesh);
    return id;
}

// Channels share the element type "Deformer" with the blend shape; the class and subclass tell
// them apart.
int64_t SceneBuilder::AddBlendShapeChannel(int64_t blendShape, const std::string& name) {
    int64_t id = NewObject("Deformer", "SubDeformer", name, "BlendShapeChannel");
    Object(id).Add(Element("DeformPercent", {Value::D(0.0)}));
    Connect(id, blendShape);
    return id;
}

int64_t SceneBuilder::AddStack(const std::string& name) { return NewObject("AnimationStack", "AnimStack", name, ""); }

int64_t SceneBuilder::AddLayer(int64_t stack, const std::string& name) {
    int64_t id = NewObject("AnimationLayer", "AnimLayer", name, "");
    Connect(id, stack);
    return id;
}

// Connects the node twice: to the layer it belongs to and to the property of the object it drives.
// The channels become "d|" properties holding their default values, and AddCurve attaches curves
// to them by the same names.
int64_t SceneBuilder::AddCurveNode(int64_t layer, int64_t object, const std::string& property,
                                   const std::string& shortName, std::vector<std::pair<std::string, double>> channels) {
    int64_t id = NewObject("AnimationCurveNode", "AnimCurveNode", shortName, "");
    std::vector<Element> props;
    for (auto& c : channels) props.push_back(P("d|" + c.first, "Number", "", "A", {Value::D(c.second)}));
    AddProperties(id, std::move(props));
    Connect(id, layer);
    Connect(id, object, property);
    return id;
}

// Spreads the keys over parallel arrays, in the order given. The channel must be one of the names
// passed to AddCurveNode for the curve to meet its property.
int64_t SceneBuilder::AddCurve(int64_t curveNode, const std::string& channel, const std::vector<Key>& keys) {
    int64_t id = NewObject("AnimationCurve", "AnimCurve", "", "");
    std::vector<int64_t> times;
    std::vector<float> values, data;
    std::vector<int32_t> flags, refs;
    for (const Key& k : keys) {
        times.push_back(Ticks(k.seconds));
        values.push_back(k.value);
        flags.push_back(k.flags);
        for (float d : k.data) data.push_back(d);
        // A count of 1 gives each key flags and data of its own instead of sharing them with its
        // neighbours, so flags, refs and times have equal lengths.
        refs.push_back(1);
    }
    // The reference may be kept over the following lines because no object is created until the
    // method returns.
    Element& o = Object(id);
    o.Add(Element("Default", {Value::D(keys.empty() ? 0.0 : keys[0].value)}));
    o.Add(Element("KeyVer", {Value::I(4009)}));
    o.Add(Element("KeyTime", {Value::Longs(times)}));
    o.Add(Element("KeyValueFloat", {Value::Floats(values)}));
    o.Add(Element("KeyAttrFlags", {Value::Ints(flags)}));
    o.Add(Element("KeyAttrDataFloat", {Value::Floats(data, 0xC)}));
    o.Add(Element("KeyAttrRefCount", {Value::Ints(refs)}));
    Connect(id, curveNode, "d|" + channel);
    return id;
}

// Copies the builder's lists, so it can be called again, with another version or after more
// objects were added.
std::vector<Element> SceneBuilder::Elements(int version) const {
    std::vector<Element> top;
    Element header("FBXHeaderExtension");
    header.Add(Element("FBXHeaderVersion", {Value::I(1003)}));
    header.Add(Element("FBXVersion", {Value::I(version)}));
    top.push_back(header);
    Element gs("GlobalSettings");
    gs.Add(Element("Version", {Value::I(1000)}));
    gs.Add(Element("Properties70", {},
                   {PInt("UpAxis", mAxes[0]), PInt("UpAxisSign", mAxes[1]), PInt("FrontAxis", mAxes[2]),
                    PInt("FrontAxisSign", mAxes[3]), PInt("CoordAxis", mAxes[4]), PInt("CoordAxisSign", mAxes[5]),
                    PDouble("UnitScaleFactor", mUnit), PDouble("OriginalUnitScaleFactor", mUnit)}));
    top.push_back(gs);
    Element defs("Definitions", {}, mTemplates);
    top.push_back(defs);
    top.push_back(Element("Objects", {}, mObjects));
    top.push_back(Element("Connections", {}, mConnections));
    return top;
}

}  // namespace fbxtest
