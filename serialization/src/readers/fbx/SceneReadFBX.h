#pragma once

#include <string>

#include "ReadStatus.h"

class Scene;
struct ReadOptions;

// Reads an FBX, DAE, 3DS, OBJ or DXF file into a new Scene, or returns null
// and records why in status (when given): NotLoaded when the keyframe
// interval is refused or the file cannot be imported; Stopped when the FBX
// SDK cannot be set up, the node-filter file is unusable or the scene has no
// "geo_GRP" node. The reason has been printed either way.
Scene* SceneReadFBX(const std::string& path, const ReadOptions& options, ReadStatus* status = nullptr);
