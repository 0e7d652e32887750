// Placeholder until this step is built: it reads or writes nothing.
#include "writers/gltf/SceneWriteServerGLB.h"

bool SceneWriteServerGLB(const std::string&, const Scene*, const WriteOptions&) { return false; }
