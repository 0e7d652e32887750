// Embedded images: generated file names and the files written beside the input.
#include <gtest/gtest.h>

#include <filesystem>

#include "Options.h"
#include "glb_builder.h"
#include "readers/gltf/GltfImages.h"
#include "test_support.h"

namespace fs = std::filesystem;
using glbtest::Doc;

namespace {

// The signature takes 8 bytes and the text after it 7, which gives the 15 bytes that the write
// test expects in the log.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pngdata";
// Four signature bytes and seven of text, 11 in all. The letter j is no hexadecimal digit, so it
// ends the last escape; a text starting with a letter from a to f would be read as part of it.
const std::string kJpg = "\xFF\xD8\xFF\xE0jpgdata";

}  // namespace

TEST(GltfImages, GeneratedNames) {
    glbtest::Builder b;
    int png = b.view(kPng.data(), kPng.size());
    int jpg4 = b.view("\xFF\xD8\xFF\x00", 4);
    // The 8 signature bytes with nothing after them. The expected name for this view is "s.jpg",
    // so a bare signature does not count as a PNG image.
    int sig8 = b.view(kPng.data(), 8);
    int named = b.view(kPng.data(), kPng.size(), 0, ",\"name\":\"tex/diffuse\"");
    // The same bytes as the first view, but at an offset of their own. Images over one view share
    // a file name, so "m" needs this separate view to be named by itself.
    int other = b.view(kPng.data(), kPng.size());
    std::string pv = std::to_string(png);
    // Entries match the expected names by position, and their order decides the suffixes: the
    // first "wood" keeps its name, the later ones get _1, _2 and _3. The fourth, "wood.PNG",
    // collides with them because its extension is replaced, not kept.
    std::string images =
        "\"images\":["
        "{\"name\":\"wood\",\"mimeType\":\"image/png\"},"
        "{\"name\":\"wood\",\"mimeType\":\"image/png\"},"
        "{\"name\":\"wood\",\"mimeType\":\"image/png\"},"
        "{\"name\":\"wood.PNG\",\"bufferView\":" +
        pv +
        "},"
        "{\"name\":\"photo.jpeg\",\"mimeType\":\"image/png\"},"
        "{\"name\":\".png\",\"mimeType\":\"image/png\"},"
        "{\"bufferView\":" +
        std::to_string(named) +
        "},"
        "{\"uri\":\"x.bin\"},"
        "{\"name\":\"m\",\"mimeType\":\"image/jpg\",\"bufferView\":" +
        std::to_string(other) +
        "},"
        "{\"name\":\"j\",\"bufferView\":" +
        std::to_string(jpg4) +
        "},"
        "{\"name\":\"s\",\"bufferView\":" +
        std::to_string(sig8) +
        "},"
        "{\"name\":\"A\",\"mimeType\":\"image/png\"},"
        "{\"name\":\"a\",\"mimeType\":\"image/png\"},"
        "{\"name\":\"CON\",\"mimeType\":\"image/webp\"},"
        "{\"name\":\"nul.png\",\"mimeType\":\"image/png\"},"
        "{\"name\":\"Com1.x\",\"mimeType\":\"image/avif\"},"
        "{\"name\":\"console\",\"mimeType\":\"image/jpeg\"},"
        "{\"name\":\"../up\",\"bufferView\":99}"
        "]";
    Doc doc(b, images);
    // Where neither type nor bytes settle the format, the extension is jpg, as for "x.bin"
    // (unnamed, so called after its index 7) and for the view 99 that does not exist. Device names
    // reserved on Windows get an underscore in front in either case, with or without an extension;
    // "console" is not one. "a" collides with "A", since some file systems ignore case.
    std::vector<std::string> expected = {"wood.png",     "wood_1.png",      "wood_2.png", "wood_3.png", "photo.png",
                                         ".png.png",     "tex_diffuse.png", "7.jpg",      "m.png",      "j.jpg",
                                         "s.jpg",        "A.png",           "a_1.png",    "_CON.webp",  "_nul.png",
                                         "_Com1.x.avif", "console.jpg",     ".._up.jpg"};
    EXPECT_EQ(GenerateTextureFilenames(doc.data), expected);
}

TEST(GltfImages, WritesEmbeddedImagesIntoTheFolderBesideTheInput) {
    std::string dir = glbtest::inputDir("gltfin_images");
    glbtest::Builder b;
    int png = b.view(kPng.data(), kPng.size());
    int jpg = b.view(kJpg.data(), kJpg.size());
    // Pushed as raw JSON because view() would append matching bytes. The chunk holds 27 bytes (15,
    // one of padding, 11) and this range ends at 4004. It becomes view 2, the index written into
    // the "bad" image below.
    b.views.push_back("{\"buffer\":0,\"byteOffset\":4,\"byteLength\":4000}");  // past the chunk
    std::string images = "\"images\":[{\"name\":\"Skin\",\"bufferView\":" + std::to_string(png) +
                         "},{\"name\":\"skin\",\"bufferView\":" + std::to_string(png) +
                         "},{\"uri\":\"far.png\"},{\"bufferView\":" + std::to_string(jpg) +
                         "},{\"name\":\"bad\",\"bufferView\":2}]";
    Doc doc(b, images, dir + "/scene.glb");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The result is true although "bad" cannot be written: one unreadable image is reported on
    // standard error and the others still go out.
    EXPECT_TRUE(WriteTexturesToDisk(doc.data, ReadOptions()));
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    std::string folder = dir + "/scene.glb.fbm/";
    // The two images over one view share its file.
    EXPECT_EQ(out, "writing 15 bytes to \"" + folder + "Skin.png\"...\n" + "writing 11 bytes to \"" + folder +
                       "3.jpg\"...\n");
    EXPECT_NE(err.find("bad.jpg"), std::string::npos) << err;
    EXPECT_EQ(testsupport::readFile(folder + "Skin.png"), kPng);
    EXPECT_FALSE(fs::exists(folder + "skin_1.png"));
    // The second image must be named after the file that was really written, or a texture using it
    // would point at a missing "skin_1.png".
    EXPECT_EQ(GenerateTextureFilenames(doc.data)[1], "Skin.png");
    EXPECT_EQ(testsupport::readFile(folder + "3.jpg"), kJpg);
    EXPECT_FALSE(fs::exists(folder + "far.png"));
    EXPECT_FALSE(fs::exists(folder + "bad.jpg"));

    // No images: no folder.
    glbtest::Builder empty;
    Doc none(empty, "", dir + "/plain.glb");
    EXPECT_TRUE(WriteTexturesToDisk(none.data, ReadOptions()));
    EXPECT_FALSE(fs::exists(dir + "/plain.glb.fbm"));
}

TEST(GltfImages, NeverWritesThroughSymbolicLinks) {
    std::string dir = glbtest::inputDir("gltfin_images_links");
    glbtest::Builder b;
    int png = b.view(kPng.data(), kPng.size());
    std::string images = "\"images\":[{\"name\":\"t\",\"bufferView\":" + std::to_string(png) + "}]";

    // A link in place of an image file.
    fs::create_directories(dir + "/a.glb.fbm");
    testsupport::writeFile(dir + "/victim", "keep");
    // The link has to carry the exact name the image will get, "t" plus the png extension found
    // from its bytes; under another name the writer would never meet it.
    fs::create_symlink(dir + "/victim", dir + "/a.glb.fbm/t.png");
    Doc a(b, images, dir + "/a.glb");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteTexturesToDisk(a.data, ReadOptions()));
    // The text is not examined, but the capture has to be ended: GoogleTest allows one standard
    // output capture at a time, and another starts further down.
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("symbolic link"), std::string::npos);
    EXPECT_EQ(testsupport::readFile(dir + "/victim"), "keep");

    // A link in place of the image folder.
    fs::create_directories(dir + "/elsewhere");
    // The link leads to a folder that exists, so creating the image folder would seem to succeed
    // and "t.png" would land in "elsewhere". The link itself has to be noticed.
    fs::create_directory_symlink(dir + "/elsewhere", dir + "/b.glb.fbm");
    Doc c(b, images, dir + "/b.glb");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteTexturesToDisk(c.data, ReadOptions()));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("symbolic link"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir + "/elsewhere/t.png"));

    // A folder that cannot be created: said once, with the system's reason
    // (not once more for each image), and the failure comes back to the
    // caller.
    testsupport::writeFile(dir + "/c.glb.fbm", "a file");
    Doc d(b, images, dir + "/c.glb");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteTexturesToDisk(d.data, ReadOptions()));
    // Nothing on standard output means that no image was announced before the folder turned out to
    // be unusable.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: failed to create image folder \"" + dir +
                                                          "/c.glb.fbm\" err=Not a directory; images not written\n");
}

TEST(GltfImages, SharedBytesAreWrittenOnceAndNeverMoreThanTheInput) {
    // 2 000 images over one 64 KiB view, and 300 views over overlapping
    // ranges of the same bytes: the first are one file, the others stop
    // before the images written outgrow the input.
    std::string dir = glbtest::inputDir("gltfin_images_shared");
    glbtest::Builder b;
    std::string bytes = kPng + std::string(65536 - kPng.size(), 'x');
    int view = b.view(bytes.data(), bytes.size());
    std::string images = "\"images\":[";
    for (int i = 0; i < 2000; ++i)
        images += "{\"mimeType\":\"image/png\",\"bufferView\":" + std::to_string(view) + "},";
    // Each range starts 4 bytes after the one before, so no two are equal and none can share a
    // file. The last ends at 1200 + 60000 = 61200, still inside the 65536 bytes, so a range error
    // cannot be what stops them.
    for (int i = 1; i <= 300; ++i) {
        b.views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(4 * i) + ",\"byteLength\":60000}");
        images += std::string(i > 1 ? "," : "") +
                  "{\"name\":\"o\",\"bufferView\":" + std::to_string(b.views.size() - 1) + "}";
    }
    images += "]";
    // This goes through the whole reader with a real file, since the limit is measured against the
    // size of the input on disk. The scene must still load when images are left out.
    glbtest::Loaded r = glbtest::load(b.glb(images), "shared.glb");
    ASSERT_TRUE(r.scene);
    const std::string folder = r.path + ".fbm";
    uintmax_t written = 0;
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        written += entry.file_size();
        ++files;
    }
    EXPECT_LE(written, fs::file_size(r.path));
    EXPECT_EQ(testsupport::readFile(folder + "/0.png"), bytes);
    EXPECT_FALSE(fs::exists(folder + "/1.png"));
    // The file is roughly 170000 bytes, more than 100000 of them JSON. After "0.png" one range
    // fits (65536 + 60000 = 125536), while a second would reach 185536.
    EXPECT_GT(files, 1u);
    EXPECT_LT(files, 300u);
    EXPECT_NE(r.err.find("would make the images written larger than the input"), std::string::npos);
}
