// One input of each fuzz target, handled the way the program handles a file
// it is given. Shared by the libFuzzer executables and by the test that
// replays the inputs kept under tests/fuzz/regressions/<target>/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzinputs {

// Parses the bytes as JSON text and writes a parsed tree back out.
void ParseJson(const uint8_t* data, size_t size);

// Imports the bytes as an ".fbx" file (binary or ASCII) into an FBX scene.
void ImportFbx(const uint8_t* data, size_t size);

// Imports the bytes as a DAE, 3DS, DXF or OBJ file (told by their first
// bytes, as AssimpExtensionFor says) into an FBX scene, then removes its bad
// polygons and triangulates it.
void ImportAssimpScene(const uint8_t* data, size_t size);
// ".dae" for XML text, ".3ds" for the 3DS magic, ".dxf" for a DXF section
// list, ".obj" otherwise.
const char* AssimpExtensionFor(const uint8_t* data, size_t size);

// Reads the bytes as a GLB file (they start with the GLB magic) or as a
// ".gltf" text into a Scene, then deletes it.
void ReadGltf(const uint8_t* data, size_t size);

// A whole run: the bytes are the input file (".glb", ".gltf" or ".fbx" by
// their first bytes), converted to JSON and GLB outputs in a scratch folder.
// The size of the input picks the layout of the outputs and whether UVs are
// unwrapped and meshes Draco-compressed (ConvertChoicesFor), so that
// mutations reach every step.
void Convert(const uint8_t* data, size_t size);

// What Convert does with an input of `size` bytes, by size modulo 8.
struct ConvertChoices {
    bool modelAsGlb;  // model and takes into the GLB file; otherwise they go to JSON and the metadata to GLB
    bool unwrap;
    bool draco;
};
ConvertChoices ConvertChoicesFor(size_t size);

// A target by name ("jzon", "fbx", "assimp", "gltf", "convert"), or null.
typedef void (*InputFunction)(const uint8_t* data, size_t size);
InputFunction FindTarget(const std::string& name);
std::vector<std::string> TargetNames();

}  // namespace fuzzinputs
