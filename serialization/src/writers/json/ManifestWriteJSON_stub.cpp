// Placeholder until this step is built: it reads or writes nothing.
#include "writers/json/ManifestWriteJSON.h"

void ManifestWriteJSON(const std::string&, const std::vector<std::pair<std::string, WriteOptions>>&) {}
