#include "readers/gltf/GltfData.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

namespace {

const uint32_t kMagicGlb = 0x46546C67;   // "glTF"
const uint32_t kChunkJson = 0x4E4F534A;  // "JSON"
const uint32_t kChunkBin = 0x004E4942;   // "BIN\0"
const size_t kStreamBufferSize = 65536;
// What the program itself takes besides the parsed document: its code,
// libraries and buffers.
const int64_t kProgramBytes = int64_t(16) << 20;

// One open input file, with its size measured once.
class FileReader {
public:
    explicit FileReader(const std::string& path) : file(path, std::ios::binary) {}

    bool isOpen() const { return file.is_open(); }

    int64_t size() {
        if (measured < 0) {
            std::streampos here = file.tellg();
            file.seekg(0, std::ios::end);
            measured = static_cast<int64_t>(file.tellg());
            file.clear();
            file.seekg(here);
            if (measured < 0) measured = 0;
        }
        return measured;
    }

    int64_t tell() {
        std::streamoff pos = file.tellg();
        return pos < 0 ? -1 : static_cast<int64_t>(pos);
    }

    bool seek(int64_t pos) {
        file.clear();
        file.seekg(static_cast<std::streamoff>(pos), std::ios::beg);
        return !file.fail();
    }

    // Reads up to n bytes; returns how many were read.
    size_t read(void* dst, size_t n) {
        if (n == 0) return 0;
        file.read(static_cast<char*>(dst), static_cast<std::streamsize>(n));
        size_t got = static_cast<size_t>(file.gcount());
        if (got < n) file.clear();
        return got;
    }

    // Reads a little-endian 32-bit word; missing bytes read as zero.
    bool readU32(uint32_t& value) {
        unsigned char b[4] = {0, 0, 0, 0};
        size_t got = read(b, 4);
        value = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        return got == 4;
    }

    // Hands the open file over; the reader is not used afterwards.
    std::unique_ptr<std::ifstream> release() {
        return std::unique_ptr<std::ifstream>(new std::ifstream(std::move(file)));
    }

private:
    std::ifstream file;
    int64_t measured = -1;
};

// The byte stream RapidJSON parses: the bytes of one chunk, through a fixed
// buffer. It ends at the chunk's length or at the end of the file, whichever
// comes first, and never delivers a byte that was not read.
class FileReadStream {
public:
    typedef char Ch;

    FileReadStream(FileReader& source, size_t maxBytes) : reader(source), limit(maxBytes), buffer(kStreamBufferSize) {
        fill();
    }

    Ch Peek() const { return pos != count ? buffer[pos] : '\0'; }

    Ch Take() {
        if (pos == count) return '\0';
        Ch c = buffer[pos++];
        if (pos == count) {
            consumed += count;
            if (limit > consumed) fill();
        }
        return c;
    }

    size_t Tell() const { return consumed + pos; }

    // Output operations of the stream concept; never used by the parser.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

private:
    void fill() {
        pos = 0;
        count = reader.read(buffer.data(), std::min(limit - consumed, kStreamBufferSize));
        if (count == 0) limit = consumed;  // the file ended early
    }

    FileReader& reader;
    size_t consumed = 0;
    size_t limit;
    std::vector<char> buffer;
    size_t pos = 0;
    size_t count = 0;
};

// Builds the document from the parser's events as the document itself does,
// counting the memory that takes: the values waiting on the document's stack
// (which grows by half when full, holding the old block until the new one is
// filled) and what finished arrays, objects and long strings take in its
// pool. The parse stops once that would pass `limit`.
class BoundedHandler {
public:
    BoundedHandler(rapidjson::Document& target, int64_t bytes) : document(target), limit(bytes) {}

    bool Null() { return push() && document.Null(); }
    bool Bool(bool b) { return push() && document.Bool(b); }
    bool Int(int i) { return push() && document.Int(i); }
    bool Uint(unsigned i) { return push() && document.Uint(i); }
    bool Int64(int64_t i) { return push() && document.Int64(i); }
    bool Uint64(uint64_t i) { return push() && document.Uint64(i); }
    bool Double(double d) { return push() && document.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        return text(n, copy) && push() && document.RawNumber(s, n, copy);
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return text(n, copy) && push() && document.String(s, n, copy);
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        return text(n, copy) && push() && document.Key(s, n, copy);
    }
    bool StartObject() { return push() && document.StartObject(); }
    bool StartArray() { return push() && document.StartArray(); }
    bool EndObject(rapidjson::SizeType members) {
        pooled += int64_t(members) * int64_t(sizeof(rapidjson::Value::Member));
        waiting -= 2 * int64_t(members);
        return fits() && document.EndObject(members);
    }
    bool EndArray(rapidjson::SizeType elements) {
        pooled += int64_t(elements) * int64_t(sizeof(rapidjson::Value));
        waiting -= int64_t(elements);
        return fits() && document.EndArray(elements);
    }

    // True when the parse was stopped for its memory.
    bool exceeded = false;

private:
    // Strings up to this length are held in the value itself.
    static const rapidjson::SizeType kInlineText = 13;

    bool text(rapidjson::SizeType length, bool copy) {
        if (copy && length > kInlineText) pooled += (int64_t(length) + 8) & ~int64_t(7);
        return true;
    }

    bool push() {
        ++waiting;
        return fits();
    }

    bool fits() {
        const int64_t stack = int64_t(document.GetStackCapacity());
        const int64_t needed = waiting * int64_t(sizeof(rapidjson::Value));
        const int64_t held = needed > stack ? stack + std::max(needed, stack + stack / 2) : stack;
        exceeded = pooled + held > limit;
        return !exceeded;
    }

    rapidjson::Document& document;
    const int64_t limit;
    int64_t pooled = 0;   // bytes taken in the pool
    int64_t waiting = 0;  // values on the stack
};

// Reads the table of the first two chunks (nothing after them is used). A
// chunk whose data would run past the end of the file ends the table after it.
bool ReadChunkHeaders(FileReader& reader, std::vector<ChunkHeader>& chunks) {
    const int64_t fileSize = reader.size();
    while (chunks.size() < 2) {
        ChunkHeader header;
        if (!reader.readU32(header.length)) return true;
        if (!reader.readU32(header.type)) return true;
        int64_t offset = reader.tell();
        if (offset < 0) return false;
        header.offset = static_cast<uint64_t>(offset);
        chunks.push_back(header);
        int64_t next = offset + ((int64_t(header.length) + 3) & ~int64_t(3));
        if (next >= fileSize) return true;
        if (!reader.seek(next)) return false;
    }
    return true;
}

}  // namespace

bool ReadSourceData(const std::string& path, GltfData& data) {
    FileReader reader(path);
    if (!reader.isOpen()) {
        std::cerr << "error: unable to open file '" << path << "' for reading" << std::flush;
        return false;
    }
    data.fileSize = reader.size();

    std::vector<ChunkHeader> chunks;
    uint32_t magic = 0;
    if (reader.readU32(magic) && magic == kMagicGlb) {
        data.glb = true;
        uint32_t version = 0, length = 0;
        if (!reader.readU32(version) || version != 2) {
            std::cerr << "invalid glb version encountered (" << version << ")" << std::endl;
            return false;
        }
        const bool lengthRead = reader.readU32(length);
        if (!lengthRead || int64_t(length) > data.fileSize) {
            // Cut short, as by a write that did not finish.
            std::cerr << "error: GLB file '" << path << "' is shorter than its header says: " << data.fileSize
                      << " bytes, the header says " << (lengthRead ? std::to_string(length) : "at least 12")
                      << std::endl;
            return false;
        }
        if (int64_t(length) != data.fileSize) {
            std::cerr << "invalid glb length encountered (" << length << ")" << std::endl;
            return false;
        }
        if (!ReadChunkHeaders(reader, chunks) || chunks.empty()) {
            std::cerr << "invalid glb chunks encountered" << std::endl;
            return false;
        }
        if (chunks[0].type != kChunkJson) {
            std::cerr << "invalid glb first chunk type encountered" << std::endl;
            return false;
        }
        if (chunks.size() >= 2 && chunks[1].type != kChunkBin) {
            std::cerr << "invalid glb second chunk type encountered" << std::endl;
            return false;
        }
    } else {
        ChunkHeader whole;
        whole.offset = 0;
        whole.length = static_cast<uint32_t>(data.fileSize);
        chunks.push_back(whole);
    }

    if (!reader.seek(static_cast<int64_t>(chunks[0].offset))) {
        std::cerr << "invalid glb chunks encountered" << std::endl;
        return false;
    }
    {
        FileReadStream stream(reader, chunks[0].length);
        rapidjson::ParseResult ok;
        bool exceeded = false;
        auto parse = [&](rapidjson::Document& document) {
            BoundedHandler handler(document, MemoryLimit(data.fileSize) - kProgramBytes);
            rapidjson::Reader parser;
            ok = parser.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
            exceeded = handler.exceeded;
            return !ok.IsError();
        };
        data.document.Populate(parse);
        if (exceeded) {
            std::cerr << "error: parsing the JSON of this glTF input takes more than " << MemoryLimit(data.fileSize)
                      << " bytes, the limit for an input of " << data.fileSize << " bytes; the file is refused"
                      << std::endl;
            return false;
        }
        if (!ok) {
            std::cerr << "error: unable to parse JSON: " << rapidjson::GetParseError_En(ok.Code()) << " (offset "
                      << ok.Offset() << ")" << std::endl;
            return false;
        }
    }

    // The binary chunk stays in the file, as much of it as the file holds.
    if (chunks.size() >= 2) {
        const int64_t available = data.fileSize - static_cast<int64_t>(chunks[1].offset);
        if (available > 0) {
            data.binOffset = static_cast<int64_t>(chunks[1].offset);
            data.binSize = std::min<int64_t>(chunks[1].length, available);
            data.binFile = reader.release();
        }
    }
    return true;
}

int64_t MemoryLimit(int64_t fileSize) { return 8 * fileSize + (int64_t(128) << 20); }

namespace {

// The member `key` of `object`, or null.
const rapidjson::Value* Member(const rapidjson::Value& object, const char* key) {
    if (!object.IsObject()) return nullptr;
    const auto member = object.FindMember(key);
    return member != object.MemberEnd() ? &member->value : nullptr;
}

// The array `key` of `object`, or null.
const rapidjson::Value* List(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* member = Member(object, key);
    return member && member->IsArray() ? member : nullptr;
}

// Elements of the array `key` of `object`; 0 when either is of another type.
int64_t ListSize(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* list = List(object, key);
    return list ? int64_t(list->Size()) : 0;
}

// Peak memory per element, measured over a million elements with no more
// text than they need and rounded up; every other element (children, scene
// nodes, ...) costs less than eight times its shortest text.
struct Price {
    const char* list;
    int64_t bytes;
};
const Price kTopLevelPrices[] = {{"nodes", 416},     {"accessors", 256}, {"materials", 1920}, {"cameras", 192},
                                 {"images", 224},    {"skins", 144},     {"buffers", 96},     {"bufferViews", 80},
                                 {"scenes", 80},     {"textures", 64},   {"samplers", 64},    {"meshes", 64},
                                 {"animations", 160}};
const int64_t kPrimitiveBytes = 336;
const int64_t kTargetBytes = 1248;  // a morph target of a primitive, empty or not
const int64_t kChannelBytes = 192;
const int64_t kAnimationSamplerBytes = 96;
const int64_t kJointBytes = 112;
const int64_t kLightBytes = 192;
// A name given to every joint or morph target that uses it is held about
// that many times at once (measured: twice at most, and a little more).
const int64_t kNameCopies = 3;

// Length of the string `key` of `object`; 0 when either is of another type.
int64_t TextLength(const rapidjson::Value& object, const char* key) {
    const rapidjson::Value* member = Member(object, key);
    return member && member->IsString() ? int64_t(member->GetStringLength()) : 0;
}

// Names copied once per use can add up past any size: sums of their lengths
// stop growing far above every limit.
int64_t Capped(int64_t bytes) { return std::min(bytes, int64_t(1) << 60); }

}  // namespace

int64_t RecordBytes(const rapidjson::Value& document) {
    // Every count is below the document's size, so no sum of counts can
    // overflow; sums of name lengths are capped.
    int64_t bytes = 0;
    for (const Price& price : kTopLevelPrices) bytes += price.bytes * ListSize(document, price.list);
    if (const rapidjson::Value* meshes = List(document, "meshes")) {
        for (const rapidjson::Value& mesh : meshes->GetArray()) {
            bytes += kPrimitiveBytes * ListSize(mesh, "primitives");
            const rapidjson::Value* primitives = List(mesh, "primitives");
            const rapidjson::Value* extras = Member(mesh, "extras");
            const rapidjson::Value* names = extras ? List(*extras, "targetNames") : nullptr;
            if (!primitives) continue;
            // Every target of every primitive, and the name it takes from the
            // mesh's list.
            for (const rapidjson::Value& primitive : primitives->GetArray()) {
                const int64_t targets = ListSize(primitive, "targets");
                bytes += kTargetBytes * targets;
                const rapidjson::SizeType named =
                    names ? rapidjson::SizeType(std::min<int64_t>(targets, names->Size())) : 0;
                for (rapidjson::SizeType t = 0; t < named; ++t) {
                    const rapidjson::Value& name = (*names)[t];
                    if (name.IsString()) bytes = Capped(bytes + kNameCopies * int64_t(name.GetStringLength()));
                }
            }
        }
    }
    if (const rapidjson::Value* animations = List(document, "animations")) {
        for (const rapidjson::Value& animation : animations->GetArray())
            bytes += kChannelBytes * ListSize(animation, "channels") +
                     kAnimationSamplerBytes * ListSize(animation, "samplers");
    }
    if (const rapidjson::Value* skins = List(document, "skins")) {
        const rapidjson::Value* nodes = List(document, "nodes");
        for (const rapidjson::Value& skin : skins->GetArray()) {
            bytes += kJointBytes * ListSize(skin, "joints");
            // The model document names every joint by its node's name.
            const rapidjson::Value* joints = List(skin, "joints");
            if (!joints || !nodes) continue;
            for (const rapidjson::Value& joint : joints->GetArray()) {
                if (joint.IsUint() && joint.GetUint() < nodes->Size())
                    bytes = Capped(bytes + kNameCopies * TextLength((*nodes)[joint.GetUint()], "name"));
            }
        }
    }
    if (document.IsObject()) {
        const auto extensions = document.FindMember("extensions");
        if (extensions != document.MemberEnd() && extensions->value.IsObject()) {
            const auto lights = extensions->value.FindMember("KHR_lights_punctual");
            if (lights != extensions->value.MemberEnd()) bytes += kLightBytes * ListSize(lights->value, "lights");
        }
    }
    return bytes;
}

bool RecordsWithinLimit(const GltfData& data) {
    const int64_t bytes = RecordBytes(data.document);
    if (bytes <= MemoryLimit(data.fileSize)) return true;
    std::cerr << "error: the records of this glTF input take about " << bytes << " bytes, past "
              << MemoryLimit(data.fileSize) << " bytes, the limit for an input of " << data.fileSize
              << " bytes; the file is refused" << std::endl;
    return false;
}

int64_t BinSize(const GltfData& data) { return data.binFile ? data.binSize : static_cast<int64_t>(data.bin.size()); }

bool RangeInChunk(int64_t offset, int64_t length, const GltfData& data) {
    return offset >= 0 && length >= 0 && offset <= BinSize(data) - length;
}

const gltf::BufferView* FindView(int index, const GltfData& data) {
    return InRange(index, data.gltf.bufferViews) ? &data.gltf.bufferViews[size_t(index)] : nullptr;
}

bool BufferIsRead(int index, const GltfData& data) { return data.glb && index == 0; }

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A URI as messages show it: a data: URI by its header alone, any other with
// its escapes (%20 ...) decoded; control bytes become '?'.
std::string ShownUri(const std::string& uri) {
    std::string text;
    if (uri.compare(0, 5, "data:") == 0) {
        const size_t kept = std::min(uri.find(','), size_t(40));
        text = uri.substr(0, kept + 1);
        if (text.size() < uri.size()) text += "...";
    } else {
        for (size_t i = 0; i < uri.size(); ++i) {
            const int high = i + 2 < uri.size() && uri[i] == '%' ? HexDigit(uri[i + 1]) : -1;
            const int low = high >= 0 ? HexDigit(uri[i + 2]) : -1;
            if (low >= 0) {
                text.push_back(char(high * 16 + low));
                i += 2;
            } else {
                text.push_back(uri[i]);
            }
        }
    }
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    return text;
}

}  // namespace

std::ostream& Warning(const GltfData& data) { return std::cerr << "warning: glTF input '" << data.path << "': "; }

void WarnUnreadData(const GltfData& data) {
    const gltf::Gltf& g = data.gltf;
    std::vector<std::string> buffers;
    for (size_t i = 0; i < g.buffers.size(); ++i) {
        if (BufferIsRead(int(i), data)) continue;
        const std::string& uri = g.buffers[i].uri;
        buffers.push_back(uri.empty() ? std::to_string(i) : "'" + ShownUri(uri) + "'");
    }
    size_t images = 0;
    for (const gltf::Image& image : g.images) images += !image.uri.empty() && image.bufferView < 0;
    const size_t items = buffers.size() + images;
    if (items == 0) return;

    std::ostream& out = Warning(data);
    for (size_t i = 0; i < buffers.size(); ++i)
        out << (i == 0 ? (buffers.size() == 1 ? "buffer " : "buffers ") : ", ") << buffers[i];
    if (images > 0) out << (buffers.empty() ? "" : " and ") << images << (images == 1 ? " image" : " images");
    out << (items == 1 ? " is" : " are") << " not read (only a GLB's binary chunk is)";
    if (!buffers.empty()) out << "; meshes that use " << (items == 1 ? "it" : "them") << " are empty";
    out << std::endl;
}

bool ViewInChunk(const gltf::BufferView& view, const GltfData& data) {
    return BufferIsRead(view.buffer, data) && RangeInChunk(view.byteOffset, view.byteLength, data);
}

bool ReadBin(const GltfData& data, int64_t offset, int64_t length, void* out) {
    if (!RangeInChunk(offset, length, data)) return false;
    if (length == 0) return true;
    if (!data.binFile) {
        std::memcpy(out, data.bin.data() + offset, static_cast<size_t>(length));
        return true;
    }
    std::ifstream& file = *data.binFile;
    file.clear();
    file.seekg(static_cast<std::streamoff>(data.binOffset + offset), std::ios::beg);
    file.read(static_cast<char*>(out), static_cast<std::streamsize>(length));
    return file.gcount() == static_cast<std::streamsize>(length);
}

uint8_t* BinScratch::reserve(size_t size) {
    if (size > capacity || !bytes) {
        bytes.reset(new uint8_t[size + 1]);  // one spare byte, so that an empty range still gives a pointer
        capacity = size;
    }
    return bytes.get();
}

const uint8_t* BinBytes(const GltfData& data, int64_t offset, int64_t length, BinScratch& scratch) {
    if (BinSize(data) == 0 || !RangeInChunk(offset, length, data)) return nullptr;
    if (!data.binFile) return data.bin.data() + offset;
    uint8_t* bytes = scratch.reserve(static_cast<size_t>(length));
    return ReadBin(data, offset, length, bytes) ? bytes : nullptr;
}
