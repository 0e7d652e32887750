// The binary buffer of one GLB file, with its buffer views and accessors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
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
    static const CompoundType VEC3F;  // translation and scale keys, morph deltas
    static const CompoundType VEC4F;
    static const CompoundType VEC4I;
    static const CompoundType VEC4B;
    static const CompoundType MAT2F;
    static const CompoundType MAT3F;
    static const CompoundType MAT4F;  // inverse bind matrices
    static const CompoundType QUATF;  // rotation keys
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
template <typename T>
struct ElementType;
template <>
struct ElementType<Vector3> {
    static const CompoundType& get() { return CompoundType::VEC3F; }
};
template <>
struct ElementType<uint16_t> {
    static const CompoundType& get() { return CompoundType::USHORT; }
};
template <>
struct ElementType<uint32_t> {
    static const CompoundType& get() { return CompoundType::UINT; }
};
template <>
struct ElementType<Matrix> {
    static const CompoundType& get() { return CompoundType::MAT4F; }
};
template <>
struct ElementType<float> {
    static const CompoundType& get() { return CompoundType::FLOAT; }
};
template <>
struct ElementType<Quaternion> {
    static const CompoundType& get() { return CompoundType::QUATF; }
};

// An allocator whose containers leave new elements of plain types
// uninitialized, for bytes that are written right after they are added.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The lengths in a GLB file are unsigned 32-bit numbers, so a file holds at
// most this many bytes; the binary chunk comes after at least 28 bytes of
// headers and its data is padded to a multiple of 4.
constexpr uint64_t kMaxGLBFileLength = 0xFFFFFFFFu;
constexpr uint64_t kMaxGLBBinaryLength = (kMaxGLBFileLength - 28) / 4 * 4;

// The length of a GLB file whose JSON text and binary data have the given
// lengths before padding.
uint64_t GLBFileLength(uint64_t jsonLength, uint64_t binaryLength);

// Values that glTF cannot hold (not finite, normals and rotations not of unit
// length, joint weights that are negative or do not sum to 1, and the like),
// counted by kind as the writer leaves them out or replaces them.
struct NonFiniteRepairs {
    size_t animationKeys = 0;  // keys left out
    size_t rotationKeys = 0;   // rotation keys scaled to unit length, or made the identity
    size_t vertices = 0;       // vertex elements replaced by a default element, or normals scaled
    size_t jointWeights = 0;   // vertices whose joint influences were mended
    size_t texCoordSets = 0;   // texture-coordinate sets given a lower number
    size_t morphDeltas = 0;    // morph-target delta components set to 0
    size_t matrices = 0;       // inverse bind matrices replaced by the identity
    size_t matrixRows = 0;     // inverse bind matrices given the last row (0, 0, 0, 1)
    size_t morphWeights = 0;   // default morph weights set to 0
    size_t transforms = 0;     // node translations, rotations and scales left out

    bool any() const;
    // One line naming each kind that occurred, its count and its rule.
    std::string describe() const;
};

// A block of the buffer whose bytes are not held in BufferData::data but
// produced while the file is written: copied from memory that outlives the
// writing (bytes), or made by fill, which writes bytes [begin, begin + n) of
// the block to out; begin and n are multiples of unit.
struct ExternalBlock {
    size_t at = 0;      // the position in BufferData::data before which it comes
    size_t length = 0;  // its bytes, without the zero bytes of padding after it
    size_t padding = 0;
    size_t unit = 1;
    const uint8_t* bytes = nullptr;
    std::function<void(size_t begin, size_t n, uint8_t* out)> fill;
};

struct BufferData {
    int32_t index = 0;
    std::vector<BufferView> bufferViews;
    std::vector<Accessor> accessors;
    // The bytes of the buffer, but for the external blocks.
    std::vector<uint8_t, UninitializedAllocator<uint8_t>> data;
    std::vector<ExternalBlock> external;
    size_t externalBytes = 0;  // of the external blocks, padding included
    // Data past maxBytes is not added; tooLarge then tells that the buffer is
    // incomplete and cannot be written.
    uint64_t maxBytes = kMaxGLBBinaryLength;
    bool tooLarge = false;
    NonFiniteRepairs repairs;

    // Appends n bytes for the caller to fill, followed, when padded, by zero
    // bytes up to the next multiple of 4. Returns where the n bytes start, or
    // null (setting tooLarge, adding nothing) when the data would pass maxBytes.
    uint8_t* Append(size_t n, bool padded);
    // Appends an external block of n bytes (see ExternalBlock), padded like
    // Append. Returns false (setting tooLarge) when the data would pass maxBytes.
    bool AppendExternal(ExternalBlock block, bool padded);
    // Bytes in the buffer, external blocks included.
    size_t size() const { return data.size() + externalBytes; }

    // Appends a view that starts at the current end of the data.
    BufferView& CreateBufferView(BufferView::eArrayType target);
    // Appends an accessor without a view, or on the given view.
    Accessor& CreateAccessor(const CompoundType& type);
    Accessor& CreateAccessor(const BufferView& view, const CompoundType& type);

    // Appends n elements in a view of their own, pads the data to a multiple
    // of 4 bytes and returns the index of the new accessor. Without values
    // the elements' bytes are left for the caller to write.
    template <typename T>
    int AddData(const T* values, size_t n, const std::vector<float>* min = nullptr,
                const std::vector<float>* max = nullptr, int sparseIndicesView = -1, int sparseFullCount = 0) {
        const CompoundType& type = ElementType<T>::get();
        const size_t elementSize = size_t(type.componentSize) * type.numComponents;
        static_assert(std::is_trivially_copyable<T>::value, "element must be plain data");
        const size_t viewIndex = bufferViews.size();
        CreateBufferView(BufferView::eNone);
        Accessor& accessor = CreateAccessor(bufferViews[viewIndex], type);
        const size_t length = n * elementSize;
        uint8_t* out = Append(length, true);
        if (out && values && length > 0) std::memcpy(out, values, length);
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

// How far from 1 the length of a normal may be (as glTF validators check).
constexpr double kUnitLengthTolerance = 0.00674;

// Copies count elements of `components` floats (2 to 4), element e to
// out + e * stride (nothing is written when out is null); an element with a
// value that is not finite is written as `replacement` instead. With
// unitLength, elements of 3 components whose length is not 1 (within the
// tolerance) are scaled to length 1, or replaced when they cannot be. With bounds, min and max receive the per-component
// bounds of what was written, joined with the bounds they already hold (when
// they have one value per component). Returns the number of elements replaced.
size_t copyFiniteElements(const float* values, size_t count, size_t components, const float* replacement, uint8_t* out,
                          size_t stride, std::vector<float>* min = nullptr, std::vector<float>* max = nullptr,
                          bool unitLength = false);

// Vertices whose joint weights were changed by copyJointWeights, by rule.
struct JointWeightRepairs {
    size_t replaced = 0;  // weights not finite, replaced by (1, 0, 0, 0)
    size_t mended = 0;    // influences set to 0, or weights scaled to sum 1
};

// Copies count elements of 4 joint weights, element e to out + e * stride
// (nothing is written when out is null), as glTF accepts them: an element
// with a value that is not finite becomes (1, 0, 0, 0); otherwise negative
// weights, and with joints (4 per vertex) the weights of joints from
// jointCount on, become 0, and weights whose sum is not 1 within the
// rounding of their sum are scaled to sum 1 ((1, 0, 0, 0) when none is left).
JointWeightRepairs copyJointWeights(const float* weights, const uint16_t* joints, size_t jointCount, size_t count,
                                    uint8_t* out, size_t stride);

// Sets the joints of count elements (4 per vertex, packed as Dst at out + e *
// stride) that name a joint from jointCount on to joint 0; copyJointWeights
// gives them weight 0.
template <typename Dst>
void clearMissingJoints(const uint16_t* joints, size_t jointCount, size_t count, uint8_t* out, size_t stride);

// The conversion of `pack` for count elements of `components` values each,
// element e stored at out + e * stride (for writing into interleaved data).
template <typename Dst, typename Src>
void packInto(const Src* values, size_t count, size_t components, bool normalize, uint8_t* out, size_t stride);
