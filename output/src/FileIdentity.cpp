#include "FileIdentity.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <tuple>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

// As many links as a path may pass through on Linux before the system gives
// up with "Too many levels of symbolic links".
constexpr int kLongestChain = 40;

// The device and file number of an existing file or folder (links
// followed); false when it cannot be reached.
bool deviceAndNumber(const fs::path& path, uint64_t& device, uint64_t& number) {
#if defined(_WIN32)
    HANDLE handle = CreateFileW(path.wstring().c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return false;
    device = info.dwVolumeSerialNumber;
    number = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
#else
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return false;
    device = uint64_t(status.st_dev);
    number = uint64_t(status.st_ino);
    return true;
#endif
}

// A name as the file system compares it.
std::string comparedName(std::string name) {
#if defined(_WIN32) || defined(__APPLE__)
    // Their file systems ignore letter case by default.
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
#endif
    return name;
}

}  // namespace

std::string ResolveLinks(const std::string& path) {
    fs::path current(path);
    std::error_code ec;
    for (int links = 0; links <= kLongestChain; ++links) {
        if (!fs::is_symlink(fs::symlink_status(current, ec))) return current.string();
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) return current.string();
        // A relative link counts from the folder that holds it.
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return path;
}

bool FileIdentity::operator==(const FileIdentity& other) const {
    return std::tie(kind, device, number, name) == std::tie(other.kind, other.device, other.number, other.name);
}

bool FileIdentity::operator<(const FileIdentity& other) const {
    return std::tie(kind, device, number, name) < std::tie(other.kind, other.device, other.number, other.name);
}

FileIdentity IdentifyFile(const std::string& path) {
    FileIdentity id;
    if (path.empty()) return id;
    const fs::path resolved(ResolveLinks(path));
    if (deviceAndNumber(resolved, id.device, id.number)) {
        id.kind = FileIdentity::Kind::Existing;
        return id;
    }
    std::error_code ec;
    const bool missing = fs::symlink_status(resolved, ec).type() == fs::file_type::not_found;
    const fs::path folder = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
    if (missing && deviceAndNumber(folder, id.device, id.number)) {
        id.kind = FileIdentity::Kind::Planned;
        id.name = comparedName(resolved.filename().string());
        return id;
    }
    id.kind = FileIdentity::Kind::Unreachable;
    id.device = id.number = 0;
    const fs::path absolute = fs::absolute(resolved, ec).lexically_normal();
    id.name = (absolute.parent_path() / comparedName(absolute.filename().string())).string();
    return id;
}
