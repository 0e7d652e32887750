// The one way every output file of a run is written (GLB files, JSON
// documents, the manifest, image files): the bytes go to a temporary file in
// the target's folder, and only a complete file that has reached the disk
// takes the target's name. A write that fails leaves an earlier file of that
// name as it was, and no temporary file behind; so does a run ended by
// SIGINT, SIGTERM or SIGHUP once TemporaryFiles::RemoveOnSignals() is in
// place. On Linux the bytes go to a file without a name, which gets one only
// when complete, so that not even a killed run leaves anything behind (where
// the file system cannot make such a file, a named one is used).
#pragma once

#include <cstddef>
#include <cstdio>
#include <ostream>
#include <streambuf>
#include <string>

class OutputFile {
public:
    enum class Mode {
        Binary,
        Text,  // the platform's line ends
    };

    // Opens the temporary file for `path`. A failure to open is kept for
    // commit() and error() to tell; writing to a file that did not open does
    // nothing.
    //
    // The target is replaced whole: a symbolic link is followed to the file
    // it names, and a device or pipe that exists (such as /dev/stdout) is
    // written directly, as it cannot be replaced. A folder, or an existing
    // file that may not be written, is refused.
    OutputFile(const std::string& path, Mode mode);
    // Removes the temporary file unless commit() succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes. False, and nothing more is written, once anything failed.
    bool write(const void* bytes, size_t count);
    // A stream onto the file for writers that write to streams; what it
    // writes goes through write().
    std::ostream& stream() { return out; }

    // Flushes the file to the disk and gives it the target's name. On
    // failure the temporary file is removed and error() tells why.
    bool commit();

    // The system's reason for the first failure ("No space left on device"),
    // empty while there is none.
    const std::string& error() const { return reason; }

    // Whether commit() waits for the file to reach the disk (it does unless
    // turned off). Scratch runs that write thousands of files a second and
    // keep none of them, such as the fuzz targets, turn it off.
    static void SetSyncToDisk(bool sync);

    // Whether a file name is one this writer gives its temporary files: a
    // run that was stopped while writing leaves such a file beside the
    // target.
    static bool IsTemporaryName(const std::string& fileName);

private:
    class Buffer : public std::streambuf {
    public:
        explicit Buffer(OutputFile& file) : owner(file) {}

    protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* bytes, std::streamsize count) override;

    private:
        OutputFile& owner;
    };

    void fail(int error);
    void fail(const std::string& text);
    void discard();
    // Names (or, with an empty name, forgets) the temporary file, which the
    // signal handlers remove while it has that name.
    void setTemporary(const std::string& name);

    std::string target;     // the file that takes the bytes in the end
    std::string temporary;  // the temporary file's name while it has one
    bool unnamed = false;   // written to a file without a name until commit()
    int slot = -1;          // the temporary file's place in TemporaryFiles
    std::FILE* file = nullptr;
    bool committed = false;
    std::string reason;
    Buffer buffer{*this};
    std::ostream out{&buffer};
};
