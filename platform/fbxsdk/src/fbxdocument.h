// The element tree of an FBX file, read from its binary or ASCII form.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fbxsdk {
namespace internal {

// One value of an element, 16 bytes. Scalars: 'Y' int16, 'C' bool, 'I'
// int32, 'L' int64 (all in `i`), 'F' float and 'D' double (in `d`); 'S'
// string and 'R' raw bytes (`Str()`, a view into the document's buffer);
// arrays 'f', 'd', 'l', 'i', 'b' (`n` indexes FbxDocumentTree::arrays).
// ASCII files give 'L' for integers, 'D' for other numbers, 'S' for quoted
// strings and bare words, and arrays as 'l' (all integers) or 'd'.
struct FbxValue {
    union {
        int64_t i;
        double d;
        const char* text;
    };
    uint32_t n = 0;  // string length, or array index
    char type = 0;

    FbxValue() : i(0) {}
    bool IsNumber() const {
        return type == 'Y' || type == 'C' || type == 'I' || type == 'L' || type == 'F' || type == 'D';
    }
    bool IsArray() const { return type == 'f' || type == 'd' || type == 'l' || type == 'i' || type == 'b'; }
    bool IsString() const { return type == 'S' || type == 'R'; }
    // Numbers as either type; 0 for strings and arrays.
    double AsDouble() const { return (type == 'F' || type == 'D') ? d : IsNumber() ? static_cast<double>(i) : 0.0; }
    int64_t AsInt() const;
    std::string_view Str() const { return IsString() ? std::string_view(text, n) : std::string_view(); }
};

// Where the elements of one array are: `count` elements of `type` ('d' and
// 'l' 8 bytes, 'f' and 'i' 4 bytes, 'b' 1 byte), stored as is or deflated
// (`stored` bytes) in the file's buffer, or in the document's own bytes
// for arrays of ASCII files. Arrays are decoded when read, never kept.
struct FbxArrayRef {
    uint64_t offset = 0;  // in FbxDocumentTree::buffer, or in asciiArrays when `ascii`
    uint32_t count = 0;
    uint32_t stored = 0;
    char type = 0;
    bool deflated = false;
    bool ascii = false;
};

// The bytes of a file followed by a NUL, in storage that is not cleared
// before the file is read into it.
class FileBytes {
public:
    FileBytes() = default;
    // Room for `size` bytes and the NUL after them, left as it is.
    explicit FileBytes(size_t size) : mBytes(new char[size + 1]), mSize(size) { mBytes[size] = '\0'; }
    explicit FileBytes(std::string_view text) : FileBytes(text.size()) {
        if (!text.empty()) std::memcpy(mBytes.get(), text.data(), text.size());
    }
    char* room() { return mBytes.get(); }  // where to put the bytes
    const char* data() const { return mBytes ? mBytes.get() : ""; }
    size_t size() const { return mSize; }  // without the NUL
    std::string_view view() const { return std::string_view(data(), mSize); }
    // Keeps the first `size` bytes (at most the present size).
    void Shorten(size_t size) {
        if (size >= mSize) return;
        mSize = size;
        mBytes[size] = '\0';
    }

private:
    std::unique_ptr<char[]> mBytes;
    size_t mSize = 0;
};

struct FbxElement {
    std::string_view name;
    uint32_t firstValue = 0, valueCount = 0;
    uint32_t firstChild = 0, nextSibling = 0;  // 0: none (element 0 is the document root)
};

class FbxDocumentTree {
public:
    FbxDocumentTree();
    ~FbxDocumentTree();
    FbxDocumentTree(const FbxDocumentTree&) = delete;
    FbxDocumentTree& operator=(const FbxDocumentTree&) = delete;

    FileBytes buffer;  // the file's bytes
    std::vector<FbxElement> elements;
    std::vector<FbxValue> values;
    std::vector<FbxArrayRef> arrays;
    std::vector<unsigned char> asciiArrays;  // elements of the arrays of ASCII files, little-endian
    uint64_t inflatedBytes = 0;              // the sizes that the deflated arrays declare, together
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
    // False for an array that is corrupt or of values out of the target's range.
    bool GetDoubles(const FbxValue& v, std::vector<double>& out) const;
    bool GetFloats(const FbxValue& v, std::vector<float>& out, unsigned bitPatternColumns = 0) const;
    bool GetInt64s(const FbxValue& v, std::vector<int64_t>& out) const;
    bool GetInts(const FbxValue& v, std::vector<int32_t>& out) const;
    // True when `v` and `w` are arrays of one type, count and encoding whose
    // stored bytes are equal, so that they decode alike.
    bool SameArray(const FbxValue& v, const FbxValue& w) const;

private:
    struct Inflater;
    mutable std::unique_ptr<Inflater> mInflater;
    const FbxArrayRef* ArrayOf(const FbxValue& v) const {
        return v.IsArray() && v.n < arrays.size() ? &arrays[v.n] : nullptr;
    }
    // The elements of an array in their stored type, into `out` (room for
    // count * element size bytes).
    bool Decode(const FbxArrayRef& a, void* out) const;
    // Calls `f` with the elements in a vector of their stored type (bytes as 0 or 1).
    template <class F>
    bool Visit(const FbxArrayRef& a, F&& f) const;
    // Starts a Get: a number becomes the one element, `scalar(v)`; an array
    // stored as T (type code `stored`) is decoded straight into `out`. True
    // when that settles it, with the result in `ok`; else `a` is the array
    // to convert (null when `v` is no array).
    template <class T, class Scalar>
    bool Settle(const FbxValue& v, std::vector<T>& out, char stored, Scalar scalar, const FbxArrayRef*& a,
                bool& ok) const;
};

// Size of one element of an array type; 0 for other codes.
unsigned ArrayElementSize(char type);

// Reads the version of an FBX file from its first bytes (binary header or
// the ASCII header section); 0 when none is found. `isFbx` tells whether
// the bytes look like an FBX file at all.
int PeekFbxVersion(std::string_view bytes, bool& isFbx, bool& isBinary);

// Parses a whole FBX file. False with `error` set for a malformed file, and
// for one whose deflated arrays would together inflate to more than
// kMaxInflateMultiple times the file's size plus kInflateAllowance bytes.
bool ParseFbx(FileBytes bytes, FbxDocumentTree& doc, std::string& error);
const uint64_t kMaxInflateMultiple = 32;
const uint64_t kInflateAllowance = 16u << 20;

}  // namespace internal
}  // namespace fbxsdk
