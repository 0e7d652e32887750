/*
 * Collects the binary part of a glTF file and prepares the values that go into it. Buffer views
 * and accessors are numbered by their position when created, while the bytes arrive either copied
 * into the buffer or as external blocks that are only recorded, both counted against one size
 * limit. The first append that would pass the limit sets a flag that makes later appends fail as
 * well. A second group of functions maps attribute types and semantics to glTF codes and names,
 * then packs values into strided output, repairing non-finite numbers, normals and joint weights
 * on the way. The repair functions return counts of what they changed.
 */
#include "writers/gltf/GLBBuffer.h"

#include <algorithm>
#include <cmath>

static_assert(sizeof(Vector3) == 12, "Vector3 is stored as three floats");
static_assert(sizeof(Quaternion) == 16, "Quaternion is stored as four floats");
static_assert(sizeof(Matrix) == 64, "Matrix is stored as sixteen floats");

// The fields are the glTF component code, the bytes per component, the components per element and
// the accessor type name. An element takes size times count bytes, so VEC3F takes 12.
const CompoundType CompoundType::FLOAT = {5126, 4, 1, "SCALAR"};
const CompoundType CompoundType::USHORT = {5123, 2, 1, "SCALAR"};
const CompoundType CompoundType::UINT = {5125, 4, 1, "SCALAR"};
const CompoundType CompoundType::VEC2F = {5126, 4, 2, "VEC2"};
const CompoundType CompoundType::VEC3F = {5126, 4, 3, "VEC3"};
const CompoundType CompoundType::VEC4F = {5126, 4, 4, "VEC4"};
// Despite the I, these are unsigned 16-bit components (5123), 8 bytes per element.
const CompoundType CompoundType::VEC4I = {5123, 2, 4, "VEC4"};
const CompoundType CompoundType::VEC4B = {5121, 1, 4, "VEC4"};
const CompoundType CompoundType::MAT2F = {5126, 4, 4, "MAT2"};
const CompoundType CompoundType::MAT3F = {5126, 4, 9, "MAT3"};
const CompoundType CompoundType::MAT4F = {5126, 4, 16, "MAT4"};
// glTF has no quaternion type, so rotations are stored as VEC4.
const CompoundType CompoundType::QUATF = {5126, 4, 4, "VEC4"};

// The view starts at the current size(), so create it before appending its bytes. It begins on a
// 4-byte boundary only if the preceding append was padded. The caller gets a reference to the
// stored view, and changes made to a copy of it are lost.
BufferView& BufferData::CreateBufferView(BufferView::eArrayType target) {
    BufferView view;
    view.index = int32_t(bufferViews.size());
    view.buffer = index;
    view.byteOffset = uint32_t(size());
    view.target = target;
    bufferViews.push_back(view);
    return bufferViews.back();
}

// Fills in only the index and the element layout; the other fields keep their defaults until the
// caller sets them.
Accessor& BufferData::CreateAccessor(const CompoundType& type) {
    Accessor accessor;
    accessor.index = int32_t(accessors.size());
    accessor.componentType = type.componentType;
    accessor.componentSize = type.componentSize;
    accessor.numComponents = type.numComponents;
    accessor.type = type.typeName;
    accessors.push_back(accessor);
    return accessors.back();
}

Accessor& BufferData::CreateAccessor(const BufferView& view, const CompoundType& type) {
    const int32_t viewIndex = view.index;  // the view may live in bufferViews
    Accessor& accessor = CreateAccessor(type);
    accessor.bufferView = viewIndex;
    return accessor;
}

namespace {

// The padding after n bytes appended to a buffer of size bytes, or false when
// the result would pass the limit.
bool fits(size_t size, size_t n, bool padded, uint64_t maxBytes, size_t& padding) {
    // The outer % 4 turns a padding of 4 into 0 when the end is already aligned. With size 10 and
    // n 3 the end is 13, so 3 bytes of padding bring it to 16.
    padding = padded ? (4 - (size + n) % 4) % 4 : 0;
    // Testing n against the limit first keeps maxBytes - n from wrapping below zero. With a limit
    // of 100, size 90 and n 8, the padding is 2 and 92 <= 92 still fits.
    return n <= maxBytes && uint64_t(size) + padding <= maxBytes - n;
}

}  // namespace

// Records a block without copying its bytes into data. It still counts towards the limit.
bool BufferData::AppendExternal(ExternalBlock block, bool padded) {
    size_t padding = 0;
    if (tooLarge || !fits(size(), block.length, padded, maxBytes, padding)) {
        // The flag stays set, so a smaller block that would fit is refused too, and nothing gets
        // written after a gap left by a refused one.
        tooLarge = true;
        return false;
    }
    // The position is counted in data alone, without external bytes. Two blocks added with no
    // Append between them share the same position, and their order in external tells them apart.
    block.at = data.size();
    block.padding = padding;
    externalBytes += block.length + padding;
    external.push_back(std::move(block));
    return true;
}

// Makes room for n bytes and returns where the caller must write them, or null once the limit is
// passed. Use the pointer before the next append, since growing data may move its storage.
uint8_t* BufferData::Append(size_t n, bool padded) {
    const size_t oldSize = data.size();
    size_t padding = 0;
    if (tooLarge || !fits(size(), n, padded, maxBytes, padding)) {
        tooLarge = true;
        return nullptr;
    }
    data.resize(oldSize + n + padding);
    uint8_t* const first = data.data() + oldSize;
    std::memset(first + n, 0, padding);
    return first;
}

void BufferData::AppendPadded(const uint8_t* bytes, size_t n) {
    uint8_t* out = Append(n, true);
    // A refused append drops the bytes silently and leaves its trace only in tooLarge. The test of
    // n allows bytes to be null for an empty block.
    if (out && n > 0) std::memcpy(out, bytes, n);
}

uint64_t GLBFileLength(uint64_t jsonLength, uint64_t binaryLength) {
    // Both chunks are rounded up to 4 bytes. The 20 is the 12-byte GLB header plus the 8-byte
    // header of the JSON chunk, and an empty binary chunk is left out with its header. JSON of 101
    // bytes and 10 binary bytes give 20 + 104 + 20 = 144.
    const uint64_t json = (jsonLength + 3) / 4 * 4;
    const uint64_t binary = binaryLength == 0 ? 0 : 8 + (binaryLength + 3) / 4 * 4;
    return 20 + json + binary;
}

// A new counter has to be added to this sum and to the table in describe(), or its repairs go
// unreported.
bool NonFiniteRepairs::any() const {
    return animationKeys + rotationKeys + vertices + jointWeights + texCoordSets + morphDeltas + matrices + matrixRows +
               morphWeights + transforms >
           0;
}

std::string NonFiniteRepairs::describe() const {
    const std::pair<size_t, const char*> kinds[] = {
        {animationKeys, " animation keys left out"},
        {rotationKeys, " rotation keys scaled to unit length (of length 0: no rotation)"},
        {vertices,
         " vertex values replaced (position 0, texture coordinates 0, joint weights (1, 0, 0, 0); normal "
         "scaled to unit length, or (0, 0, 1))"},
        {jointWeights,
         " vertices' joint weights mended (negative weights and joints the skin lacks set to 0, then scaled to sum "
         "1; none left: (1, 0, 0, 0))"},
        {texCoordSets, " texture-coordinate sets renumbered from 0"},
        {morphDeltas, " morph-target deltas set to 0"},
        {matrices, " inverse bind matrices replaced by the identity"},
        {matrixRows, " inverse bind matrices given the last row (0, 0, 0, 1)"},
        {morphWeights, " default morph weights set to 0"},
        {transforms, " node transforms left out"},
    };
    std::string text;
    for (const auto& kind : kinds) {
        // Kinds with no repairs are skipped, so the text is empty when nothing was repaired. The
        // labels start with a space because the number is put directly in front of them.
        if (kind.first == 0) continue;
        text += (text.empty() ? "" : ", ") + std::to_string(kind.first) + kind.second;
    }
    return text;
}

void convertType(DataType type, int32_t& componentType, int32_t& componentSize) {
    switch (type) {
        case DataType::Float32:
            componentType = 5126;
            componentSize = 4;
            return;
        case DataType::Int8:
            componentType = 5120;
            componentSize = 1;
            return;
        case DataType::Int16:
            componentType = 5122;
            componentSize = 2;
            return;
        case DataType::Int32:
            componentType = 5124;
            componentSize = 4;
            return;
        case DataType::UInt8:
            componentType = 5121;
            componentSize = 1;
            return;
        case DataType::UInt16:
            componentType = 5123;
            componentSize = 2;
            return;
        case DataType::UInt32:
            componentType = 5125;
            componentSize = 4;
            return;
    }
    // There is no default case, so compilers that check switches can point out an enumerator added
    // later.
    componentType = 0;  // a value outside the enumeration
    componentSize = 0;
}

CompoundType convert(const Attribute& attribute) {
    static const char* const kTypeNames[] = {"SCALAR", "VEC2", "VEC3", "VEC4"};
    CompoundType result;
    convertType(attribute.type, result.componentType, result.componentSize);
    result.numComponents = uint8_t(attribute.numComponents);
    const int n = attribute.numComponents;
    // A count outside 1 to 4 yields an empty type name instead of reading past the table; 3 yields
    // "VEC3".
    result.typeName = (n >= 1 && n <= 4) ? kTypeNames[n - 1] : "";
    return result;
}

std::string semanticString(Semantic semantic) {
    switch (semantic) {
        case Semantic::Normal: return "NORMAL";
        case Semantic::Tangent: return "TANGENT";
        case Semantic::Binormal: return "BINORMAL";
        case Semantic::Color: return "COLOR_0";
        case Semantic::BlendIndices: return "JOINTS_0";
        case Semantic::BlendWeights: return "WEIGHTS_0";
        default: break;
    }
    // Relies on TexCoord0 to TexCoord7 being consecutive in the enumeration, as the set number is
    // the distance from TexCoord0. Any semantic not handled here or above ends up as POSITION.
    if (semantic >= Semantic::TexCoord0 && semantic <= Semantic::TexCoord7)
        return "TEXCOORD_" + std::to_string(Index(semantic) - Index(Semantic::TexCoord0));
    return "POSITION";
}

namespace {

// Converts one component. Only the pairs specialized below have a definition, and normalize
// matters only where the output is a byte.
template <typename Dst, typename Src>
Dst packValue(Src v, bool normalize);

template <>
float packValue<float, float>(float v, bool) {
    return v;
}

template <>
uint8_t packValue<uint8_t, float>(float v, bool normalize) {
    if (normalize) return NormalizedToByte(double(v));
    // Without normalize the fraction is dropped and the low 8 bits are kept: 3.9 gives 3, 300
    // gives 44 and -1 gives 255.
    const double t = std::trunc(double(v));
    // The negated comparison is also true for NaN. The bound lies just under 2^63, so the cast to
    // int64_t below stays defined.
    if (!(std::fabs(t) < 9.2e18)) return 0;  // NaN or outside any integer range
    return uint8_t(uint64_t(int64_t(t)) & 0xFFu);
}

template <>
uint8_t packValue<uint8_t, uint16_t>(uint16_t v, bool normalize) {
    if (normalize) return NormalizedToByte(double(v) / 65535.0);
    return uint8_t(v & 0xFFu);
}

template <>
uint16_t packValue<uint16_t, uint16_t>(uint16_t v, bool) {
    return v;
}

// Elements of N values copied unchanged.
template <size_t N, typename T>
void copyElements(const T* values, size_t count, uint8_t* out, size_t stride) {
    // The source is tightly packed while the output advances by stride bytes, leaving the bytes
    // between elements untouched.
    for (size_t e = 0; e < count; ++e, out += stride, values += N) std::memcpy(out, values, N * sizeof(T));
}

// Copies elements of N floats, repairing those that are not finite or, with Unit, not of length 1,
// and returns how many it repaired. A null out skips the writing and a null low skips the bounds,
// so it can also be used just to count or measure.
template <size_t N, bool Unit>
size_t copyFinite(const float* values, size_t count, const float* replacement, uint8_t* out, size_t stride, float* low,
                  float* high) {
    size_t replaced = 0;
    for (size_t e = 0; e < count; ++e, values += N) {
        float v[N];
        std::memcpy(v, values, sizeof v);
        bool finite = true;
        for (size_t c = 0; c < N; ++c) finite &= std::isfinite(v[c]);
        bool unit = true;
        double length = 0.0;
        if (Unit && finite) {
            // Squares are summed in double because the square of a large float would overflow in
            // single precision.
            for (size_t c = 0; c < N; ++c) length += double(v[c]) * double(v[c]);
            length = std::sqrt(length);
            unit = std::fabs(length - 1.0) <= kUnitLengthTolerance;
        }
        if (!finite || !unit) {
            // A usable length is divided out, so (0, 0, 2) becomes (0, 0, 1). A zero vector, a
            // non-finite component or a length too large for a float takes the replacement
            // instead.
            if (finite && length > 0.0 && std::isfinite(float(length)))
                for (size_t c = 0; c < N; ++c) v[c] = float(double(v[c]) / length);
            else
                std::memcpy(v, replacement, sizeof v);
            ++replaced;
        }
        if (out) std::memcpy(out + e * stride, v, sizeof v);
        if (!low) continue;
        for (size_t c = 0; c < N; ++c) {
            // The first element seeds the bounds. They are taken after the repair, so they
            // describe the values as written, not the source.
            if (e == 0 || v[c] < low[c]) low[c] = v[c];
            if (e == 0 || v[c] > high[c]) high[c] = v[c];
        }
    }
    return replaced;
}

}  // namespace

size_t copyFiniteElements(const float* values, size_t count, size_t components, const float* replacement, uint8_t* out,
                          size_t stride, std::vector<float>* min, std::vector<float>* max, bool unitLength) {
    // Returning early on an empty part leaves min and max alone; going on would merge the zeros in
    // low and high into them. Single-component data is not handled here and nothing is copied for
    // it.
    if (count == 0 || components < 2 || components > 4) return 0;
    // Bounds given by an earlier part of the same data go on from there.
    const bool bounds = min && max;
    // Bounds of the right size count as coming from an earlier part and are widened; any other
    // size is overwritten. An earlier minimum of -1 thus survives a part whose minimum is 0.5.
    // Clear the vectors before starting on unrelated data.
    const bool started = bounds && min->size() == components && max->size() == components;
    float low[4] = {0, 0, 0, 0}, high[4] = {0, 0, 0, 0};
    float* const lowOut = bounds ? low : nullptr;
    size_t replaced = 0;
    switch (components) {
        // unitLength has an effect only for three components.
        case 2: replaced = copyFinite<2, false>(values, count, replacement, out, stride, lowOut, high); break;
        case 3:
            replaced = unitLength ? copyFinite<3, true>(values, count, replacement, out, stride, lowOut, high)
                                  : copyFinite<3, false>(values, count, replacement, out, stride, lowOut, high);
            break;
        default: replaced = copyFinite<4, false>(values, count, replacement, out, stride, lowOut, high); break;
    }
    if (bounds) {
        if (started)
            for (size_t c = 0; c < components; ++c) {
                low[c] = std::min(low[c], (*min)[c]);
                high[c] = std::max(high[c], (*max)[c]);
            }
        min->assign(low, low + components);
        max->assign(high, high + components);
    }
    return replaced;
}

// Copies four weights per vertex so that they are finite, not negative and sum to 1. A vertex is
// counted as replaced or mended, never both, and a null out only counts. With joints null, indices
// are not checked against jointCount.
JointWeightRepairs copyJointWeights(const float* weights, const uint16_t* joints, size_t jointCount, size_t count,
                                    uint8_t* out, size_t stride) {
    static const float kOneJoint[4] = {1, 0, 0, 0};
    JointWeightRepairs repairs;
    for (size_t e = 0; e < count; ++e, weights += 4) {
        float w[4];
        std::memcpy(w, weights, sizeof w);
        // One non-finite weight discards all four, since the rest no longer show the intended
        // shares.
        if (!(std::isfinite(w[0]) && std::isfinite(w[1]) && std::isfinite(w[2]) && std::isfinite(w[3]))) {
            std::memcpy(w, kOneJoint, sizeof w);
            ++repairs.replaced;
        } else {
            bool mended = false;
            for (size_t c = 0; c < 4; ++c) {
                // With 20 joints the valid indices are 0 to 19, so a weight on joint 20 is set to
                // 0 and its share goes to the remaining ones by the scaling below.
                const bool missing = joints && joints[e * 4 + c] >= jointCount;
                mended |= missing || w[c] < 0.0f;
                if (missing || w[c] < 0.0f) w[c] = 0.0f;
            }
            // The sum as a glTF validator takes it: in single precision,
            // with a rounding allowance for each weight that counts.
            float sum = 0.0f;
            double exact = 0.0;
            int used = 0;
            for (float v : w) {
                if (v == 0.0f) continue;
                sum += v;
                exact += double(v);
                ++used;
            }
            if (used == 0) {
                std::memcpy(w, kOneJoint, sizeof w);
                mended = true;
            } else if (std::fabs(double(sum) - 1.0) > 2e-7 * used) {
                for (float& v : w) v = float(double(v) / exact);
                mended = true;
            }
            repairs.mended += mended;
        }
        if (out) std::memcpy(out + e * stride, w, sizeof w);
    }
    return repairs;
}

// Sets joint indices the skin lacks to 0 in output that is already packed. The test reads the
// 16-bit source, because an index cut to a byte can look valid: 300 is stored as 44. It matches
// the test in copyJointWeights, which takes the weight off the same joints.
template <typename Dst>
void clearMissingJoints(const uint16_t* joints, size_t jointCount, size_t count, uint8_t* out, size_t stride) {
    const Dst first = 0;
    for (size_t e = 0; e < count; ++e)
        for (size_t c = 0; c < 4; ++c)
            if (joints[e * 4 + c] >= jointCount) std::memcpy(out + e * stride + c * sizeof(Dst), &first, sizeof(Dst));
}

// The template bodies are in this source file, so other files can link only against the
// instantiations listed here.
template void clearMissingJoints<uint8_t>(const uint16_t*, size_t, size_t, uint8_t*, size_t);
template void clearMissingJoints<uint16_t>(const uint16_t*, size_t, size_t, uint8_t*, size_t);

template <typename Dst, typename Src>
void packInto(const Src* values, size_t count, size_t components, bool normalize, uint8_t* out, size_t stride) {
    // Equal types need no conversion, so whole elements are copied and normalize is ignored. Other
    // component counts, such as 1, fall through to the loop below.
    if constexpr (std::is_same<Dst, Src>::value) {
        switch (components) {
            case 2: return copyElements<2>(values, count, out, stride);
            case 3: return copyElements<3>(values, count, out, stride);
            case 4: return copyElements<4>(values, count, out, stride);
            default: break;
        }
    }
    for (size_t e = 0; e < count; ++e, out += stride, values += components) {
        for (size_t c = 0; c < components; ++c) {
            const Dst v = packValue<Dst, Src>(values[c], normalize);
            // memcpy is used because an interleaved position need not be aligned for Dst.
            std::memcpy(out + c * sizeof(Dst), &v, sizeof(Dst));
        }
    }
}

template <typename Dst, typename Src>
std::vector<uint8_t> pack(const std::vector<Src>& values, bool normalize) {
    std::vector<uint8_t> bytes(values.size() * sizeof(Dst));
    // The whole vector is treated as single components with no gaps, so six uint16_t values packed
    // to bytes give 6 bytes.
    packInto<Dst, Src>(values.data(), values.size(), 1, normalize, bytes.data(), sizeof(Dst));
    return bytes;
}

// Another pair of types needs a line here and, unless it exists, a packValue specialization above.
template std::vector<uint8_t> pack<float, float>(const std::vector<float>&, bool);
template std::vector<uint8_t> pack<uint8_t, float>(const std::vector<float>&, bool);
template std::vector<uint8_t> pack<uint8_t, uint16_t>(const std::vector<uint16_t>&, bool);
template std::vector<uint8_t> pack<uint16_t, uint16_t>(const std::vector<uint16_t>&, bool);
template void packInto<float, float>(const float*, size_t, size_t, bool, uint8_t*, size_t);
template void packInto<uint8_t, float>(const float*, size_t, size_t, bool, uint8_t*, size_t);
template void packInto<uint8_t, uint16_t>(const uint16_t*, size_t, size_t, bool, uint8_t*, size_t);
template void packInto<uint16_t, uint16_t>(const uint16_t*, size_t, size_t, bool, uint8_t*, size_t);
