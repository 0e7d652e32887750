// Placeholder until this step is built: it reads or writes nothing.
#include "readers/fbx/SceneReadFBX.h"

Scene* SceneReadFBX(const std::string&, const ReadOptions&) { return nullptr; }
