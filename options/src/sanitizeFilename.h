#pragma once

#include <string>

// Returns a copy of name that is safe as part of a file name: every slash,
// question mark, less-than and greater-than sign, backslash, colon, asterisk,
// vertical bar, double quote and space, and every byte below 0x20, becomes an
// underscore. All other bytes stay; the length never changes.
std::string sanitizeFilename(const std::string& name);
