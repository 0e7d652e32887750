#pragma once

#include <string>

class Scene;
struct ReadOptions;

// Reads an FBX, DAE, 3DS, OBJ or DXF file into a new Scene, or returns null.
Scene* SceneReadFBX(const std::string& path, const ReadOptions& options);
