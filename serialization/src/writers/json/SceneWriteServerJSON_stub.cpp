// Placeholder until this step is built: it reads or writes nothing.
#include "writers/json/SceneWriteServerJSON.h"

bool SceneWriteServerJSON(const std::string&, const Scene*, const WriteOptions&) { return false; }
