// The element tree of an FBX file, read from its binary or ASCII form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fbxsdk {
namespace internal {

// One value of an element. Scalars: 'Y' int16, 'C' bool, 'I' int32, 'L'
// int64 (all in `i`), 'F' float and 'D' double (in `d`); 'S' string and 'R'
// raw bytes (in `s`, a view into the document's buffer); arrays 'f', 'd',
// 'l', 'i', 'b' (`array` indexes FbxDocumentTree::arrays). ASCII files give
// 'L' for integers, 'D' for other numbers, 'S' for quoted strings and
// bare words, and arrays as 'l' (all integers) or 'd'.
struct FbxValue {
    char type = 0;
    int64_t i = 0;
    double d = 0.0;
    std::string_view s;
    uint32_t array = 0;

    bool IsNumber() const { return type == 'Y' || type == 'C' || type == 'I' || type == 'L' || type == 'F' || type == 'D'; }
    bool IsArray() const { return type == 'f' || type == 'd' || type == 'l' || type == 'i' || type == 'b'; }
    double AsDouble() const { return (type == 'F' || type == 'D') ? d : static_cast<double>(i); }
    int64_t AsInt() const;
};

struct FbxArrayData {
    std::vector<double> d;   // 'd'
    std::vector<float> f;    // 'f'
    std::vector<int64_t> l;  // 'l'
    std::vector<int32_t> i;  // 'i' and 'b'
    size_t Size() const { return d.size() + f.size() + l.size() + i.size(); }
};

struct FbxElement {
    std::string_view name;
    uint32_t firstValue = 0, valueCount = 0;
    uint32_t firstChild = 0, nextSibling = 0;  // 0: none (element 0 is the document root)
};

class FbxDocumentTree {
public:
    std::string buffer;  // the file's bytes, followed by a NUL
    std::vector<FbxElement> elements;
    std::vector<FbxValue> values;
    std::vector<FbxArrayData> arrays;
    int version = 0;
    bool binary = false;

    const FbxElement& Root() const { return elements[0]; }
    // First child of `parent` with the given name, or null.
    const FbxElement* Child(const FbxElement& parent, std::string_view name) const;
    const FbxElement* FirstChild(const FbxElement& e) const { return e.firstChild ? &elements[e.firstChild] : nullptr; }
    const FbxElement* Next(const FbxElement& e) const { return e.nextSibling ? &elements[e.nextSibling] : nullptr; }
    const FbxValue* Value(const FbxElement& e, uint32_t index) const {
        return index < e.valueCount ? &values[e.firstValue + index] : nullptr;
    }
    // Array contents converted; a scalar counts as an array of one. For
    // float arrays of ASCII files, `bitPatternColumns` marks columns (of a
    // row of four) whose integers are 32-bit patterns rather than numbers.
    bool GetDoubles(const FbxValue& v, std::vector<double>& out) const;
    bool GetFloats(const FbxValue& v, std::vector<float>& out, unsigned bitPatternColumns = 0) const;
    bool GetInt64s(const FbxValue& v, std::vector<int64_t>& out) const;
    bool GetInts(const FbxValue& v, std::vector<int32_t>& out) const;
    // As GetInt64s and GetFloats, but an array already of that type is moved
    // out of the document (which then needs parsing again before reuse).
    bool TakeInt64s(const FbxValue& v, std::vector<int64_t>& out);
    bool TakeFloats(const FbxValue& v, std::vector<float>& out, unsigned bitPatternColumns = 0);
    bool TakeInts(const FbxValue& v, std::vector<int32_t>& out);
    bool consumed = false;
};

// Reads the version of an FBX file from its first bytes (binary header or
// the ASCII header section); 0 when none is found. `isFbx` tells whether
// the bytes look like an FBX file at all.
int PeekFbxVersion(const std::string& bytes, bool& isFbx, bool& isBinary);

// Parses a whole FBX file. False with `error` set for a malformed file.
bool ParseFbx(std::string bytes, FbxDocumentTree& doc, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
