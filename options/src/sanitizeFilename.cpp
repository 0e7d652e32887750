/*
 * Turns a name into one usable within a file name by overwriting unsuitable bytes in a copy.
 */
#include "sanitizeFilename.h"

#include <cstring>

std::string sanitizeFilename(const std::string& name) {
    static const char kReplaced[] = "/?<>\\:*|\" ";
    std::string result = name;
    for (char& c : result) {
        // Where char is signed, bytes from 0x80 up are negative and would otherwise count as below
        // 0x20.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || std::strchr(kReplaced, c) != nullptr) c = '_';
    }
    return result;
}
