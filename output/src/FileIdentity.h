// Which file a name stands for, as the output writer and the driver's checks
// see it: two names are one file when they lead to the same file, however
// they reach it (another spelling, a symbolic or hard link, a folder mounted
// twice).
#pragma once

#include <cstdint>
#include <string>

// The name a write to `path` ends at: the path itself, or, when it is a
// symbolic link, the name at the end of its chain of links, which need not
// exist yet (a link whose file is missing is followed, as creating a file
// through it would). A chain of more than 40 links (a loop) gives the path
// as it is.
std::string ResolveLinks(const std::string& path);

// What tells one file from another: for a file that exists, its device and
// file number; for one that does not exist yet, the device and number of the
// folder it would be made in, and its name (letter case ignored on Windows
// and macOS, whose file systems ignore it by default); for a name in a
// folder that cannot be reached, the path made absolute. Names are followed
// through their links first.
struct FileIdentity {
    enum class Kind { None, Existing, Planned, Unreachable };
    Kind kind = Kind::None;  // None: an empty path, which names no file
    uint64_t device = 0;
    uint64_t number = 0;
    std::string name;  // Planned: the name in its folder; Unreachable: the path

    bool operator==(const FileIdentity& other) const;
    bool operator<(const FileIdentity& other) const;
};

FileIdentity IdentifyFile(const std::string& path);
