// The binary buffer of one GLB file, with its buffer views and accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "graphics/VertexAttribute.h"
#include "math/Matrix.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

// Element type of an accessor: glTF component type, its size, the number of
// components and the glTF element type name.
struct CompoundType {
    int32_t componentType;
    int32_t componentSize;
    uint8_t numComponents;
    std::string typeName;

    static const CompoundType FLOAT;   // key times, morph weights
    static const CompoundType USHORT;  // 16-bit index lists
    static const CompoundType UINT;    // 32-bit index lists, Draco index accessors
    static const CompoundType VEC2F;
    static const CompoundType VEC3F;   // translation and scale keys, morph deltas
    static const CompoundType VEC4F;
    static const CompoundType VEC4I;
    static const CompoundType VEC4B;
    static const CompoundType MAT2F;
    static const CompoundType MAT3F;
    static const CompoundType MAT4F;   // inverse bind matrices
    static const CompoundType QUATF;   // rotation keys
};

struct BufferView {
    enum eArrayType : int32_t { eNone = 0, eArrayBuffer = 34962 };

    int32_t index = 0;
    int32_t buffer = 0;
    uint32_t byteOffset = 0;
    uint32_t byteStride = 0;
    uint32_t byteLength = 0;
    eArrayType target = eNone;
};

struct Accessor {
    int32_t index = 0;
    int32_t bufferView = -1;
    int32_t componentType = 0;
    int32_t componentSize = 0;
    uint8_t numComponents = 0;
    std::string type;
    uint32_t byteOffset = 0;
    uint32_t count = 0;  // for a sparse accessor: the number of sparse entries
    std::vector<float> min;
    std::vector<float> max;
    bool normalized = false;
    int32_t sparseIndicesView = -1;
    int32_t sparseFullCount = 0;
};

// The accessor element type used for each kind of element that AddData stores.
template <typename T> struct ElementType;
template <> struct ElementType<Vector3> { static const CompoundType& get() { return CompoundType::VEC3F; } };
template <> struct ElementType<uint16_t> { static const CompoundType& get() { return CompoundType::USHORT; } };
template <> struct ElementType<uint32_t> { static const CompoundType& get() { return CompoundType::UINT; } };
template <> struct ElementType<Matrix> { static const CompoundType& get() { return CompoundType::MAT4F; } };
template <> struct ElementType<float> { static const CompoundType& get() { return CompoundType::FLOAT; } };
template <> struct ElementType<Quaternion> { static const CompoundType& get() { return CompoundType::QUATF; } };

struct BufferData {
    int32_t index = 0;
    std::vector<BufferView> bufferViews;
    std::vector<Accessor> accessors;
    std::vector<uint8_t> data;

    // Appends a view that starts at the current end of the data.
    BufferView& CreateBufferView(BufferView::eArrayType target);
    // Appends an accessor without a view, or on the given view.
    Accessor& CreateAccessor(const CompoundType& type);
    Accessor& CreateAccessor(const BufferView& view, const CompoundType& type);

    // Appends n elements in a view of their own, pads the data to a multiple
    // of 4 bytes and returns the index of the new accessor.
    template <typename T>
    int AddData(const T* values, size_t n, const std::vector<float>* min = nullptr,
                const std::vector<float>* max = nullptr, int sparseIndicesView = -1,
                int sparseFullCount = 0) {
        const CompoundType& type = ElementType<T>::get();
        const size_t elementSize = size_t(type.componentSize) * type.numComponents;
        static_assert(std::is_trivially_copyable<T>::value, "element must be plain data");
        const size_t viewIndex = bufferViews.size();
        CreateBufferView(BufferView::eNone);
        Accessor& accessor = CreateAccessor(bufferViews[viewIndex], type);
        const size_t oldSize = data.size();
        const size_t length = n * elementSize;
        data.resize((oldSize + length + 3) / 4 * 4, 0);
        if (length > 0) std::memcpy(data.data() + oldSize, values, length);
        bufferViews[viewIndex].byteLength = uint32_t(length);
        accessor.count = uint32_t(n);
        if (min) accessor.min = *min;
        if (max) accessor.max = *max;
        accessor.sparseIndicesView = sparseIndicesView;
        accessor.sparseFullCount = sparseFullCount;
        return accessor.index;
    }

    // Appends raw bytes and zero bytes up to the next multiple of 4.
    void AppendPadded(const uint8_t* bytes, size_t n);
};

// glTF component type and component size of a vertex data type; (0, 0) for
// an unknown type.
void convertType(DataType type, int32_t& componentType, int32_t& componentSize);
CompoundType convert(const Attribute& attribute);
// glTF attribute name of a vertex semantic.
std::string semanticString(Semantic semantic);

// Converts a list of values to little-endian bytes of another type.
template <typename Dst, typename Src>
std::vector<uint8_t> pack(const std::vector<Src>& values, bool normalize);

// The conversion of `pack` for count elements of `components` values each,
// element e stored at out + e * stride (for writing into interleaved data).
template <typename Dst, typename Src>
void packInto(const Src* values, size_t count, size_t components, bool normalize, uint8_t* out, size_t stride);
