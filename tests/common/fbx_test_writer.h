// A small FBX writer for tests: element trees in binary or ASCII form, and a
// scene builder that produces the usual sections (header, global settings,
// definitions, objects, connections).
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace fbxtest {

const int64_t kTicksPerSecond = 46186158000LL;
inline int64_t Ticks(double seconds) {
    return static_cast<int64_t>(seconds * static_cast<double>(kTicksPerSecond) + (seconds < 0 ? -0.5 : 0.5));
}

// One value of an element.
struct Value {
    char type = 'I';  // 'C','Y','I','L','F','D','S','R', 'N' (object name), arrays 'd','f','l','i','b'
    int64_t i = 0;
    double d = 0.0;
    std::string s;    // 'S', 'R'; for 'N' the name
    std::string cls;  // for 'N' the class ("Model", ...)
    std::vector<double> ad;
    std::vector<float> af;
    std::vector<int64_t> al;
    std::vector<int32_t> ai;
    std::vector<uint8_t> ab;
    unsigned bitPatternColumns = 0;  // 'f' arrays in ASCII: columns (of four) written as bit patterns

    static Value I(int64_t v) {
        Value x;
        x.type = 'I';
        x.i = v;
        return x;
    }
    static Value L(int64_t v) {
        Value x;
        x.type = 'L';
        x.i = v;
        return x;
    }
    static Value D(double v) {
        Value x;
        x.type = 'D';
        x.d = v;
        return x;
    }
    static Value S(const std::string& v) {
        Value x;
        x.type = 'S';
        x.s = v;
        return x;
    }
    static Value Name(const std::string& cls, const std::string& name) {
        Value x;
        x.type = 'N';
        x.s = name;
        x.cls = cls;
        return x;
    }
    static Value Doubles(std::vector<double> v) {
        Value x;
        x.type = 'd';
        x.ad = std::move(v);
        return x;
    }
    static Value Floats(std::vector<float> v, unsigned bitColumns = 0) {
        Value x;
        x.type = 'f';
        x.af = std::move(v);
        x.bitPatternColumns = bitColumns;
        return x;
    }
    static Value Longs(std::vector<int64_t> v) {
        Value x;
        x.type = 'l';
        x.al = std::move(v);
        return x;
    }
    static Value Ints(std::vector<int32_t> v) {
        Value x;
        x.type = 'i';
        x.ai = std::move(v);
        return x;
    }
    static Value Bytes(std::vector<uint8_t> v) {
        Value x;
        x.type = 'b';
        x.ab = std::move(v);
        return x;
    }
};

struct Element {
    std::string name;
    std::vector<Value> values;
    std::vector<Element> children;

    Element() = default;
    Element(std::string n, std::vector<Value> v = {}, std::vector<Element> c = {})
        : name(std::move(n)), values(std::move(v)), children(std::move(c)) {}
    Element& Add(Element e) {
        children.push_back(std::move(e));
        return children.back();
    }
};

// A "P" property entry.
Element P(const std::string& name, const std::string& type, const std::string& label, const std::string& flags,
          std::vector<Value> values);
Element PDouble3(const std::string& name, double x, double y, double z, const std::string& type = "Vector3D");
Element PDouble(const std::string& name, double v, const std::string& type = "double");
Element PInt(const std::string& name, int v, const std::string& type = "int");
Element PEnum(const std::string& name, int v);

// Whole files. `compressArrays` deflates arrays of at least 4 elements.
std::string WriteBinary(const std::vector<Element>& top, int version, bool compressArrays = true);
std::string WriteAscii(const std::vector<Element>& top, int version);

// One animation key. Flags as stored in the file: interpolation (2
// constant, 4 linear, 8 cubic) | tangent and weight bits.
struct Key {
    double seconds = 0.0;
    float value = 0.0f;
    int flags = 4;
    float data[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // right slope, next left slope, packed weights, velocity
};
// Packs two tangent weights (0 to 1) the way files store them.
float PackWeights(float right, float nextLeft);

// Builds a scene's sections.
class SceneBuilder {
public:
    SceneBuilder();
    // Global settings: axes (index and sign of up, front, coordinate) and unit.
    void SetAxes(int up, int upSign, int front, int frontSign, int coord, int coordSign);
    void SetUnitScale(double centimetresPerUnit);
    // A property template for one class (e.g. "Model", "FbxNode").
    void AddTemplate(const std::string& objectType, const std::string& className, std::vector<Element> properties);

    // Objects; each returns its ID. Parent 0 is the scene root.
    int64_t AddModel(const std::string& name, int64_t parent = 0, const std::string& subclass = "Null");
    int64_t AddAttribute(int64_t model, const std::string& subclass, std::vector<Element> properties = {},
                         std::vector<Element> extra = {});
    int64_t AddMesh(int64_t model, std::vector<double> vertices, std::vector<int32_t> polygonVertexIndex);
    int64_t AddBlendShape(int64_t mesh, const std::string& name);
    int64_t AddBlendShapeChannel(int64_t blendShape, const std::string& name);
    int64_t AddStack(const std::string& name);
    int64_t AddLayer(int64_t stack, const std::string& name = "BaseLayer");
    // A curve node animating `property` of `object`, with channel values.
    int64_t AddCurveNode(int64_t layer, int64_t object, const std::string& property, const std::string& shortName,
                         std::vector<std::pair<std::string, double>> channels);
    int64_t AddCurve(int64_t curveNode, const std::string& channel, const std::vector<Key>& keys);
    // Appends Properties70 entries to an object.
    void AddProperties(int64_t object, std::vector<Element> properties);
    void Connect(int64_t src, int64_t dst, const std::string& property = std::string());

    std::vector<Element> Elements(int version) const;
    std::string Binary(int version = 7400, bool compress = true) const {
        return WriteBinary(Elements(version), version, compress);
    }
    std::string Ascii(int version = 7400) const { return WriteAscii(Elements(version), version); }

private:
    int64_t NewObject(const std::string& type, const std::string& cls, const std::string& name,
                      const std::string& subclass);
    Element& Object(int64_t id);

    int64_t mNextId = 1000;
    std::vector<Element> mObjects;
    std::unordered_map<int64_t, size_t> mObjectIndex;
    std::vector<Element> mConnections;
    std::vector<Element> mTemplates;
    int mAxes[6] = {1, 1, 2, 1, 0, 1};
    double mUnit = 1.0;
};

}  // namespace fbxtest
