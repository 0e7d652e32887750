/*
 * Names the images of a glTF input and writes those embedded in its binary chunk to a folder
 * beside the input. The names depend on nothing but the input data, so the names given to textures
 * and the names used on disk agree without being passed around. The name list runs parallel to the
 * image list, and the writer indexes both with one number. Images over one byte range share a
 * name, which the writer uses to write those bytes once.
 */
#include "readers/gltf/GltfImages.h"

#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include "OutputFile.h"
#include "sanitizeFilename.h"

namespace fs = std::filesystem;

bool DetectPNG(const uint8_t* bytes, size_t length) {
    static const uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Eight bytes are compared but nine are required, so a bare signature with nothing after it is
    // no PNG. The length test comes first and keeps memcmp inside the buffer.
    return length >= 9 && std::memcmp(bytes, signature, 8) == 0;
}

bool DetectJPG(const uint8_t* bytes, size_t length) {
    return length >= 4 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

namespace {

// The suffix must be shorter than the string: ".png" does not end with ".png" here, so cutting off
// an extension cannot leave an empty base.
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() > suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string toLower(std::string s) {
    for (char& c : s) {
        // Only ASCII letters change; the bytes of other UTF-8 characters pass through untouched.
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// The buffer view of an embedded image when it lies inside the binary chunk,
// else null.
const gltf::BufferView* ImageView(const GltfData& data, const gltf::Image& image) {
    const gltf::BufferView* view = FindView(image.bufferView, data);
    return view && BinSize(data) != 0 && ViewInChunk(*view, data) ? view : nullptr;
}

// The extension an embedded image's first bytes give: "png" or "jpg".
std::string DetectedExtension(const GltfData& data, const gltf::Image& image) {
    const gltf::BufferView* view = ImageView(data, image);
    if (!view) return "jpg";
    uint8_t head[16];
    // This is the length of the whole view, not of the bytes copied into head. That is enough,
    // since the signature test looks at no more than the first eight bytes and a shorter view
    // fails its length test.
    const size_t length = size_t(view->byteLength);
    if (!ReadBin(data, view->byteOffset, std::min<int64_t>(view->byteLength, sizeof(head)), head)) return "jpg";
    return DetectPNG(head, length) ? "png" : "jpg";
}

// Names that Windows reserves for devices, whatever the extension.
bool IsDeviceName(const std::string& base) {
    // The stem ends at the first dot, so "Con.tex.v2" is tested as "con".
    std::string stem = toLower(base.substr(0, base.find('.')));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    static const char* const names[] = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    for (const char* n : names) {
        if (stem == n) return true;
    }
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '0' &&
           stem[3] <= '9';
}

std::string Quoted(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        // Quotes and backslashes are escaped, so the end of a path in a message is unmistakable.
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

}  // namespace

std::vector<std::string> GenerateTextureFilenames(const GltfData& data) {
    std::vector<std::string> names;
    std::set<std::string> taken;             // lowercase, so names differ in more than case
    std::map<std::string, int> nextCounter;  // per lowercase base and extension
    // Embedded images over one byte range share the name of the first.
    std::map<std::pair<int64_t, int64_t>, std::string> byRange;
    const auto& images = data.gltf.images;
    names.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const gltf::Image& image = images[i];
        const gltf::BufferView* view = ImageView(data, image);
        if (view) {
            // A shared range takes the earlier name whole, extension included, whatever name or
            // type this image declares.
            auto shared = byRange.find({view->byteOffset, view->byteLength});
            if (shared != byRange.end()) {
                names.push_back(shared->second);
                continue;
            }
        }
        std::string ext;
        if (image.mimeType == "image/png") {
            ext = "png";
        } else if (image.mimeType == "image/jpeg") {
            ext = "jpg";
        } else if (image.mimeType == "image/avif") {
            ext = "avif";
        } else if (image.mimeType == "image/webp") {
            ext = "webp";
        } else if (image.mimeType == "image/ktx2") {
            ext = "ktx2";
        } else {
            // Only an image without a known type is looked at.
            ext = DetectedExtension(data, image);
        }

        std::string base;
        // The view is looked up without the chunk test, so one that lies outside the binary data
        // can still lend its name. The image's own name goes first and its index is the last
        // resort.
        const gltf::BufferView* named = FindView(image.bufferView, data);
        if (!image.name.empty())
            base = sanitizeFilename(image.name);
        else if (named && !named->name.empty())
            base = sanitizeFilename(named->name);
        else
            base = std::to_string(i);

        // An extension already in the name is dropped before the chosen one is added: "photo.jpeg"
        // typed as PNG becomes "photo.png", while "photo.png" typed as JPEG becomes
        // "photo.png.jpg".
        const std::string lower = toLower(base);
        if (endsWith(lower, ".jpeg"))
            base.resize(base.size() - 5);
        else if (endsWith(lower, "." + ext))
            base.resize(base.size() - ext.size() - 1);
        if (IsDeviceName(base)) base = "_" + base;

        std::string candidate = base + "." + ext;
        // The names "Wood", "wood" and "wood", all PNG, become "Wood.png", "wood_1.png" and
        // "wood_2.png". The counter is kept under "wood.png", so the third image starts its search
        // at 2.
        const std::string key = toLower(candidate);
        if (taken.count(key)) {
            // Counters already tried for this base are all taken.
            int& counter = nextCounter[key];
            do {
                ++counter;
                candidate = base + "_" + std::to_string(counter) + "." + ext;
            } while (taken.count(toLower(candidate)));
        }
        // Numbered names are entered too, so a later image really called "wood_1" becomes
        // "wood_1_1.png".
        taken.insert(toLower(candidate));
        names.push_back(candidate);
        if (view) byRange.emplace(std::make_pair(int64_t(view->byteOffset), int64_t(view->byteLength)), candidate);
    }
    return names;
}

bool WriteTexturesToDisk(const GltfData& data, const ReadOptions&) {
    const std::vector<std::string> names = GenerateTextureFilenames(data);
    if (names.empty()) return true;
    const fs::path folder = fs::path(data.path + ".fbm");
    std::error_code ec;
    // symlink_status looks at the link itself. The test has to come before create_directories,
    // which would accept a link to an existing directory.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) {
        std::cerr << "error: image folder " << Quoted(folder.string()) << " is a symbolic link; images not written"
                  << std::endl;
        return false;
    }
    fs::create_directories(folder, ec);
    // Said once, with its reason: no image can be written there.
    const bool folderMade = !ec || fs::is_directory(folder);
    if (!folderMade) {
        std::cerr << "error: failed to create image folder " << Quoted(folder.string()) << " err=" << ec.message()
                  << "; images not written" << std::endl;
    }

    const auto& images = data.gltf.images;
    std::set<std::string> written;
    int64_t writtenBytes = 0;  // never more than the input holds
    bool allWritten = true;
    for (size_t i = 0; i < images.size(); ++i) {
        if (images[i].bufferView < 0) continue;
        // Bytes in a buffer that is not read: the reader's warning names it.
        const gltf::BufferView* declared = FindView(images[i].bufferView, data);
        if (declared && !BufferIsRead(declared->buffer, data)) continue;
        const std::string path = (folder / names[i]).string();
        const gltf::BufferView* view = ImageView(data, images[i]);
        if (!view) {
            std::cerr << "error: image " << i << " lies outside the binary data; " << Quoted(path) << " not written"
                      << std::endl;
            continue;
        }
        // The name is entered before the remaining checks, so an image that fails them is neither
        // tried nor reported again through a duplicate.
        if (!written.insert(names[i]).second) continue;  // the same bytes, already written under this name
        // Different views may overlap and so add up to more than the file. With a 1000-byte input
        // and three views of 400 bytes, the third is refused because 400 exceeds the 200 left.
        // Subtracting keeps the test free of overflow, which adding the lengths might not be.
        if (view->byteLength > data.fileSize - writtenBytes) {
            std::cerr << "error: image " << i << " would make the images written larger than the input; "
                      << Quoted(path) << " not written" << std::endl;
            continue;
        }
        // The loop still runs without a folder, so that images with bad ranges are reported; the
        // folder's own message is not repeated for each image.
        if (!folderMade) {
            allWritten = false;
            continue;
        }
        writtenBytes += view->byteLength;
        std::cout << "writing " << view->byteLength << " bytes to " << Quoted(path) << "..." << std::endl;
        if (fs::is_symlink(fs::symlink_status(path, ec))) {
            std::cerr << "error: failed to open file='" << Quoted(path)
                      << "' for writing err=refusing to write through a symbolic link" << std::endl;
            allWritten = false;
            continue;
        }
        OutputFile file(path, OutputFile::Mode::Binary);
        if (!file.error().empty()) {
            std::cerr << "error: failed to open file='" << Quoted(path) << "' for writing err=" << file.error()
                      << std::endl;
            allWritten = false;
            continue;
        }
        ForEachBinPiece(data, view->byteOffset, view->byteLength,
                        [&file](const uint8_t* bytes, size_t n) { file.write(bytes, n); });
        // The results of the single writes are not looked at; commit decides whether the file
        // counts as written.
        if (!file.commit()) {
            std::cerr << "error: failed to write file='" << Quoted(path) << "' err=" << file.error() << std::endl;
            allWritten = false;
        }
    }
    return allWritten;
}
