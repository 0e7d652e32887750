#pragma once

#include <string>

class Scene;
struct ReadOptions;

// Reads a GLB or glTF file into a new Scene, or returns null.
Scene* SceneReadGLTF(const std::string& path, const ReadOptions& options);
