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
int64_t CalcDataOffset(int element, int component, const gltf::Accessor& accessor,
                       const gltf::BufferView& bufferView);

// Every component of every element of the accessor, converted to Dst (float,
// uint16_t or uint32_t), with sparse substitutions applied. An accessor that
// cannot be read, or that does not lie inside its buffer view and the binary
// chunk, gives an empty list.
template <typename Dst>
std::vector<Dst> ExtractAccessorData(const gltf::Accessor& accessor, const GltfLoadState& state);

// A vertex attribute by name from an attribute map (Dst float or uint16_t).
// "COLOR_0" is always read as normalized.
template <typename Dst>
std::vector<Dst> ExtractAccessorData(const std::string& name, const gltf::AttributeMap& attributes,
                                     const GltfLoadState& state);

// The accessor at `index`, or null when the index lies outside the document.
const gltf::Accessor* FindAccessor(int index, const GltfLoadState& state);

// ---- component conversions --------------------------------------------------

template <typename T>
inline double NormalizedMax()
{
    return static_cast<double>(std::numeric_limits<T>::max());
}

template <typename T>
inline double NormalizedToDouble(T v)
{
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
inline T DoubleToNormalized(double x)
{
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
inline Dst SaturatingTruncate(Src v)
{
    if (!(v > 0))
        return 0;  // negative, zero or NaN
    if (static_cast<double>(v) >= NormalizedMax<Dst>())
        return std::numeric_limits<Dst>::max();
    return static_cast<Dst>(v);
}

template <typename Dst, typename Src>
inline Dst ConvertComponent(Src v, bool normalized)
{
    if constexpr (std::is_same<Dst, Src>::value) {
        return v;
    } else {
        if (normalized)
            return DoubleToNormalized<Dst>(NormalizedToDouble<Src>(v));
        if constexpr (std::is_floating_point<Dst>::value)
            return static_cast<Dst>(v);
        else if constexpr (std::is_floating_point<Src>::value)
            return SaturatingTruncate<Dst>(v);
        else
            return static_cast<Dst>(v);  // two's complement, modulo the destination width
    }
}
