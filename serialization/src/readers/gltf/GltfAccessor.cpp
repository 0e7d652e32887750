/*
 * Turns the accessors of a glTF document into flat vectors of float, uint16_t or uint32_t, or into
 * a status that tells why there are none. The public forms check the accessor's shape, then take
 * one of three paths: zeros, a dense read through a buffer view, or a base with sparse
 * substitutions laid over it. A dense read is located and bounds-checked first, then charged to
 * the data budget, and then copied or converted piece by piece. That budget lives in the
 * GltfLoadState, is changed through const references, and is shared by the extractions of one
 * conversion, so values that are freed early must be given back to it.
 */
#include "readers/gltf/GltfAccessor.h"

#include <cstring>

int64_t CalcByteStride(const gltf::Accessor& accessor, const gltf::BufferView& bufferView) {
    // A stride of 0 stands for tightly packed elements, so it is worked out from the type: a VEC3
    // of FLOAT gives 3 * 4 = 12 bytes.
    if (bufferView.byteStride != 0) return bufferView.byteStride;
    return int64_t(gltf::ElementSize(accessor.type)) * gltf::ComponentSize(accessor.componentType);
}

int64_t CalcDataOffset(int element, int component, const gltf::Accessor& accessor, const gltf::BufferView& bufferView) {
    // No bounds are checked here. With stride 12, view offset 100, accessor offset 8 and FLOAT
    // components, component 1 of element 2 lies at 24 + 100 + 8 + 4 = 136.
    return int64_t(element) * CalcByteStride(accessor, bufferView) + bufferView.byteOffset + accessor.byteOffset +
           int64_t(component) * gltf::ComponentSize(accessor.componentType);
}

// The pointer leads into the document's own vector, so it holds only as long as that vector is
// left unchanged.
const gltf::Accessor* FindAccessor(int index, const GltfLoadState& state) {
    const auto& accessors = state.data->gltf.accessors;
    return InRange(index, accessors) ? &accessors[size_t(index)] : nullptr;
}

// A file of 10 MiB may hold 4 * 10 + 64 = 104 MiB. The fixed part keeps small files from being
// refused for widening or zero-filled accessors.
int64_t ExtractionLimit(const GltfData& data) { return 4 * data.fileSize + (int64_t(64) << 20); }

int64_t ExtractionLimit(const GltfLoadState& state) { return ExtractionLimit(*state.data) + state.dracoAllowance; }

int AttributeIndex(const std::string& name, const gltf::AttributeMap& attributes) {
    auto it = attributes.find(name);
    return it == attributes.end() ? -1 : it->second;
}

const char* RefusalText(Refusal refusal) {
    switch (refusal) {
        case Refusal::None: return "none";
        case Refusal::AccessorIndex: return "accessor index outside the document";
        case Refusal::BufferViewIndex: return "buffer view index outside the document";
        case Refusal::ComponentType: return "unknown component type";
        case Refusal::ElementType: return "unknown element type";
        case Refusal::NegativeCount: return "negative count";
        case Refusal::NegativeOffset: return "negative offset, length or stride";
        case Refusal::Stride: return "stride below the element size";
        case Refusal::OutsideView: return "elements past the end of the buffer view";
        case Refusal::OutsideChunk: return "buffer view past the end of the binary chunk";
        case Refusal::UnreadBuffer: return "buffer view in a buffer that is not read";
        case Refusal::Unreadable: return "input file unreadable";
        case Refusal::TooManyZeros: return "more zero elements than the file has bytes";
        case Refusal::SparseCount: return "sparse count out of range";
        case Refusal::SparseParts: return "sparse indices or values unreadable";
        case Refusal::OverBudget: return "data limit of the input reached";
    }
    // Reached only by a value that is none of the enumerators above; a new Refusal needs its own
    // case or it reads as "unknown".
    return "unknown";
}

namespace {

template <typename Dst>
Extracted<Dst> Refuse(Refusal refusal) {
    // The values stay empty, which is what callers that look at the values alone rely on to notice
    // a refusal.
    Extracted<Dst> result;
    result.status = ExtractStatus::Refused;
    result.refusal = refusal;
    return result;
}

template <typename Dst>
Extracted<Dst> EmptyResult() {
    Extracted<Dst> result;
    result.status = ExtractStatus::Empty;
    return result;
}

// The fields that say where an accessor's data lies and how to read it; the
// accessor's min, max and name are left out, as they may be long and are not
// needed here.
gltf::Accessor DataFieldsOf(const gltf::Accessor& a) {
    // The sparse part is not copied either: a caller that wants substitutions applied has to set
    // it again, as ExtractAttribute does.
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
    int64_t first = 0;  // position in the binary chunk of element 0
    int64_t stride = 0;
    int64_t count = 0;
    int components = 0;
};

// Checks the accessor (of at least one element, of known types) against its
// buffer view and the view against the binary chunk.
Refusal LocateDense(const gltf::Accessor& accessor, const GltfData& data, DenseLayout& layout) {
    // The layout is only meaningful when None is returned, since it is partly filled before the
    // later checks can refuse.
    const gltf::BufferView* found = FindView(accessor.bufferView, data);
    if (!found) return Refusal::BufferViewIndex;
    const gltf::BufferView& view = *found;
    layout.components = gltf::ElementSize(accessor.type);
    layout.count = accessor.count;
    if (view.byteOffset < 0 || view.byteLength < 0 || view.byteStride < 0 || accessor.byteOffset < 0)
        return Refusal::NegativeOffset;
    const int64_t elementSize = int64_t(layout.components) * gltf::ComponentSize(accessor.componentType);
    layout.stride = CalcByteStride(accessor, view);
    // The element size is at least 1 for known types, so passing this test also rules out a stride
    // of 0 in the division below.
    if (layout.stride < elementSize) return Refusal::Stride;
    // The buffer is tested before the range, because offsets into another buffer say nothing about
    // positions in the binary chunk.
    if (!BufferIsRead(view.buffer, data)) return Refusal::UnreadBuffer;
    if (!ViewInChunk(view, data)) return Refusal::OutsideChunk;
    // The last element must end inside the view. Offsets, strides and counts
    // may be anything up to 2^63, so the test divides instead of multiplying.
    const int64_t room = view.byteLength - elementSize - accessor.byteOffset;  // for (count - 1) strides
    // Example: a view of 100 bytes, accessor offset 4, element size 12 and stride 16 leave room =
    // 84, and 84 / 16 = 5 strides, so 6 elements fit. The sixth ends at 4 + 80 + 12 = 96; a
    // seventh would start at 100.
    if (room < 0 || layout.count - 1 > room / layout.stride) return Refusal::OutsideView;
    layout.first = view.byteOffset + accessor.byteOffset;
    return Refusal::None;
}

// Takes `values` values of type Dst from the state's budget for extracted
// data. Once it is spent, nothing more is taken.
template <typename Dst>
bool TakeFromBudget(int64_t values, const GltfLoadState& state) {
    const int64_t bytes = values * int64_t(sizeof(Dst));
    // Compares with what is left rather than adding to the count first. The flag stays set even if
    // bytes are released later, so after one request that does not fit, smaller ones fail too.
    if (state.overBudget || bytes > ExtractionLimit(state) - state.extractedBytes) {
        state.overBudget = true;
        return false;
    }
    state.extractedBytes += bytes;
    return true;
}

}  // namespace

// Counting in uint8_t makes one value one byte, so the same test and the same flag serve both
// uses.
bool ChargeExtraction(int64_t bytes, const GltfLoadState& state) { return TakeFromBudget<uint8_t>(bytes, state); }

void ReleaseExtraction(int64_t bytes, const GltfLoadState& state) {
    // Held at 0, because a negative count would let later extractions take more than the limit.
    // The overBudget flag is not cleared here.
    state.extractedBytes = std::max<int64_t>(0, state.extractedBytes - bytes);
}

namespace {

// Elements read per piece of the binary chunk when it stays in the file.
const int64_t kPieceBytes = 65536;

template <typename Dst, typename Src>
Extracted<Dst> ExtractDense(const gltf::Accessor& accessor, const GltfLoadState& state) {
    const GltfData& data = *state.data;
    DenseLayout layout;
    const Refusal refusal = LocateDense(accessor, data, layout);
    if (refusal != Refusal::None) return Refuse<Dst>(refusal);
    const int n = layout.components;
    // Charged for the whole accessor before anything is reserved, so a large count is refused
    // before it costs memory.
    if (!TakeFromBudget<Dst>(layout.count * n, state)) return Refuse<Dst>(Refusal::OverBudget);

    Extracted<Dst> result;
    result.status = ExtractStatus::Read;
    std::vector<Dst>& out = result.values;
    out.reserve(size_t(layout.count) * size_t(n));
    const int64_t elementSize = int64_t(n) * int64_t(sizeof(Src));
    // Whole elements per piece: a stride of 12 gives 65536 / 12 = 5461. A stride above 65536 would
    // give 0 and the loop would not advance, hence the minimum of 1.
    const int64_t perPiece = std::max<int64_t>(1, kPieceBytes / layout.stride);
    BinScratch scratch;
    for (int64_t e0 = 0; e0 < layout.count; e0 += perPiece) {
        const int64_t k = std::min(perPiece, layout.count - e0);
        // The length stops at the end of the piece's last element instead of after a full stride,
        // as the view may end right there. Six elements of 12 bytes at stride 16 need 5 * 16 + 12
        // = 92 bytes, not 96.
        const uint8_t* element =
            BinBytes(data, layout.first + e0 * layout.stride, (k - 1) * layout.stride + elementSize, scratch);
        if (!element) {
            // The full charge made above goes back, not just the pieces read so far, since the
            // partial values are dropped with this return.
            ReleaseExtraction(layout.count * n * int64_t(sizeof(Dst)), state);
            return Refuse<Dst>(Refusal::Unreadable);
        }
        // The reserve above covers all pieces, so these resizes do not move the values already
        // written.
        const size_t base = out.size();
        out.resize(base + size_t(k) * size_t(n));
        Dst* dst = out.data() + base;
        // The normalized flag need not be looked at here: ConvertComponent returns a value
        // unchanged when both types are the same, so the plain copy gives the same result.
        if (std::is_same<Dst, Src>::value && layout.stride == elementSize) {
            // Tightly packed and of the stored type: one copy of the piece.
            std::memcpy(dst, element, size_t(k) * size_t(elementSize));
            continue;
        }
        for (int64_t e = 0; e < k; ++e, element += layout.stride) {
            for (int c = 0; c < n; ++c) {
                Src v;
                // Copied bytewise because the source position need not be aligned for Src.
                // Normalized examples: the uint8_t 51 becomes 51 / 255 = 0.2 as float, the int8_t
                // -128 is clamped to -1, and the float 0.5 becomes 32767 as uint16_t (32767.5
                // truncated).
                std::memcpy(&v, element + size_t(c) * sizeof(Src), sizeof(Src));
                *dst++ = ConvertComponent<Dst, Src>(v, accessor.normalized);
            }
        }
    }
    return result;
}

// Checks what every accessor needs before its data is looked at.
template <typename Dst>
bool CheckShape(const gltf::Accessor& accessor, Extracted<Dst>& result) {
    // True leaves `result` untouched and means there is at least one element of known types, as
    // LocateDense requires. False means `result` already holds the final answer, which for a count
    // of 0 is Empty and not a refusal.
    if (gltf::ComponentSize(accessor.componentType) == 0)
        result = Refuse<Dst>(Refusal::ComponentType);
    else if (gltf::ElementSize(accessor.type) == 0)
        result = Refuse<Dst>(Refusal::ElementType);
    else if (accessor.count < 0)
        result = Refuse<Dst>(Refusal::NegativeCount);
    else if (accessor.count == 0)
        result = EmptyResult<Dst>();
    else
        return true;
    return false;
}

template <typename Dst>
Extracted<Dst> ExtractDenseAny(const gltf::Accessor& accessor, const GltfLoadState& state) {
    Extracted<Dst> result;
    // Checked here as well because ExtractSparse comes in directly with accessors it has put
    // together for the indices and the values.
    if (!CheckShape(accessor, result)) return result;
    switch (accessor.componentType) {
        case gltf::BYTE: return ExtractDense<Dst, int8_t>(accessor, state);
        case gltf::UBYTE: return ExtractDense<Dst, uint8_t>(accessor, state);
        case gltf::SHORT: return ExtractDense<Dst, int16_t>(accessor, state);
        case gltf::USHORT: return ExtractDense<Dst, uint16_t>(accessor, state);
        case gltf::INT: return ExtractDense<Dst, int32_t>(accessor, state);
        case gltf::UINT: return ExtractDense<Dst, uint32_t>(accessor, state);
        case gltf::FLOAT: return ExtractDense<Dst, float>(accessor, state);
    }
    // Catches a component type that has a size but no case above.
    return Refuse<Dst>(Refusal::ComponentType);
}

// Zeros for every component of the accessor (one without a buffer view).
// The file must at least hold as many bytes as the accessor has elements, so
// a count alone cannot make this allocation arbitrarily large.
template <typename Dst>
Extracted<Dst> Zeros(const gltf::Accessor& accessor, const GltfLoadState& state) {
    const int n = gltf::ElementSize(accessor.type);
    // Elements are compared, not bytes: a file of 1000 bytes may ask for 1000 MAT4 elements, which
    // as float take 64000 bytes. The budget below then bounds the real size.
    if (accessor.count > state.data->fileSize) return Refuse<Dst>(Refusal::TooManyZeros);
    if (!TakeFromBudget<Dst>(int64_t(accessor.count) * n, state)) return Refuse<Dst>(Refusal::OverBudget);
    Extracted<Dst> result;
    result.status = ExtractStatus::Read;
    result.values.assign(size_t(accessor.count) * size_t(n), Dst(0));
    return result;
}

// Values extracted for a moment: freed, and given back to the limit, when
// this goes out of scope.
template <typename Dst>
struct Released {
    // Both members are references, so the vector and the state must outlive this object. The
    // vector must keep its size until then, as the bytes given back are computed from it.
    std::vector<Dst>& values;
    const GltfLoadState& state;
    ~Released() { ReleaseExtracted(values, state); }
};

// A sparse accessor: the base data (zeros when the accessor has no buffer
// view), then the substitutions.
template <typename Dst>
Extracted<Dst> ExtractSparse(const gltf::Accessor& accessor, const GltfLoadState& state) {
    // The caller must have made sure that `sparse` is set and that the accessor passed CheckShape.
    const gltf::SparseAccessor& sparse = *accessor.sparse;
    const int n = gltf::ElementSize(accessor.type);
    if (sparse.count < 0 || sparse.count > accessor.count) return Refuse<Dst>(Refusal::SparseCount);

    Extracted<Dst> result =
        accessor.bufferView >= 0 ? ExtractDenseAny<Dst>(accessor, state) : Zeros<Dst>(accessor, state);
    // A refused base is passed on with its own reason, and without substitutions the base is
    // already the answer.
    if (result.status != ExtractStatus::Read || sparse.count == 0) return result;

    // The indices are read as a scalar accessor of their own, so they get the same bounds checks
    // as other dense data; narrower index types are widened to uint32_t.
    gltf::Accessor indexAccessor;
    indexAccessor.bufferView = sparse.indices.bufferView;
    indexAccessor.byteOffset = sparse.indices.byteOffset;
    indexAccessor.componentType = sparse.indices.componentType;
    indexAccessor.count = sparse.count;
    indexAccessor.type = gltf::SCALAR;
    Extracted<uint32_t> indices = ExtractDenseAny<uint32_t>(indexAccessor, state);
    // Declared after the vector it refers to, so it is destroyed first, and it gives the bytes
    // back on whichever return below is taken. After a refused read the vector is empty and
    // nothing is given back.
    const Released<uint32_t> releaseIndices{indices.values, state};

    // Component type, element type and normalized come from the accessor itself, so substituted
    // values are converted just like the base they replace.
    gltf::Accessor valueAccessor = DataFieldsOf(accessor);
    valueAccessor.bufferView = sparse.values.bufferView;
    valueAccessor.byteOffset = sparse.values.byteOffset;
    valueAccessor.count = sparse.count;
    Extracted<Dst> values = ExtractDenseAny<Dst>(valueAccessor, state);
    const Released<Dst> releaseValues{values.values, state};

    // Tested before the sizes: a spent budget also leaves the vectors empty and would otherwise be
    // reported as unreadable sparse parts.
    if (indices.refusal == Refusal::OverBudget || values.refusal == Refusal::OverBudget)
        return Refuse<Dst>(Refusal::OverBudget);
    // The count is above 0 here, so a refused read, being empty, fails this test. It also
    // guarantees that the copies below stay inside `values`.
    if (indices.values.size() != size_t(sparse.count) || values.values.size() != size_t(sparse.count) * size_t(n))
        return Refuse<Dst>(Refusal::SparseParts);
    for (size_t i = 0; i < indices.values.size(); ++i) {
        const uint32_t k = indices.values[i];
        // Compared as int64_t, so an index above the range of a signed 32-bit integer is not taken
        // for a negative one.
        if (int64_t(k) >= accessor.count) {
            ++result.sparseLeftOut;
            continue;
        }
        // With n = 3, i = 1 and k = 4, values 3 to 5 go to components 12 to 14 of the result. If
        // an index occurs twice, the later substitution wins.
        std::copy(values.values.begin() + i * n, values.values.begin() + (i + 1) * n,
                  result.values.begin() + size_t(k) * n);
    }
    return result;
}

// Says once per accessor that some of its sparse substitutions were left out.
template <typename Dst>
void ReportSparseLeftOut(int index, const gltf::Accessor& accessor, const Extracted<Dst>& result,
                         const GltfLoadState& state) {
    // The left-out count is tested first, so an index is only recorded when there is something to
    // say; the insertion fails for one already reported.
    if (result.sparseLeftOut == 0 || !state.sparseReported.insert(index).second) return;
    const bool one = result.sparseLeftOut == 1;
    // `sparse` can be followed here because only ExtractSparse raises sparseLeftOut above 0.
    Warning(*state.data) << "accessor " << index << ": " << result.sparseLeftOut << " of its " << accessor.sparse->count
                         << " sparse substitutions " << (one ? "names" : "name") << " an element past its "
                         << accessor.count << "; " << (one ? "it is" : "they are") << " left out" << std::endl;
}

}  // namespace

template <typename Dst>
Extracted<Dst> ExtractAccessor(const gltf::Accessor& accessor, const GltfLoadState& state) {
    if (state.overBudget) return Refuse<Dst>(Refusal::OverBudget);
    Extracted<Dst> result;
    // Must come before the paths below: Zeros and ExtractSparse use the count and the element size
    // without checking them.
    if (!CheckShape(accessor, result)) return result;
    // Sparse is looked at before the missing buffer view, as a sparse accessor may lack one too
    // and then starts from zeros.
    if (accessor.sparse) return ExtractSparse<Dst>(accessor, state);
    if (accessor.bufferView == -1)  // undefined: all zeros
        return Zeros<Dst>(accessor, state);
    return ExtractDenseAny<Dst>(accessor, state);
}

template <typename Dst>
Extracted<Dst> ExtractAccessor(int index, const GltfLoadState& state) {
    // The default result is Absent. The -1 that AttributeIndex gives for a name not in the map
    // ends here, so a missing attribute is not a refusal.
    if (index < 0) return Extracted<Dst>();
    const gltf::Accessor* accessor = FindAccessor(index, state);
    if (!accessor) return Refuse<Dst>(Refusal::AccessorIndex);
    Extracted<Dst> result = ExtractAccessor<Dst>(*accessor, state);
    ReportSparseLeftOut(index, *accessor, result, state);
    return result;
}

template <typename Dst>
Extracted<Dst> ExtractAttribute(const std::string& name, const gltf::AttributeMap& attributes,
                                const GltfLoadState& state) {
    const int index = AttributeIndex(name, attributes);
    const gltf::Accessor* found = FindAccessor(index, state);
    // An index that finds no accessor also goes this way, so the indexed form decides between
    // Absent and a refusal.
    if (!found || name != "COLOR_0") return ExtractAccessor<Dst>(index, state);
    gltf::Accessor accessor = DataFieldsOf(*found);
    accessor.sparse = found->sparse;
    // Matters where the types differ: a stored float 1.0 read as uint16_t becomes 65535, while
    // without the flag it would be truncated to 1.
    accessor.normalized = true;
    Extracted<Dst> result = ExtractAccessor<Dst>(accessor, state);
    // The form that takes an accessor does not know its index, so the report has to be made here.
    ReportSparseLeftOut(index, accessor, result, state);
    return result;
}

// The template bodies are in this source file, so other files can only link against the types
// listed here; a further Dst needs its own lines.
template Extracted<float> ExtractAccessor<float>(const gltf::Accessor&, const GltfLoadState&);
template Extracted<uint16_t> ExtractAccessor<uint16_t>(const gltf::Accessor&, const GltfLoadState&);
template Extracted<uint32_t> ExtractAccessor<uint32_t>(const gltf::Accessor&, const GltfLoadState&);
template Extracted<float> ExtractAccessor<float>(int, const GltfLoadState&);
template Extracted<uint16_t> ExtractAccessor<uint16_t>(int, const GltfLoadState&);
template Extracted<uint32_t> ExtractAccessor<uint32_t>(int, const GltfLoadState&);
template Extracted<float> ExtractAttribute<float>(const std::string&, const gltf::AttributeMap&, const GltfLoadState&);
template Extracted<uint16_t> ExtractAttribute<uint16_t>(const std::string&, const gltf::AttributeMap&,
                                                        const GltfLoadState&);
