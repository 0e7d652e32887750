#pragma once

#include <string>

class Scene;
struct WriteOptions;

// Writes the JSON documents of the roles flagged in options to path.
bool SceneWriteServerJSON(const std::string& path, const Scene* scene, const WriteOptions& options);
