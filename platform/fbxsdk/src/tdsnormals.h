// The time Assimp's 3DS reader spends on the normals of the meshes it reads.
#pragma once

#include <string>
#include <string_view>

namespace fbxsdk {
namespace internal {

// False with `error` set when the normals of the meshes of the 3DS file
// `bytes` would take the reader more time than a file of its size may: it
// computes them whatever it is asked for, and its time grows with the square
// of the vertices that lie at about the same distance from a fixed plane.
bool CheckTdsNormals(std::string_view bytes, std::string& error);

}  // namespace internal
}  // namespace fbxsdk
