#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "readers/gltf/GltfModel.h"

struct ReadOptions;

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
    int64_t fileSize = 0;       // size of the input, the bound for data the file does not hold
};

// Size of the binary chunk in bytes.
int64_t BinSize(const GltfData& data);

// Copies the `length` bytes at `offset` of the binary chunk to `out`. False
// when the range does not lie inside the chunk or cannot be read.
bool ReadBin(const GltfData& data, int64_t offset, int64_t length, void* out);

// The `length` bytes at `offset` of the binary chunk: a pointer into `bin`, or
// into `scratch` after reading them from the file. Null when the chunk is
// empty or the range does not lie inside it or cannot be read.
const uint8_t* BinBytes(const GltfData& data, int64_t offset, int64_t length, std::vector<uint8_t>& scratch);

// The conversion context handed to every converter.
struct GltfLoadState {
    const GltfData* data = nullptr;
    const ReadOptions* options = nullptr;
    // The image file names, generated once on first use (the texture
    // conversion needs them for every image it meets).
    std::vector<std::string> imageFileNames;
    bool imageFileNamesReady = false;
    // Bytes of accessor data read so far. Accessors may be shared by any
    // number of primitives, targets and samplers, so the total is bounded
    // by a multiple of the input size (see ExtractAccessorData).
    mutable int64_t extractedBytes = 0;
};

// One entry of a GLB chunk table.
struct ChunkHeader {
    uint64_t offset = 0;   // file position of the chunk data
    uint32_t length = 0;
    uint32_t type = 0;
};

// Opens and checks the input, parses its JSON into data.document and loads the
// GLB binary chunk into data.bin. Reports a problem on standard error and
// returns false when the input cannot be used.
bool ReadSourceData(const std::string& path, GltfData& data);
