#pragma once

#include <string>
#include <utility>
#include <vector>

struct WriteOptions;

// Writes the manifest: every output file name handed to a writer, with its
// roles. Returns false (after an error on standard error) when the file cannot
// be written.
bool ManifestWriteJSON(const std::string& path, const std::vector<std::pair<std::string, WriteOptions>>& files);
