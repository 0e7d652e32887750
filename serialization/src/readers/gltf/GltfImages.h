#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "readers/gltf/GltfData.h"

// One file name per glTF image, in image order, unique among themselves even
// on file systems that ignore letter case.
std::vector<std::string> GenerateTextureFilenames(const GltfData& data);

// Writes the images embedded in the binary chunk into the folder named by the
// input path with ".fbm" appended, under the names above. Returns false,
// after a message on standard error for each, when an image could not be
// written; the others are written all the same.
bool WriteTexturesToDisk(const GltfData& data, const ReadOptions& options);

bool DetectPNG(const uint8_t* bytes, size_t length);
bool DetectJPG(const uint8_t* bytes, size_t length);
