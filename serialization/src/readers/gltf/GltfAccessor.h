#pragma once

// Reading accessor data out of the binary chunk, with the normalized-integer
// conversions shared by accessor and Draco attribute extraction.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "readers/gltf/GltfData.h"

// Bytes between the starts of two consecutive elements.
int64_t CalcByteStride(const gltf::Accessor& accessor, const gltf::BufferView& bufferView);
// Byte position in the binary chunk of one component of one element.
int64_t CalcDataOffset(int element, int component, const gltf::Accessor& accessor, const gltf::BufferView& bufferView);

// Why an extraction gave no values.
enum class ExtractStatus {
    Read,     // the values are there
    Absent,   // no accessor was named (index -1, or the attribute is not in the map)
    Empty,    // the accessor holds no elements ("count" 0)
    Refused,  // the accessor cannot be read; `refusal` says why
};

enum class Refusal {
    None,
    AccessorIndex,    // the accessor index lies outside the document
    BufferViewIndex,  // the buffer view index lies outside the document
    ComponentType,    // "componentType" is not one of the seven
    ElementType,      // "type" is not one of the seven
    NegativeCount,
    NegativeOffset,  // a negative offset, length or stride
    Stride,          // the stride is below the element size
    OutsideView,     // the elements run past the end of their buffer view
    OutsideChunk,    // the buffer view runs past the end of the binary chunk
    UnreadBuffer,    // the buffer view lies in a buffer that is not read (not the binary chunk)
    Unreadable,      // the input file could not be read
    TooManyZeros,    // an all-zero accessor with more elements than the file has bytes
    SparseCount,     // "sparse"."count" is negative or above "count"
    SparseParts,     // the sparse indices or values cannot be read
    OverBudget,      // the data read from this input has reached its limit
};

// Text for a refusal, for messages.
const char* RefusalText(Refusal refusal);

// The result of one extraction.
template <typename Dst>
struct Extracted {
    ExtractStatus status = ExtractStatus::Absent;
    Refusal refusal = Refusal::None;
    std::vector<Dst> values;
    int64_t sparseLeftOut = 0;  // sparse substitutions left out: their index is at or beyond "count"
};

// Every component of every element of the accessor, converted to Dst (float,
// uint16_t or uint32_t), with sparse substitutions applied. An accessor with
// neither a buffer view nor sparse data is all zeros. A substitution whose
// index names no element is left out (counted in sparseLeftOut); the forms
// that know the accessor's index say so once per accessor on standard error.
template <typename Dst>
Extracted<Dst> ExtractAccessor(const gltf::Accessor& accessor, const GltfLoadState& state);
// The accessor at `index` of the document; a negative index is absent.
template <typename Dst>
Extracted<Dst> ExtractAccessor(int index, const GltfLoadState& state);
// A vertex attribute by name from an attribute map (Dst float or uint16_t).
// "COLOR_0" is always read as normalized.
template <typename Dst>
Extracted<Dst> ExtractAttribute(const std::string& name, const gltf::AttributeMap& attributes,
                                const GltfLoadState& state);

// The values alone of the extractions above: empty whatever the reason.
template <typename Dst>
std::vector<Dst> ExtractAccessorData(const gltf::Accessor& accessor, const GltfLoadState& state) {
    return ExtractAccessor<Dst>(accessor, state).values;
}
template <typename Dst>
std::vector<Dst> ExtractAccessorData(const std::string& name, const gltf::AttributeMap& attributes,
                                     const GltfLoadState& state) {
    return ExtractAttribute<Dst>(name, attributes, state).values;
}

// The accessor at `index`, or null when the index lies outside the document.
const gltf::Accessor* FindAccessor(int index, const GltfLoadState& state);

// Bytes of accessor data that one input may hold at one time: four times its
// size (every component widened to four bytes) plus 64 MiB. Data shared by
// several primitives is counted once; data read for a moment and freed again
// (the dense form of a morph target, the parts of a sparse accessor) counts
// only while it is held.
int64_t ExtractionLimit(const GltfData& data);
// The limit of a conversion: the input's, widened by its decoded Draco streams.
int64_t ExtractionLimit(const GltfLoadState& state);

// Counts `bytes` that the conversion keeps beyond the extracted values (such
// as the sparse form of a morph target) against the same limit. False, and
// every later extraction refused, once the limit is passed.
bool ChargeExtraction(int64_t bytes, const GltfLoadState& state);

// Gives `bytes` counted earlier back to the limit, once the conversion has
// freed what they stood for.
void ReleaseExtraction(int64_t bytes, const GltfLoadState& state);

// Frees values that an extraction returned and gives their bytes back (the
// values must be as the extraction left them).
template <typename Dst>
void ReleaseExtracted(std::vector<Dst>& values, const GltfLoadState& state) {
    ReleaseExtraction(int64_t(values.size() * sizeof(Dst)), state);
    std::vector<Dst>().swap(values);
}

// The accessor index an attribute map gives a name, or -1.
int AttributeIndex(const std::string& name, const gltf::AttributeMap& attributes);

// ---- component conversions --------------------------------------------------

template <typename T>
inline double NormalizedMax() {
    return static_cast<double>(std::numeric_limits<T>::max());
}

template <typename T>
inline double NormalizedToDouble(T v) {
    if constexpr (std::is_floating_point<T>::value)
        return static_cast<double>(v);
    else if constexpr (std::is_signed<T>::value)
        return std::max(static_cast<double>(v) / NormalizedMax<T>(), -1.0);
    else
        return static_cast<double>(v) / NormalizedMax<T>();
}

// For unsigned integer types: x * MAX clamped to 0..MAX (NaN gives MAX), then
// truncated. For float: x rounded to float.
template <typename T>
inline T DoubleToNormalized(double x) {
    if constexpr (std::is_floating_point<T>::value) {
        return static_cast<T>(x);
    } else {
        static_assert(std::is_unsigned<T>::value, "normalized destinations are unsigned");
        const double max = NormalizedMax<T>();
        double y = std::fmin(x * max, max);
        y = std::fmax(y, 0.0);
        return static_cast<T>(y);
    }
}

// Float to unsigned integer: truncated toward zero, saturated to the type's
// range; NaN gives 0.
template <typename Dst, typename Src>
inline Dst SaturatingTruncate(Src v) {
    if (!(v > 0)) return 0;  // negative, zero or NaN
    if (static_cast<double>(v) >= NormalizedMax<Dst>()) return std::numeric_limits<Dst>::max();
    return static_cast<Dst>(v);
}

template <typename Dst, typename Src>
inline Dst ConvertComponent(Src v, bool normalized) {
    if constexpr (std::is_same<Dst, Src>::value) {
        return v;
    } else {
        if (normalized) return DoubleToNormalized<Dst>(NormalizedToDouble<Src>(v));
        if constexpr (std::is_floating_point<Dst>::value)
            return static_cast<Dst>(v);
        else if constexpr (std::is_floating_point<Src>::value)
            return SaturatingTruncate<Dst>(v);
        else
            return static_cast<Dst>(v);  // two's complement, modulo the destination width
    }
}
