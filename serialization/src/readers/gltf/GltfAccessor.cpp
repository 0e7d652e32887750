#include "readers/gltf/GltfAccessor.h"

#include <cstring>

int64_t CalcByteStride(const gltf::Accessor& accessor, const gltf::BufferView& bufferView)
{
    if (bufferView.byteStride != 0)
        return bufferView.byteStride;
    return int64_t(gltf::ElementSize(accessor.type)) * gltf::ComponentSize(accessor.componentType);
}

int64_t CalcDataOffset(int element, int component, const gltf::Accessor& accessor,
                       const gltf::BufferView& bufferView)
{
    return int64_t(element) * CalcByteStride(accessor, bufferView) + bufferView.byteOffset +
           accessor.byteOffset + int64_t(component) * gltf::ComponentSize(accessor.componentType);
}

const gltf::Accessor* FindAccessor(int index, const GltfLoadState& state)
{
    const auto& accessors = state.data->gltf.accessors;
    if (index < 0 || size_t(index) >= accessors.size())
        return nullptr;
    return &accessors[size_t(index)];
}

namespace {

// The fields that say where an accessor's data lies and how to read it; the
// accessor's min, max and name are left out, as they may be long and are not
// needed here.
gltf::Accessor DataFieldsOf(const gltf::Accessor& a)
{
    gltf::Accessor copy;
    copy.bufferView = a.bufferView;
    copy.byteOffset = a.byteOffset;
    copy.componentType = a.componentType;
    copy.normalized = a.normalized;
    copy.count = a.count;
    copy.type = a.type;
    return copy;
}

// Where the elements of a dense accessor lie in the binary chunk.
struct DenseLayout {
    int64_t first = 0;   // position in the binary chunk of element 0
    int64_t stride = 0;
    int64_t count = 0;
    int components = 0;
    int componentSize = 0;
};

// Checks the accessor against its buffer view and the view against the
// binary chunk. False when anything lies outside or is negative.
bool LocateDense(const gltf::Accessor& accessor, const GltfData& data, DenseLayout& layout)
{
    const auto& views = data.gltf.bufferViews;
    if (accessor.bufferView < 0 || size_t(accessor.bufferView) >= views.size())
        return false;
    const gltf::BufferView& view = views[size_t(accessor.bufferView)];
    layout.components = gltf::ElementSize(accessor.type);
    layout.componentSize = gltf::ComponentSize(accessor.componentType);
    layout.count = accessor.count;
    if (layout.components == 0 || layout.componentSize == 0 || layout.count <= 0)
        return false;
    if (view.byteOffset < 0 || view.byteLength < 0 || view.byteStride < 0 || accessor.byteOffset < 0)
        return false;
    const int64_t elementSize = int64_t(layout.components) * layout.componentSize;
    layout.stride = CalcByteStride(accessor, view);
    if (layout.stride < elementSize)
        return false;
    if (int64_t(view.byteOffset) + view.byteLength > BinSize(data))
        return false;
    // All quantities are below 2^31, so this cannot overflow 64 bits.
    if (accessor.byteOffset + (layout.count - 1) * layout.stride + elementSize > view.byteLength)
        return false;
    layout.first = int64_t(view.byteOffset) + accessor.byteOffset;
    return true;
}

// Takes `values` values of type Dst from the state's budget for extracted
// data: 256 times the input size plus 256 MiB.
template <typename Dst>
bool TakeFromBudget(int64_t values, const GltfLoadState& state)
{
    const int64_t limit = 256 * state.data->fileSize + (int64_t(256) << 20);
    const int64_t bytes = values * int64_t(sizeof(Dst));
    if (bytes > limit - state.extractedBytes)
        return false;
    state.extractedBytes += bytes;
    return true;
}

template <typename Dst, typename Src>
std::vector<Dst> ExtractDense(const gltf::Accessor& accessor, const GltfLoadState& state)
{
    const GltfData& data = *state.data;
    std::vector<Dst> result;
    DenseLayout layout;
    if (!LocateDense(accessor, data, layout))
        return result;
    const int n = layout.components;
    if (!TakeFromBudget<Dst>(layout.count * n, state))
        return result;
    result.resize(size_t(layout.count) * size_t(n));
    Dst* out = result.data();
    const size_t elementSize = size_t(n) * sizeof(Src);
    const int64_t span = (layout.count - 1) * layout.stride + int64_t(elementSize);
    if (std::is_same<Dst, Src>::value && layout.stride == int64_t(elementSize)) {
        // Tightly packed and nothing to convert: read straight into the result.
        if (!ReadBin(data, layout.first, span, out))
            result.clear();
        return result;
    }
    std::vector<uint8_t> scratch;
    const uint8_t* element = BinBytes(data, layout.first, span, scratch);
    if (!element) {
        result.clear();
        return result;
    }
    if constexpr (std::is_same<Dst, Src>::value) {
        for (int64_t e = 0; e < layout.count; ++e, element += layout.stride, out += n)
            std::memcpy(out, element, elementSize);
        return result;
    }
    for (int64_t e = 0; e < layout.count; ++e, element += layout.stride) {
        for (int c = 0; c < n; ++c) {
            Src v;
            std::memcpy(&v, element + size_t(c) * sizeof(Src), sizeof(Src));
            *out++ = ConvertComponent<Dst, Src>(v, accessor.normalized);
        }
    }
    return result;
}

template <typename Dst>
std::vector<Dst> ExtractDenseAny(const gltf::Accessor& accessor, const GltfLoadState& state)
{
    switch (accessor.componentType) {
    case gltf::BYTE: return ExtractDense<Dst, int8_t>(accessor, state);
    case gltf::UBYTE: return ExtractDense<Dst, uint8_t>(accessor, state);
    case gltf::SHORT: return ExtractDense<Dst, int16_t>(accessor, state);
    case gltf::USHORT: return ExtractDense<Dst, uint16_t>(accessor, state);
    case gltf::INT: return ExtractDense<Dst, int32_t>(accessor, state);
    case gltf::UINT: return ExtractDense<Dst, uint32_t>(accessor, state);
    case gltf::FLOAT: return ExtractDense<Dst, float>(accessor, state);
    }
    return {};
}

// A sparse accessor: the base data (zeros when the accessor has no buffer
// view), then the substitutions. Any part that cannot be read, or a
// substitution index at or beyond the accessor's count, gives an empty list.
template <typename Dst>
std::vector<Dst> ExtractSparse(const gltf::Accessor& accessor, const GltfLoadState& state)
{
    const GltfData& data = *state.data;
    const gltf::SparseAccessor& sparse = *accessor.sparse;
    const int n = gltf::ElementSize(accessor.type);
    if (n == 0 || gltf::ComponentSize(accessor.componentType) == 0 || accessor.count <= 0)
        return {};
    if (sparse.count < 0 || sparse.count > accessor.count)
        return {};

    std::vector<Dst> result;
    if (accessor.bufferView >= 0) {
        result = ExtractDenseAny<Dst>(accessor, state);
        if (result.empty())
            return result;
    } else {
        // Zeros for the whole accessor; the file must at least hold as many
        // bytes as the accessor has elements, so a count alone cannot make
        // this allocation arbitrarily large.
        if (accessor.count > data.fileSize || !TakeFromBudget<Dst>(int64_t(accessor.count) * n, state))
            return {};
        result.assign(size_t(accessor.count) * size_t(n), Dst(0));
    }
    if (sparse.count == 0)
        return result;

    gltf::Accessor indexAccessor;
    indexAccessor.bufferView = sparse.indices.bufferView;
    indexAccessor.byteOffset = sparse.indices.byteOffset;
    indexAccessor.componentType = sparse.indices.componentType;
    indexAccessor.count = sparse.count;
    indexAccessor.type = gltf::SCALAR;
    std::vector<uint32_t> indices = ExtractDenseAny<uint32_t>(indexAccessor, state);

    gltf::Accessor valueAccessor = DataFieldsOf(accessor);
    valueAccessor.bufferView = sparse.values.bufferView;
    valueAccessor.byteOffset = sparse.values.byteOffset;
    valueAccessor.count = sparse.count;
    std::vector<Dst> values = ExtractDenseAny<Dst>(valueAccessor, state);

    if (indices.size() != size_t(sparse.count) || values.size() != size_t(sparse.count) * size_t(n))
        return {};
    for (size_t i = 0; i < indices.size(); ++i) {
        const uint32_t k = indices[i];
        if (k >= uint32_t(accessor.count))
            return {};
        std::copy(values.begin() + i * n, values.begin() + (i + 1) * n, result.begin() + size_t(k) * n);
    }
    return result;
}

}  // namespace

template <typename Dst>
std::vector<Dst> ExtractAccessorData(const gltf::Accessor& accessor, const GltfLoadState& state)
{
    if (accessor.sparse)
        return ExtractSparse<Dst>(accessor, state);
    return ExtractDenseAny<Dst>(accessor, state);
}

template <typename Dst>
std::vector<Dst> ExtractAccessorData(const std::string& name, const gltf::AttributeMap& attributes,
                                     const GltfLoadState& state)
{
    auto it = attributes.find(name);
    if (it == attributes.end())
        return {};
    const gltf::Accessor* found = FindAccessor(it->second, state);
    if (!found)
        return {};
    if (name != "COLOR_0")
        return ExtractAccessorData<Dst>(*found, state);
    gltf::Accessor accessor = DataFieldsOf(*found);
    accessor.sparse = found->sparse;
    accessor.normalized = true;
    return ExtractAccessorData<Dst>(accessor, state);
}

template std::vector<float> ExtractAccessorData<float>(const gltf::Accessor&, const GltfLoadState&);
template std::vector<uint16_t> ExtractAccessorData<uint16_t>(const gltf::Accessor&, const GltfLoadState&);
template std::vector<uint32_t> ExtractAccessorData<uint32_t>(const gltf::Accessor&, const GltfLoadState&);
template std::vector<float> ExtractAccessorData<float>(const std::string&, const gltf::AttributeMap&,
                                                       const GltfLoadState&);
template std::vector<uint16_t> ExtractAccessorData<uint16_t>(const std::string&, const gltf::AttributeMap&,
                                                             const GltfLoadState&);
