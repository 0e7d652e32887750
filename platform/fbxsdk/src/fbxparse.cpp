// Reading the element tree of binary and ASCII FBX files. Every length,
// offset and count is checked against the file before it is used.
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "fbxdocument.h"

namespace fbxsdk {
namespace internal {

namespace {

// Twenty characters counting the two trailing spaces. With the three bytes named here they fill
// offsets 0 to 22, and the four-byte version at offset 23 completes the 27 bytes of
// kBinaryHeaderSize, where the first record starts.
const char kBinaryMagic[] = "Kaydara FBX Binary  ";  // followed by NUL, 0x1a, 0x00
const size_t kBinaryHeaderSize = 27;
// Both parsers recurse once per nesting level, so this bounds the stack that a deeply nested file
// can use.
const int kMaxDepth = 64;
// Deflate cannot expand data by more than about 1032 times.
const uint64_t kMaxInflateRatio = 1100;

// Suffix for the binary parser's messages; the ASCII parser reports line numbers instead.
std::string Offset(size_t pos) { return " at byte offset " + std::to_string(pos); }

// The element tree of a file stays within a few times the file's size:
// a file packed with tiny elements or values is refused before its tree
// outgrows that.
const uint64_t kMaxTreeMultiple = 6;
// The fixed part keeps small files from being refused: a 1 MiB file may have a tree of 6 + 32 = 38
// MiB.
const uint64_t kTreeAllowance = 32u << 20;
const char kTreeTooLarge[] = "The file has more elements and values than its size allows";

// Counts the entries in use, not the reserved capacity, so the generous reserves made in ParseFbx
// and AsciiParser::Parse do not trip it. It has to be called again while the tree grows, since it
// judges only what is there now.
bool TreeTooLarge(const FbxDocumentTree& doc) {
    uint64_t bytes = doc.elements.size() * sizeof(FbxElement) + doc.values.size() * sizeof(FbxValue) +
                     doc.arrays.size() * sizeof(FbxArrayRef) + doc.asciiArrays.size();
    return bytes > doc.buffer.size() * kMaxTreeMultiple + kTreeAllowance;
}

// Builds the value from the last byte down, which makes it independent of the host's byte order:
// 2C 01 gives 0x01, then 0x012C, which is 300. The caller must have checked that `n` bytes (at
// most 8) are readable at `p`.
uint64_t ReadLE(const unsigned char* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

int64_t FbxValue::AsInt() const {
    // Reals are cut toward zero, so -2.7 gives -2. Casting a NaN or an out-of-range double to an
    // integer is undefined, hence NaN becomes 0 and large values are clamped first. The bound
    // 9.2e18 lies just under 2^63, about 9.223e18, so whatever passes it fits.
    if (type == 'F' || type == 'D') {
        if (!(d == d)) return 0;
        if (d >= 9.2e18) return std::numeric_limits<int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<int64_t>::min();
        return static_cast<int64_t>(d);
    }
    return IsNumber() ? i : 0;
}

// Walks the sibling chain in file order, so the first of several children with the same name wins
// and the cost grows with the number of children.
const FbxElement* FbxDocumentTree::Child(const FbxElement& parent, std::string_view name) const {
    for (const FbxElement* c = FirstChild(parent); c; c = Next(*c))
        if (c->name == name) return c;
    return nullptr;
}

unsigned ArrayElementSize(char type) {
    switch (type) {
        case 'd':
        case 'l': return 8;
        case 'f':
        case 'i': return 4;
        case 'b': return 1;
        default: return 0;
    }
}

// One inflate state serves every array a document decodes.
struct FbxDocumentTree::Inflater {
    // Value-initialised, so the allocator fields are null and zlib uses its default allocator.
    // `ready` records that inflateInit succeeded; without it the destructor would end a stream
    // that was never set up.
    z_stream z = z_stream();
    bool ready = false;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    // Inflates exactly `outBytes` bytes from one complete zlib stream.
    bool Run(const unsigned char* in, uint64_t inBytes, void* out, uint64_t outBytes) {
        // The first run allocates zlib's state and later runs only reset it, which also clears
        // whatever a failed run left behind.
        if (!ready) {
            if (inflateInit(&z) != Z_OK) return false;
            ready = true;
        } else if (inflateReset(&z) != Z_OK) {
            return false;
        }
        // zlib rejects a null output pointer even when no output is wanted, and an empty vector
        // may hand one over. An array of zero elements therefore gets a dummy byte, with avail_out
        // still 0.
        unsigned char dummy = 0;
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = static_cast<uInt>(inBytes);
        z.next_out = outBytes ? static_cast<Bytef*>(out) : &dummy;
        z.avail_out = static_cast<uInt>(outBytes);
        // zlib counts in uInt, which is narrower than the 64-bit sizes here. A size that was cut
        // by the cast no longer compares equal and is refused instead of being decoded in part.
        if (z.avail_in != inBytes || z.avail_out != outBytes) return false;  // beyond what one call takes
        int rc = inflate(&z, Z_FINISH);
        // Both conditions are needed: a stream that holds more than the declared size does not
        // reach its end, and one that holds less ends with total_out too small.
        return rc == Z_STREAM_END && z.total_out == outBytes;
    }
};

// Defined here and not in the header because destroying the unique_ptr to Inflater needs the
// complete type, which exists only in this file.
FbxDocumentTree::FbxDocumentTree() = default;
FbxDocumentTree::~FbxDocumentTree() = default;

// `out` must have room for count times the element size; the callers size their vectors from
// `a.count` before they call. The product cannot overflow, being a 32-bit count times at most 8.
bool FbxDocumentTree::Decode(const FbxArrayRef& a, void* out) const {
    uint64_t bytes = static_cast<uint64_t>(a.count) * ArrayElementSize(a.type);
    if (a.ascii) {
        // The offset is compared first so that the subtraction cannot wrap; adding offset and size
        // instead could overflow.
        if (a.offset > asciiArrays.size() || asciiArrays.size() - a.offset < bytes) return false;
        if (bytes) std::memcpy(out, asciiArrays.data() + a.offset, static_cast<size_t>(bytes));
        return true;
    }
    const unsigned char* src = reinterpret_cast<const unsigned char*>(buffer.data());
    if (a.offset > buffer.size() || buffer.size() - a.offset < a.stored) return false;
    if (!a.deflated) {
        if (a.stored != bytes) return false;
        if (bytes) std::memcpy(out, src + a.offset, static_cast<size_t>(bytes));
        return true;
    }
    // Created at the first deflated array, so documents without one never pay for it. The state is
    // changed from a const method and shared by the whole document, so two threads must not decode
    // from one document at the same time.
    if (!mInflater) mInflater.reset(new Inflater);
    return mInflater->Run(src + a.offset, a.stored, out, bytes);
}

// Compares the bytes as stored and decodes nothing, which is cheap but strict: equal numbers that
// were deflated differently count as different. False also when either value is no array.
bool FbxDocumentTree::SameArray(const FbxValue& v, const FbxValue& w) const {
    const FbxArrayRef* a = ArrayOf(v);
    const FbxArrayRef* b = ArrayOf(w);
    if (!a || !b) return false;
    if (a == b) return true;
    if (a->type != b->type || a->count != b->count || a->ascii != b->ascii || a->deflated != b->deflated) return false;
    // ASCII arrays leave `stored` at 0, so their length in bytes has to come from the count and
    // the element size.
    if (a->ascii) {
        uint64_t bytes = static_cast<uint64_t>(a->count) * ArrayElementSize(a->type);
        if (a->offset > asciiArrays.size() || asciiArrays.size() - a->offset < bytes) return false;
        if (b->offset > asciiArrays.size() || asciiArrays.size() - b->offset < bytes) return false;
        return bytes == 0 || std::memcmp(asciiArrays.data() + a->offset, asciiArrays.data() + b->offset,
                                         static_cast<size_t>(bytes)) == 0;
    }
    if (a->stored != b->stored) return false;
    if (a->offset > buffer.size() || buffer.size() - a->offset < a->stored) return false;
    if (b->offset > buffer.size() || buffer.size() - b->offset < b->stored) return false;
    return a->stored == 0 || std::memcmp(buffer.data() + a->offset, buffer.data() + b->offset, a->stored) == 0;
}

template <class F>
bool FbxDocumentTree::Visit(const FbxArrayRef& a, F&& f) const {
    // The argument is used only for its type, which picks the vector's element type; its value is
    // ignored. `f` is instantiated once for each stored type, and the vector lives only while `f`
    // runs, so `f` must copy what it wants to keep.
    auto run = [&](auto tag) {
        std::vector<decltype(tag)> decoded(a.count);
        if (!Decode(a, decoded.data())) return false;
        return f(decoded);
    };
    switch (a.type) {
        case 'd': return run(double());
        case 'f': return run(float());
        case 'l': return run(int64_t());
        case 'i': return run(int32_t());
        case 'b': {
            std::vector<uint8_t> bytes(a.count);
            if (!Decode(a, bytes.data())) return false;
            // Any nonzero byte becomes 1, which matches how a single 'C' value is read.
            for (uint8_t& b : bytes) b = b != 0;
            return f(bytes);
        }
        default: return false;
    }
}

// The callers depend on the order here. `out` is emptied first, so nothing from an earlier call
// survives. A string returns true with `ok` false, which means settled as a failure. A false
// return guarantees that `a` is not null, so the caller may dereference it without a check.
template <class T, class Scalar>
bool FbxDocumentTree::Settle(const FbxValue& v, std::vector<T>& out, char stored, Scalar scalar, const FbxArrayRef*& a,
                             bool& ok) const {
    out.clear();
    ok = true;
    if (v.IsNumber()) {
        out.push_back(scalar(v));
        return true;
    }
    a = ArrayOf(v);
    ok = false;
    if (!a) return true;
    // Returning false here is no failure: the array exists but has another element type, and the
    // caller goes on to convert it through Visit. `out` is still empty then, ready for appending.
    if (a->type != stored) return false;
    out.resize(a->count);
    ok = Decode(*a, out.data());
    return true;
}

bool FbxDocumentTree::GetDoubles(const FbxValue& v, std::vector<double>& out) const {
    const FbxArrayRef* a = nullptr;
    bool ok = false;
    if (Settle(
            v, out, 'd', [](const FbxValue& n) { return n.AsDouble(); }, a, ok))
        return ok;
    return Visit(*a, [&](const auto& src) {
        out.reserve(src.size());
        // Integers beyond 2^53 in magnitude are rounded to the nearest double that can be
        // represented.
        for (auto x : src) out.push_back(static_cast<double>(x));
        return true;
    });
}

bool FbxDocumentTree::GetFloats(const FbxValue& v, std::vector<float>& out, unsigned bitPatternColumns) const {
    const FbxArrayRef* a = nullptr;
    bool ok = false;
    if (Settle(
            v, out, 'f', [](const FbxValue& n) { return static_cast<float>(n.AsDouble()); }, a, ok))
        return ok;
    // Only ASCII files can hold patterns, since binary arrays carry typed bytes. Their arrays are
    // of type 'l' or 'd': one fractional number in the array turns the integers beside it into
    // doubles, so both types must be examined.
    bool patterns = !binary && bitPatternColumns != 0 && (a->type == 'd' || a->type == 'l');
    return Visit(*a, [&](const auto& src) {
        out.reserve(src.size());
        for (size_t k = 0; k < src.size(); ++k) {
            double x = static_cast<double>(src[k]);
            // Bit c of the mask stands for column c of each row of four, so a mask of 8 picks
            // elements 3, 7, 11 and so on. A value with a fraction, or outside what 32 bits can
            // hold as signed or unsigned, is taken as an ordinary number even in a marked column.
            // NaN and infinity fail these tests too.
            if (patterns && (bitPatternColumns >> (k % 4) & 1u) && x == std::floor(x) && x >= -2147483648.0 &&
                x <= 4294967295.0) {
                // A pattern may be written signed or unsigned, and both spellings give the same
                // bits: -1082130432 and 3212836864 are each 0xBF800000, which is -1.0f. Negative
                // values go through int32_t because casting a negative double straight to an
                // unsigned type is undefined.
                uint32_t bits = x < 0 ? static_cast<uint32_t>(static_cast<int32_t>(x)) : static_cast<uint32_t>(x);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                out.push_back(f);
            } else {
                out.push_back(static_cast<float>(src[k]));
            }
        }
        return true;
    });
}

bool FbxDocumentTree::GetInt64s(const FbxValue& v, std::vector<int64_t>& out) const {
    const FbxArrayRef* a = nullptr;
    bool ok = false;
    if (Settle(
            v, out, 'l', [](const FbxValue& n) { return n.AsInt(); }, a, ok))
        return ok;
    return Visit(*a, [&](const auto& src) {
        out.reserve(src.size());
        // A scratch value that lends AsInt's handling of NaN and out-of-range numbers to each real
        // element, so arrays and single values convert alike.
        FbxValue real;
        real.type = 'D';
        for (auto x : src) {
            if (std::is_floating_point<decltype(x)>::value) {
                real.d = static_cast<double>(x);
                out.push_back(real.AsInt());
            } else {
                out.push_back(static_cast<int64_t>(x));
            }
        }
        return true;
    });
}

// Arrays already stored as 'i' are decoded in place; the rest is widened to 64 bits first and then
// narrowed with a check.
bool FbxDocumentTree::GetInts(const FbxValue& v, std::vector<int32_t>& out) const {
    const FbxArrayRef* a = ArrayOf(v);
    if (a && a->type == 'i') {
        out.resize(a->count);
        return Decode(*a, out.data());
    }
    std::vector<int64_t> wide;
    out.clear();
    if (!GetInt64s(v, wide)) return false;
    out.reserve(wide.size());
    for (int64_t x : wide) {
        // Refuses instead of wrapping, so 3000000000 makes the whole call fail. Elements converted
        // before it remain in `out`, so the result must not be used after false.
        if (x < std::numeric_limits<int32_t>::min() || x > std::numeric_limits<int32_t>::max()) return false;
        out.push_back(static_cast<int32_t>(x));
    }
    return true;
}

// Binary form -----------------------------------------------------------------

namespace {

class BinaryParser {
public:
    // Takes the data pointer and size at construction, so the document's buffer and version must
    // be in place by then and the buffer must not be replaced while parsing.
    BinaryParser(FbxDocumentTree& doc, std::string& error)
        : mDoc(doc),
          mError(error),
          mData(reinterpret_cast<const unsigned char*>(doc.buffer.data())),
          mSize(doc.buffer.size()) {}
    BinaryParser(const BinaryParser&) = delete;
    BinaryParser& operator=(const BinaryParser&) = delete;

    bool Parse() {
        // From version 7500 on, the three numbers in a record header are 8 bytes wide instead of
        // 4.
        mWide = mDoc.version >= 7500;
        mDoc.elements.clear();
        // Element 0 is the root. Because no other element can have index 0, firstChild,
        // nextSibling and `last` can use 0 for none.
        mDoc.elements.emplace_back();
        size_t pos = kBinaryHeaderSize;
        uint32_t last = 0;
        // Top-level records run until a null record, and bytes after it are not read. A file that
        // ends without one fails in ParseRecord with a truncated header.
        for (;;) {
            uint32_t index = 0;
            bool isNull = false;
            if (!ParseRecord(pos, mSize, 1, index, isNull)) return false;
            if (isNull) break;
            Link(0, last, index);
            last = index;
        }
        return true;
    }

private:
    // Works with indices because `elements` may reallocate while children are parsed; a reference
    // held across that would dangle. `previous` is 0 for the first child, which is hung on the
    // parent instead of on a sibling.
    void Link(uint32_t parent, uint32_t previous, uint32_t index) {
        if (previous)
            mDoc.elements[previous].nextSibling = index;
        else
            mDoc.elements[parent].firstChild = index;
    }

    bool Fail(const std::string& what, size_t pos) {
        mError = what + Offset(pos);
        return false;
    }

    // Reads one record at `pos` with its values and, by recursion, its children, then moves `pos`
    // past it. With narrow headers, a record at 27 with a four-letter name and one 'I' value has
    // its name at 40, its value from 44 to 49 and, without children, an end offset of 49.
    bool ParseRecord(size_t& pos, size_t limit, int depth, uint32_t& index, bool& isNull) {
        if (depth > kMaxDepth) return Fail("Elements nested too deeply", pos);
        // Three numbers of 8 or 4 bytes, plus one byte for the length of the name: 25 or 13.
        size_t header = mWide ? 25 : 13;
        if (limit < pos || limit - pos < header) return Fail("Truncated element header", pos);
        int w = mWide ? 8 : 4;
        uint64_t endOffset = ReadLE(mData + pos, w);
        uint64_t numProps = ReadLE(mData + pos + w, w);
        uint64_t propLen = ReadLE(mData + pos + 2 * w, w);
        size_t nameLen = mData[pos + 3 * w];
        // An all-zero header ends a list of siblings. It creates no element, and the caller stops
        // at `isNull`.
        if (endOffset == 0 && numProps == 0 && propLen == 0 && nameLen == 0) {
            isNull = true;
            pos += header;
            return true;
        }
        isNull = false;
        size_t start = pos;
        size_t nameStart = pos + header;
        // End offsets count from the start of the file. Keeping them within the parent's end stops
        // a child from reaching into its parent's siblings, and requiring at least nameStart makes
        // each record move forward, so the loops end.
        if (endOffset > limit || endOffset < nameStart) return Fail("Element end offset out of range", start);
        // Written as subtractions because the lengths come from the file: with 8-byte fields,
        // nameStart + nameLen + propLen could overflow and pass the check.
        if (endOffset - nameStart < nameLen || endOffset - nameStart - nameLen < propLen)
            return Fail("Element properties exceed the element", start);
        // A value takes at least its type byte, so a larger count is impossible.
        if (numProps > propLen) return Fail("Element property count exceeds its property bytes", start);

        if (TreeTooLarge(mDoc)) return Fail(kTreeTooLarge, start);
        index = static_cast<uint32_t>(mDoc.elements.size());
        mDoc.elements.emplace_back();
        // A view into the document's buffer, not a copy; it is valid only as long as that buffer
        // is.
        mDoc.elements[index].name = std::string_view(reinterpret_cast<const char*>(mData + nameStart), nameLen);
        mDoc.elements[index].firstValue = static_cast<uint32_t>(mDoc.values.size());
        mDoc.elements[index].valueCount = static_cast<uint32_t>(numProps);

        size_t p = nameStart + nameLen;
        size_t propEnd = p + static_cast<size_t>(propLen);
        // All values of this element are read before any child, which keeps them contiguous in
        // `values`, as firstValue and valueCount require.
        for (uint64_t k = 0; k < numProps; ++k)
            if (!ParseValue(p, propEnd)) return false;
        // A shortfall would otherwise make leftover value bytes be read as child records.
        if (p != propEnd) return Fail("Element property bytes do not match their contents", start);

        size_t end = static_cast<size_t>(endOffset);
        uint32_t last = 0;
        while (p < end) {
            uint32_t child = 0;
            bool childNull = false;
            if (!ParseRecord(p, end, depth + 1, child, childNull)) return false;
            if (childNull) break;
            Link(index, last, child);
            last = child;
        }
        // Continues at the declared end even when a null record closed the children earlier, so
        // padding behind it is skipped.
        pos = end;
        return true;
    }

    bool ParseValue(size_t& p, size_t end) {
        if (p >= end) return Fail("Truncated property", p);
        char type = static_cast<char>(mData[p]);
        size_t at = p;
        ++p;
        FbxValue v;
        v.type = type;
        // Reads the current `p`, which is already past the type code. `p` never exceeds `end`, so
        // the subtraction cannot wrap.
        auto need = [&](size_t n) { return end - p >= n; };
        switch (type) {
            case 'Y':
                if (!need(2)) return Fail("Truncated property", at);
                // The cast to the signed type of the stored width extends the sign: FE FF is read
                // as 0xFFFE and becomes -2, not 65534. The 'I' case relies on the same step.
                v.i = static_cast<int16_t>(ReadLE(mData + p, 2));
                p += 2;
                break;
            case 'C':
                if (!need(1)) return Fail("Truncated property", at);
                v.i = mData[p] != 0;
                p += 1;
                break;
            case 'I':
                if (!need(4)) return Fail("Truncated property", at);
                v.i = static_cast<int32_t>(ReadLE(mData + p, 4));
                p += 4;
                break;
            case 'L':
                if (!need(8)) return Fail("Truncated property", at);
                v.i = static_cast<int64_t>(ReadLE(mData + p, 8));
                p += 8;
                break;
            case 'F': {
                if (!need(4)) return Fail("Truncated property", at);
                uint32_t bits = static_cast<uint32_t>(ReadLE(mData + p, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                // Widened to double, so that AsDouble and AsInt can read 'F' and 'D' from the same
                // union member.
                v.d = f;
                p += 4;
                break;
            }
            case 'D': {
                if (!need(8)) return Fail("Truncated property", at);
                uint64_t bits = ReadLE(mData + p, 8);
                std::memcpy(&v.d, &bits, 8);
                p += 8;
                break;
            }
            case 'S':
            case 'R': {
                if (!need(4)) return Fail("Truncated property", at);
                uint64_t len = ReadLE(mData + p, 4);
                p += 4;
                if (end - p < len) return Fail("String property exceeds its element", at);
                v.text = reinterpret_cast<const char*>(mData + p);
                v.n = static_cast<uint32_t>(len);
                p += static_cast<size_t>(len);
                break;
            }
            case 'f':
            case 'd':
            case 'l':
            case 'i':
            case 'b':
            case 'c':
                // Must come before ParseArray, which takes the element size from v.type; 'c' has
                // no size in ArrayElementSize, and IsArray does not know it.
                if (type == 'c') v.type = 'b';  // byte arrays are written with either code
                if (!ParseArray(p, end, at, v)) return false;
                break;
            default:
                return Fail(std::string("Unknown property type code ") + std::to_string(static_cast<int>(mData[at])),
                            at);
        }
        mDoc.values.push_back(v);
        // Checked for each value as well as for each element, because a single element may carry
        // an enormous number of one-byte or two-byte values.
        if (TreeTooLarge(mDoc)) return Fail(kTreeTooLarge, at);
        return true;
    }

    // Reads the 12-byte header (count, encoding, stored size) and records where the data is.
    // Nothing is inflated here, so a corrupt stream shows only when a Get method decodes the
    // array.
    bool ParseArray(size_t& p, size_t end, size_t at, FbxValue& v) {
        if (end - p < 12) return Fail("Truncated array header", at);
        uint64_t count = ReadLE(mData + p, 4);
        uint64_t encoding = ReadLE(mData + p + 4, 4);
        uint64_t stored = ReadLE(mData + p + 8, 4);
        p += 12;
        if (end - p < stored) return Fail("Array data exceeds its element", at);
        uint64_t bytes = count * ArrayElementSize(v.type);  // count < 2^32, so no overflow
        if (encoding == 0) {
            if (stored != bytes) return Fail("Array size does not match its element count", at);
        } else if (encoding == 1) {
            // Refuses counts that deflate could not have produced, before anyone allocates memory
            // for them: 10 stored bytes may declare at most 10 * 1100 + 64 = 11064. The 64 leaves
            // slack for very short streams.
            if (bytes > stored * kMaxInflateRatio + 64)
                return Fail("Compressed array declares an implausible size", at);
            // Adds up over the whole document, since many arrays can each be plausible and still
            // be too much together. For a 1 MiB file the limit is 32 + 16 = 48 MiB.
            mDoc.inflatedBytes += bytes;
            if (mDoc.inflatedBytes > mInflateLimit)
                return Fail("Compressed arrays inflate to more than " + std::to_string(kMaxInflateMultiple) +
                                " times the file's size plus " + std::to_string(kInflateAllowance >> 20) +
                                " MiB; the file is refused",
                            at);
        } else {
            return Fail("Unknown array encoding " + std::to_string(encoding), at);
        }
        FbxArrayRef a;
        // `p` is already past the array header, so this is the offset of the data itself, counted
        // from the start of the buffer.
        a.offset = p;
        a.count = static_cast<uint32_t>(count);
        a.stored = static_cast<uint32_t>(stored);
        a.type = v.type;
        a.deflated = encoding == 1;
        v.n = static_cast<uint32_t>(mDoc.arrays.size());
        mDoc.arrays.push_back(a);
        p += static_cast<size_t>(stored);
        return true;
    }

    FbxDocumentTree& mDoc;
    std::string& mError;
    const unsigned char* mData;
    size_t mSize;
    bool mWide = false;
    // Computed from mSize, so it has to stay declared after it: members are initialised in the
    // order of their declaration.
    uint64_t mInflateLimit = static_cast<uint64_t>(mSize) * kMaxInflateMultiple + kInflateAllowance;
};

// ASCII form --------------------------------------------------------------------

class AsciiParser {
public:
    AsciiParser(FbxDocumentTree& doc, std::string& error)
        : mDoc(doc), mError(error), mText(doc.buffer.data()), mSize(doc.buffer.size()) {}

    bool Parse() {
        mDoc.elements.clear();
        mDoc.elements.emplace_back();
        // Numbers of arrays take about as many bytes as their text; room
        // that is reserved but never written costs no memory.
        mDoc.asciiArrays.reserve(mSize);
        size_t pos = 0;
        return ParseScope(pos, 0, 0);
    }

private:
    // Counts line breaks from the start of the text, which is slow but happens only once, since
    // the first failure ends the parse.
    bool Fail(const std::string& what, size_t pos) {
        size_t line = 1;
        for (size_t i = 0; i < pos && i < mSize; ++i)
            if (mText[i] == '\n') ++line;
        mError = what + " on line " + std::to_string(line);
        return false;
    }

    bool AtEnd(size_t p) const { return p >= mSize; }
    // '\r' counts as a space, so '\n' alone ends a line and files with CRLF endings need no
    // special case.
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }
    static bool IsNameChar(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
               c == '-' || c == '.';
    }

    void SkipSpaces(size_t& p) const {
        while (!AtEnd(p) && IsSpace(mText[p])) ++p;
    }
    // Spaces, line breaks and comments.
    void SkipBlank(size_t& p) const {
        for (;;) {
            while (!AtEnd(p) && (IsSpace(mText[p]) || mText[p] == '\n')) ++p;
            if (!AtEnd(p) && mText[p] == ';') {
                while (!AtEnd(p) && mText[p] != '\n') ++p;
                continue;
            }
            return;
        }
    }

    // Reads elements until the scope closes. The root scope (parent 0) must end with the text and
    // has no brace of its own; other scopes must end with '}', which is consumed here.
    bool ParseScope(size_t& p, uint32_t parent, int depth) {
        if (depth > kMaxDepth) return Fail("Elements nested too deeply", p);
        uint32_t last = 0;
        for (;;) {
            SkipBlank(p);
            if (AtEnd(p)) {
                if (parent != 0) return Fail("Missing closing brace", p);
                return true;
            }
            if (mText[p] == '}') {
                if (parent == 0) return Fail("Unexpected closing brace", p);
                ++p;
                return true;
            }
            size_t nameStart = p;
            while (!AtEnd(p) && IsNameChar(mText[p])) ++p;
            if (p == nameStart || AtEnd(p) || mText[p] != ':') return Fail("Expected an element name", nameStart);
            if (TreeTooLarge(mDoc)) return Fail(kTreeTooLarge, nameStart);
            uint32_t index = static_cast<uint32_t>(mDoc.elements.size());
            mDoc.elements.emplace_back();
            mDoc.elements[index].name = std::string_view(mText + nameStart, p - nameStart);
            // As in the binary form, ParseValues adds all values of this element before ParseScope
            // goes into its children, so they stay contiguous.
            mDoc.elements[index].firstValue = static_cast<uint32_t>(mDoc.values.size());
            ++p;
            if (last)
                mDoc.elements[last].nextSibling = index;
            else
                mDoc.elements[parent].firstChild = index;
            last = index;
            bool children = false;
            if (!ParseValues(p, index, children)) return false;
            if (children && !ParseScope(p, index, depth + 1)) return false;
        }
    }

    // Values after the name, up to the end of the line or an opening brace.
    bool ParseValues(size_t& p, uint32_t index, bool& children) {
        children = false;
        for (;;) {
            SkipSpaces(p);
            // The character that ends the list is left in place: ParseScope skips line breaks and
            // comments itself, and needs to see a '}' that closes the parent on the same line.
            if (AtEnd(p) || mText[p] == '\n' || mText[p] == ';' || mText[p] == '}') return true;
            char c = mText[p];
            if (c == '{') {
                ++p;
                children = true;
                return true;
            }
            if (c == '*') {
                ++p;
                size_t numStart = p;
                while (!AtEnd(p) && mText[p] >= '0' && mText[p] <= '9') ++p;
                if (p == numStart) return Fail("Expected an array length", numStart);
                uint64_t declared = 0;
                // Stops adding digits once the number reaches 2^40, so a long run of digits cannot
                // overflow. The result only serves as a size hint for ParseArrayBody.
                for (size_t k = numStart; k < p && declared < (1ull << 40); ++k)
                    declared = declared * 10 + (mText[k] - '0');
                if (!ParseArrayBody(p, index, declared)) return false;
            } else {
                FbxValue v;
                if (!ParseScalar(p, v)) return false;
                mDoc.values.push_back(v);
                ++mDoc.elements[index].valueCount;
                if (TreeTooLarge(mDoc)) return Fail(kTreeTooLarge, p);
            }
            SkipSpaces(p);
            if (!AtEnd(p) && mText[p] == ',') {
                // Two commas in a row give an empty string: ParseScalar meets the second comma at
                // once and returns a word of length 0, and this step then consumes the comma, so
                // the loop still advances.
                ++p;
                SkipBlank(p);  // values continue on the next line after a comma
            }
        }
    }

    bool ParseScalar(size_t& p, FbxValue& v) {
        char c = mText[p];
        if (c == '"') {
            // There are no escapes: the next quote ends the string, which may run over line
            // breaks. For "ab" with its opening quote at 10, `start` is 11 and `p` ends at 14, so
            // the length is 14 - 1 - 11 = 2.
            size_t start = ++p;
            while (!AtEnd(p) && mText[p] != '"') ++p;
            if (AtEnd(p)) return Fail("Unterminated string", start);
            ++p;
            return SetText(v, start, p - 1 - start);
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') return ParseNumber(p, v);
        size_t start = p;
        while (!AtEnd(p) && mText[p] != ',' && mText[p] != '\n' && mText[p] != '{' && mText[p] != '}' &&
               !IsSpace(mText[p]))
            ++p;
        return SetText(v, start, p - start);
    }

    bool SetText(FbxValue& v, size_t start, size_t length) {
        if (length > std::numeric_limits<uint32_t>::max()) return Fail("String too long", start);
        v.type = 'S';
        v.text = mText + start;
        v.n = static_cast<uint32_t>(length);
        return true;
    }

    bool ParseNumber(size_t& p, FbxValue& v) {
        size_t start = p;
        bool isInt = true;
        size_t q = p;
        if (mText[q] == '-' || mText[q] == '+') ++q;
        size_t digits = q;
        while (!AtEnd(q) && mText[q] >= '0' && mText[q] <= '9') ++q;
        if (q == digits || (!AtEnd(q) && (mText[q] == '.' || mText[q] == 'e' || mText[q] == 'E'))) isInt = false;
        // Eighteen digits fit in an int64 whatever they are, so the sum needs no overflow check.
        // Longer integers fall through to strtod and become 'D'.
        if (isInt && q - digits <= 18) {
            int64_t x = 0;
            for (size_t k = digits; k < q; ++k) x = x * 10 + (mText[k] - '0');
            v.type = 'L';
            v.i = mText[start] == '-' ? -x : x;
            p = q;
            return true;
        }
        char* endp = nullptr;
        // Needs the NUL that FileBytes keeps behind the text; without it, a number at the very end
        // of the file would be read past the buffer.
        double d = std::strtod(mText + start, &endp);
        if (endp == mText + start) return Fail("Malformed number", start);
        v.type = 'D';
        v.d = d;
        p = static_cast<size_t>(endp - mText);
        if (p > mSize) p = mSize;
        if (!AtEnd(p) && mText[p] == '#') {
            // "1.#INF", "-1.#IND", "1.#QNAN": infinities and NaN as some writers print them.
            size_t word = p;
            while (!AtEnd(p) && mText[p] != ',' && mText[p] != '\n' && mText[p] != '}' && !IsSpace(mText[p])) ++p;
            bool inf = std::string_view(mText + word, p - word).find("INF") != std::string_view::npos;
            // strtod has already taken the "1." or "-1.", so the sign of `d` becomes the sign of
            // the infinity. "#IND" and "#QNAN" do not contain INF and give NaN.
            v.d = inf ? (d < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity())
                      : std::numeric_limits<double>::quiet_NaN();
        }
        return true;
    }

    // "{ a: n, n, ... }" after "*count", into the document's array bytes:
    // 64-bit integers, or doubles once a number is not an integer.
    bool ParseArrayBody(size_t& p, uint32_t index, uint64_t declared) {
        SkipBlank(p);
        if (AtEnd(p) || mText[p] != '{') return Fail("Expected '{' after an array length", p);
        ++p;
        SkipBlank(p);
        // Each element takes at least two characters; the declared count
        // sizes the scratch array within what the text can hold.
        std::vector<uint64_t>& bits = mScratch;
        bits.clear();
        // With 100 characters left, a declared length of 1000000 reserves room for only 51
        // numbers. The count that is kept is the number of elements found, not the declared one.
        bits.reserve(static_cast<size_t>(std::min<uint64_t>(declared, (mSize - p) / 2 + 1)));
        bool allInt = true;
        if (!AtEnd(p) && mText[p] == 'a') {
            ++p;
            SkipSpaces(p);
            if (AtEnd(p) || mText[p] != ':') return Fail("Expected 'a:' in an array", p);
            ++p;
            for (;;) {
                SkipBlank(p);
                if (AtEnd(p)) return Fail("Unterminated array", p);
                if (mText[p] == '}') break;
                FbxValue v;
                if (!ParseNumber(p, v)) return false;
                if (allInt && v.type != 'L') {
                    allInt = false;
                    // At the first number that is not an integer, the integers read so far are
                    // rewritten as doubles: for 1, 2, 2.5 the stored 1 and 2 become the bits of
                    // 1.0 and 2.0, and the array is of type 'd'. Later integers are stored as
                    // doubles directly.
                    for (uint64_t& b : bits) b = Bits(static_cast<double>(static_cast<int64_t>(b)));
                }
                bits.push_back(allInt ? static_cast<uint64_t>(v.i) : Bits(v.AsDouble()));
                SkipBlank(p);
                if (!AtEnd(p) && mText[p] == ',') ++p;
            }
        }
        SkipBlank(p);
        if (AtEnd(p) || mText[p] != '}') return Fail("Unterminated array", p);
        ++p;
        if (bits.size() > std::numeric_limits<uint32_t>::max()) return Fail("Array too long", p);
        std::vector<unsigned char>& out = mDoc.asciiArrays;
        FbxArrayRef a;
        // An offset and not a pointer, because asciiArrays may move when later arrays are
        // appended.
        a.offset = out.size();
        a.count = static_cast<uint32_t>(bits.size());
        const unsigned char* raw = reinterpret_cast<const unsigned char*>(bits.data());
        out.insert(out.end(), raw, raw + bits.size() * 8);
        a.type = allInt ? 'l' : 'd';
        a.ascii = true;
        FbxValue v;
        v.type = a.type;
        v.n = static_cast<uint32_t>(mDoc.arrays.size());
        mDoc.arrays.push_back(a);
        mDoc.values.push_back(v);
        // Counted here because ParseValues counts only the scalars it adds itself.
        ++mDoc.elements[index].valueCount;
        return true;
    }

    static uint64_t Bits(double d) {
        uint64_t b;
        std::memcpy(&b, &d, 8);
        return b;
    }

    FbxDocumentTree& mDoc;
    std::string& mError;
    const char* mText;
    size_t mSize;
    std::vector<uint64_t> mScratch;  // the array being read, as 64-bit patterns
};

// Dotted parts are weighted, so "7.4.0" gives 7 * 1000 + 4 * 100 + 0 = 7400, the same as a plain
// "7400". Returns 0 when no digit stands at `pos`.
int ParseVersionDigits(const std::string& s, size_t pos) {
    // "7.4.0" or "7400".
    int major = 0, minor = 0, rev = 0;
    size_t p = pos;
    auto digits = [&](int& out) {
        size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9' && p - start < 6) out = out * 10 + (s[p++] - '0');
        return p > start;
    };
    if (!digits(major)) return 0;
    if (p < s.size() && s[p] == '.') {
        ++p;
        digits(minor);
        if (p < s.size() && s[p] == '.') {
            ++p;
            digits(rev);
        }
        return major * 1000 + minor * 100 + rev;
    }
    return major;
}

}  // namespace

int PeekFbxVersion(std::string_view bytes, bool& isFbx, bool& isBinary) {
    isFbx = false;
    isBinary = false;
    if (bytes.size() >= kBinaryHeaderSize && std::memcmp(bytes.data(), kBinaryMagic, 20) == 0 && bytes[20] == '\0') {
        isFbx = true;
        isBinary = true;
        return static_cast<int>(ReadLE(reinterpret_cast<const unsigned char*>(bytes.data()) + 23, 4));
    }
    // Accepts a binary header whose first 18 characters match but which is too short or differs
    // after them. The bytes are still reported as binary FBX, with version 0 for unknown.
    if (bytes.size() >= 20 && std::memcmp(bytes.data(), kBinaryMagic, 18) == 0) {
        isFbx = true;
        isBinary = true;
        return 0;
    }
    // Only the first 64 KiB are searched, so a version tag further into the text is not found.
    const std::string head(bytes.substr(0, 1 << 16));
    size_t tag = head.find("FBXVersion:");
    size_t comment = head.find("; FBX ");
    size_t ext = head.find("FBXHeaderExtension");
    if (tag == std::string::npos && comment == std::string::npos && ext == std::string::npos) return 0;
    isFbx = true;
    // The FBXVersion element outranks the leading comment. The offsets 11 and 6 are the lengths of
    // the two search strings. With only the header extension present, the bytes count as FBX with
    // version 0.
    if (tag != std::string::npos) {
        size_t p = tag + 11;
        while (p < head.size() && (head[p] == ' ' || head[p] == '\t')) ++p;
        return ParseVersionDigits(head, p);
    }
    if (comment != std::string::npos) return ParseVersionDigits(head, comment + 6);
    return 0;
}

// Identifies the format, moves the bytes into the document, empties the tree and hands over to the
// matching parser, which appends to `elements`, `values` and `arrays` in place. After false the
// document may hold part of a tree and should not be used.
bool ParseFbx(FileBytes bytes, FbxDocumentTree& doc, std::string& error) {
    bool isFbx = false, isBinary = false;
    int version = PeekFbxVersion(bytes.view(), isFbx, isBinary);
    // Must come before a parser is built, since the parser takes its pointers from doc.buffer, and
    // the names and strings in the tree are views into it.
    doc.buffer = std::move(bytes);
    doc.version = version;
    doc.binary = isBinary;
    doc.elements.clear();
    doc.values.clear();
    doc.arrays.clear();
    doc.asciiArrays.clear();
    doc.inflatedBytes = 0;
    if (!isFbx) {
        error = "The file is not an FBX file";
        return false;
    }
    // Typical files have an element every few dozen bytes, a value every
    // dozen and an array every few hundred; reserved room that is never
    // written costs no memory.
    doc.elements.reserve(doc.buffer.size() / 48 + 16);
    doc.values.reserve(doc.buffer.size() / 12 + 16);
    doc.arrays.reserve(doc.buffer.size() / 256 + 16);
    bool ok;
    if (isBinary) {
        BinaryParser parser(doc, error);
        ok = parser.Parse();
    } else {
        AsciiParser parser(doc, error);
        ok = parser.Parse();
    }
    return ok;
}

}  // namespace internal
}  // namespace fbxsdk
