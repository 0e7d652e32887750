#include "OutputFile.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <system_error>

#include "FileIdentity.h"
#include "TemporaryFiles.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif
#if defined(__linux__)
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

bool syncEnabled = true;

// Whether the process may write the existing file at path; errno tells why
// not.
bool mayWrite(const std::string& path) {
#if defined(_WIN32)
    return _access(path.c_str(), 2) == 0;
#else
    return access(path.c_str(), W_OK) == 0;
#endif
}

// Hands what the file holds to the disk.
bool syncToDisk(std::FILE* file) {
#if defined(_WIN32)
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

const char kTemporaryPrefix[] = ".kestrune-";
const char kTemporarySuffix[] = ".tmp";
const size_t kTemporaryDigits = 16;

// A name for a temporary file in folder that no other run picks.
std::string temporaryName(const fs::path& folder) {
    static std::mt19937_64 generator = [] {
        uint64_t seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        try {
            seed ^= uint64_t(std::random_device()()) << 32;
        } catch (...) {
            // The clock alone: the exclusive open still keeps names apart.
        }
        return std::mt19937_64(seed);
    }();
    char name[40];
    std::snprintf(name, sizeof name, "%s%016llx%s", kTemporaryPrefix, static_cast<unsigned long long>(generator()),
                  kTemporarySuffix);
    return (folder / name).string();
}

#if defined(__linux__) && defined(O_TMPFILE)
// A file without a name in folder, or -1 where the system or the file system
// cannot make one (or could not give it a name later: that takes /proc).
int openUnnamed(const fs::path& folder) {
    struct stat proc;
    if (stat("/proc/self/fd", &proc) != 0) return -1;
    const std::string where = folder.empty() ? std::string(".") : folder.string();
    return open(where.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
}

// Gives the unnamed file open as fd the name `name`, which must not exist.
bool nameUnnamed(int fd, const std::string& name) {
    // Through the descriptor itself where the process may (it takes a
    // privilege on most systems), else through its entry in /proc.
    if (linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return true;
    if (errno == EEXIST) return false;
    char entry[64];
    std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, entry, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}
#endif

}  // namespace

OutputFile::OutputFile(const std::string& path, Mode mode) : target(path) {
    const bool binary = mode == Mode::Binary;
    std::error_code ec;
    // Through a symbolic link the file it names is replaced (or made), as
    // writing in place would change (or make) that file.
    target = ResolveLinks(target);
    const fs::file_status status = fs::status(target, ec);
    if (fs::is_directory(status)) {
        fail(EISDIR);
        return;
    }
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        // A device or pipe: nothing to replace, the bytes go straight to it.
        errno = 0;
        file = std::fopen(target.c_str(), binary ? "wb" : "w");
        if (!file) fail(errno ? errno : EIO);
        return;
    }
    if (fs::exists(status) && !mayWrite(target)) {
        fail(errno ? errno : EACCES);
        return;
    }
    const fs::path folder = fs::path(target).parent_path();
#if defined(__linux__) && defined(O_TMPFILE)
    // A file without a name until it is complete: a run that ends in any
    // way before leaves nothing behind.
    const int fd = openUnnamed(folder);
    if (fd >= 0) {
        file = fdopen(fd, "wb");
        if (file) {
            unnamed = true;
            return;
        }
        close(fd);
    }
#endif
    // Exclusive creation: an existing file of that name is never touched.
    for (int attempt = 0; attempt < 16 && !file; ++attempt) {
        setTemporary(temporaryName(folder));
        errno = 0;
        file = std::fopen(temporary.c_str(), binary ? "wbx" : "wx");
        if (!file) {
            const int error = errno;
            setTemporary(std::string());
            errno = error;
            if (error != EEXIST) break;
        }
    }
    if (!file) fail(errno ? errno : EIO);
}

OutputFile::~OutputFile() {
    if (!committed) discard();
}

bool OutputFile::write(const void* bytes, size_t count) {
    if (!file || !reason.empty()) return false;
    if (count == 0) return true;
    errno = 0;
    if (std::fwrite(bytes, 1, count, file) != count) {
        fail(errno ? errno : EIO);
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    if (committed) return true;
    if (file && reason.empty()) {
        errno = 0;
        if (std::fflush(file) != 0) {
            fail(errno ? errno : EIO);
        } else if ((unnamed || !temporary.empty()) && syncEnabled && !syncToDisk(file)) {
            fail(errno ? errno : EIO);
        }
    }
#if defined(__linux__) && defined(O_TMPFILE)
    // The complete file gets a temporary name beside the target, which the
    // rename below moves over the target.
    if (unnamed && reason.empty()) {
        const fs::path folder = fs::path(target).parent_path();
        for (int attempt = 0; attempt < 16 && temporary.empty(); ++attempt) {
            setTemporary(temporaryName(folder));
            errno = 0;
            if (nameUnnamed(fileno(file), temporary)) break;
            const int error = errno;
            setTemporary(std::string());
            if (error != EEXIST) {
                fail(error ? error : EIO);
                break;
            }
        }
        if (temporary.empty()) fail(EEXIST);
    }
#endif
    if (file) {
        errno = 0;
        const int closed = std::fclose(file);
        file = nullptr;
        if (closed != 0) fail(errno ? errno : EIO);
    }
    if (reason.empty() && !temporary.empty()) {
        std::error_code ec;
        // The new file keeps the permissions of the one it replaces.
        const fs::file_status old = fs::status(target, ec);
        if (!ec && fs::is_regular_file(old)) fs::permissions(temporary, old.permissions(), ec);
        // Replaces the target on every system, Windows included.
        fs::rename(temporary, target, ec);
        if (ec) fail(ec.message());
    }
    if (!reason.empty()) {
        discard();
        return false;
    }
    setTemporary(std::string());
    committed = true;
    return true;
}

void OutputFile::SetSyncToDisk(bool sync) { syncEnabled = sync; }

bool OutputFile::IsTemporaryName(const std::string& fileName) {
    const size_t prefix = sizeof kTemporaryPrefix - 1, suffix = sizeof kTemporarySuffix - 1;
    if (fileName.size() != prefix + kTemporaryDigits + suffix) return false;
    if (fileName.compare(0, prefix, kTemporaryPrefix) != 0) return false;
    if (fileName.compare(prefix + kTemporaryDigits, suffix, kTemporarySuffix) != 0) return false;
    for (size_t i = prefix; i < prefix + kTemporaryDigits; ++i) {
        const char c = fileName[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

void OutputFile::fail(int error) { fail(std::generic_category().message(error)); }

void OutputFile::fail(const std::string& text) {
    if (reason.empty()) reason = text.empty() ? "unknown error" : text;
}

void OutputFile::discard() {
    if (file) {
        std::fclose(file);
        file = nullptr;
    }
    if (!temporary.empty()) {
        std::remove(temporary.c_str());
        setTemporary(std::string());
    }
}

void OutputFile::setTemporary(const std::string& name) {
    TemporaryFiles::Drop(slot);
    slot = -1;
    temporary = name;
    if (!temporary.empty()) slot = TemporaryFiles::Add(temporary);
}

OutputFile::Buffer::int_type OutputFile::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char byte = traits_type::to_char_type(c);
    return owner.write(&byte, 1) ? c : traits_type::eof();
}

std::streamsize OutputFile::Buffer::xsputn(const char* bytes, std::streamsize count) {
    return count > 0 && owner.write(bytes, size_t(count)) ? count : 0;
}
