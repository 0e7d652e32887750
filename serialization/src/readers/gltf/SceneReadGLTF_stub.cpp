// Placeholder until this step is built: it reads or writes nothing.
#include "readers/gltf/SceneReadGLTF.h"

Scene* SceneReadGLTF(const std::string&, const ReadOptions&) { return nullptr; }
