#pragma once

#include <string>

#include "ReadStatus.h"

class Scene;
struct ReadOptions;

// Reads a GLB or glTF file into a new Scene, or returns null. An embedded
// image that could not be written is recorded in status (when given).
Scene* SceneReadGLTF(const std::string& path, const ReadOptions& options, ReadStatus* status = nullptr);
