#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <rapidjson/document.h>

#include "readers/gltf/GltfModel.h"

struct ReadOptions;
class VertexBufferData;
class Morph;

// Working state of the glTF reader for one input. Created at the start of a
// read and destroyed before the reader returns: the Scene it builds refers to
// none of it.
struct GltfData {
    std::string path;
    rapidjson::Document document;
    // The GLB binary chunk. ReadSourceData leaves it in the input file
    // (binFile, from byte binOffset, binSize bytes long: as much of the chunk
    // as the file holds) and the converters read the ranges they need from
    // there; without binFile, the chunk is the bytes in `bin`. Empty for .gltf
    // input.
    std::vector<uint8_t> bin;
    std::unique_ptr<std::ifstream> binFile;
    int64_t binOffset = 0;
    int64_t binSize = 0;
    gltf::Gltf gltf;
    int64_t fileSize = 0;  // size of the input, the bound for data the file does not hold
    bool glb = false;      // a GLB container, whose buffer 0 is its binary chunk
};

// The most memory a conversion of an input of `fileSize` bytes may take.
int64_t MemoryLimit(int64_t fileSize);

// What one node of the scene takes at most while it is converted and
// written, its name aside (measured over a million nodes).
const int64_t kNodeBytes = 416;

// The memory, in bytes, that the records and the scene made from the parsed
// document take: each element of the lists whose records cost more than
// their text (the top-level lists, primitives, morph targets, animation
// channels and samplers, skin joints, lights) at a measured price, and the
// names copied for each joint and morph target that uses them.
int64_t RecordBytes(const rapidjson::Value& document);

// False, with a message on standard error, when the records of the parsed
// document would take more than MemoryLimit: the file is refused before
// that memory is spent.
bool RecordsWithinLimit(const GltfData& data);

// Size of the binary chunk in bytes.
int64_t BinSize(const GltfData& data);

// True when the `length` bytes at `offset` lie wholly inside the binary chunk
// (neither may be negative). Every read of the chunk goes through this check.
bool RangeInChunk(int64_t offset, int64_t length, const GltfData& data);

// True when `index` names an element of `list` (indices read from the
// document may be anything).
template <typename T>
bool InRange(int index, const std::vector<T>& list) {
    return index >= 0 && size_t(index) < list.size();
}

// The buffer view at `index`, or null when the index lies outside the document.
const gltf::BufferView* FindView(int index, const GltfData& data);

// True when the bytes of the buffer at `index` are read: only buffer 0 of a
// GLB is, its binary chunk. Other buffers, and every buffer of a .gltf, live
// in files or URIs that the reader does not open.
bool BufferIsRead(int index, const GltfData& data);

// Starts a warning about the input on standard error ("warning: glTF input
// 'PATH': "); the caller writes the rest of the line.
std::ostream& Warning(const GltfData& data);

// One warning line on standard error, when the document has data that is not
// read: it names each buffer that is not the binary chunk (by its URI, or by
// its index when it has none) and counts the images given by URI.
void WarnUnreadData(const GltfData& data);

// True when the view lies in the binary chunk's buffer, wholly inside it.
bool ViewInChunk(const gltf::BufferView& view, const GltfData& data);

// Copies the `length` bytes at `offset` of the binary chunk to `out`. False
// when the range does not lie inside the chunk or cannot be read.
bool ReadBin(const GltfData& data, int64_t offset, int64_t length, void* out);

// Room for bytes read from the input file: grown when too small, never
// zero-filled (everything handed out has just been read).
class BinScratch {
public:
    uint8_t* reserve(size_t size);

private:
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
};

// The `length` bytes at `offset` of the binary chunk: a pointer into `bin`, or
// into `scratch` after reading them from the file. Null when the chunk is
// empty or the range does not lie inside it or cannot be read.
const uint8_t* BinBytes(const GltfData& data, int64_t offset, int64_t length, BinScratch& scratch);

// Hands the `length` bytes at `offset` of the binary chunk to `take` in
// pieces of at most 64 KiB each. False when the range does not lie inside the
// chunk or cannot be read (pieces already handed over stay handed over).
template <typename Take>
bool ForEachBinPiece(const GltfData& data, int64_t offset, int64_t length, Take take) {
    const int64_t piece = 65536;
    BinScratch scratch;
    if (!RangeInChunk(offset, length, data)) return false;
    for (int64_t done = 0; done < length; done += piece) {
        const int64_t n = std::min(piece, length - done);
        const uint8_t* bytes = BinBytes(data, offset + done, n, scratch);
        if (!bytes) return false;
        take(bytes, size_t(n));
    }
    return true;
}

// What one Draco stream gave: its vertex arrays and index list, or neither
// and the reason.
struct DecodedStream {
    VertexBufferData* vertices = nullptr;
    std::vector<uint32_t>* indices = nullptr;
    int64_t points = 0;  // as decoded
    bool taken = false;  // by a mesh; arrays no mesh took are freed with the state
    std::string refusal;
    std::string attributeRefusal;  // an attribute left out, see DracoResult
    std::string facesLeftOut;      // see SharedIndexList
};

// An index list shared by primitives, with the type it was made for (a strip
// that lost faces became a list) and what it left out, said for each of them.
struct SharedIndexList {
    std::vector<uint32_t>* indices = nullptr;
    int32_t type = 0;
    std::string facesLeftOut;
};

// The conversion context handed to every converter.
struct GltfLoadState {
    const GltfData* data = nullptr;
    const ReadOptions* options = nullptr;
    // The image file names, generated once on first use (the texture
    // conversion needs them for every image it meets).
    std::vector<std::string> imageFileNames;
    bool imageFileNamesReady = false;
    // Bytes of accessor data held so far, and the limit for one input (see
    // ExtractionLimit). Once the limit is reached every further extraction is
    // refused, and the conversion fails with a message.
    mutable int64_t extractedBytes = 0;
    mutable bool overBudget = false;
    // Draco streams are priced by what they decode to: the first decoding of
    // each stream widens the limit by what it holds. A stream is known by
    // where it starts in the binary chunk, so that views over the same bytes
    // count once; streams decoded again under another attribute map count
    // against the limit.
    int64_t dracoAllowance = 0;
    std::set<int64_t> dracoStreamsPriced;
    // Vertex arrays shared by the primitives that name the same accessors;
    // index lists shared by those that also name the same index accessor and
    // mode; morph targets shared by those that also name the same target
    // accessors under the same names; what a Draco stream gave, shared by the
    // primitives that name the same stream and attribute map and declare the
    // same types for its attributes. The keys are accessor, view and Draco
    // attribute indices (and, for a stream, the component type, normalized
    // flag and element type of each attribute's accessor); the objects belong
    // to the scene.
    std::map<std::vector<int>, VertexBufferData*> vertexBuffers;
    std::map<std::tuple<int, VertexBufferData*, int>, SharedIndexList> indexLists;
    std::map<std::tuple<VertexBufferData*, std::vector<int>, std::vector<std::string>, std::vector<float>>, Morph*>
        morphs;
    std::map<std::tuple<int, gltf::AttributeMap, std::vector<int>>, DecodedStream> dracoStreams;
    // Materials whose textures transform one texture-coordinate set in more
    // than one way, and the name of the first.
    size_t transformsDiffer = 0;
    std::string firstTransformsDiffer;
    // Accessors whose sparse entries naming no element have been reported.
    mutable std::set<int> sparseReported;
};

// One entry of a GLB chunk table.
struct ChunkHeader {
    uint64_t offset = 0;  // file position of the chunk data
    uint32_t length = 0;
    uint32_t type = 0;
};

// Opens and checks the input, parses its JSON into data.document and loads the
// GLB binary chunk into data.bin. Reports a problem on standard error and
// returns false when the input cannot be used.
bool ReadSourceData(const std::string& path, GltfData& data);
