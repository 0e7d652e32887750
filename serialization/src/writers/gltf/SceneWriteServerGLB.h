#pragma once

#include <string>

class Scene;
struct WriteOptions;

// Writes the scene (model role) and the selected takes to one GLB file.
bool SceneWriteServerGLB(const std::string& path, const Scene* scene, const WriteOptions& options);
