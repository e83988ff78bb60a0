#pragma once

#include "search/rom/FileIdentity.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include <sys/types.h>

#ifdef _WIN32
// Windows has no fallocate; its stand-in among the calls below says so, and
// the swap reserves the bytes by writing them as they are.
#ifndef FALLOC_FL_KEEP_SIZE
#define FALLOC_FL_KEEP_SIZE 0x01
#endif
#endif

namespace varnis::detail {

// The calls through which the swap writes, syncs and closes. Tests and the
// swap fuzzer replace them (search/rom/FileCallTable.h) to make short
// writes and failures happen on demand; everything else uses the real calls.
struct FileCalls {
    ssize_t (*pwrite)(int descriptor, const void* buffer, std::size_t size, off_t offset);
    int (*fdatasync)(int descriptor);
    int (*close)(int descriptor);
    int (*fallocate)(int descriptor, int mode, off_t offset, off_t length);
};

[[nodiscard]] const FileCalls& Calls();

// Owns a file descriptor (on Windows the C run time's, around the system's
// handle), so that every early exit closes the file.
class FileHandle final {
public:
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : descriptor_(other.descriptor_) {
        other.descriptor_ = -1;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    FileHandle& operator=(FileHandle&& other) noexcept;
    ~FileHandle();

    [[nodiscard]] int get() const { return descriptor_; }
    [[nodiscard]] bool isOpen() const { return descriptor_ >= 0; }
    // Closes now and reports a failed close, which can carry a late write
    // error. The descriptor is gone either way.
    void close();

private:
    int descriptor_;
};

// Opens an existing regular file (never creates one, never waits on a FIFO
// or a device) and turns every failure into the user's text: "File not
// found", "Invalid filename", "File access denied", "Not a regular file",
// "Too many levels of symbolic links" or "I/O error N". A directory is
// refused as access denied; a FIFO, socket, device or /proc or /sys entry
// as not a regular file.
[[nodiscard]] FileHandle OpenExisting(const std::string& fileName, bool forWriting);

[[nodiscard]] FileIdentity IdentityOf(const FileHandle& file);

// The file's length in bytes now.
[[nodiscard]] std::uint64_t FileSize(const FileHandle& file);

// Takes an exclusive lock on the whole file without waiting; a file that
// another program holds locked gives "I/O error N" with the system's code
// (EWOULDBLOCK on Linux, ERROR_LOCK_VIOLATION on Windows). On Linux the lock
// is advisory (flock); on Windows it is
// LockFileEx's, which also keeps other handles from reading and writing.
void LockExclusive(const FileHandle& file);

// Reads exactly size bytes at offset, or throws "Read beyond end of file"
// when the file ends first.
void ReadExactly(const FileHandle& file, void* buffer, std::size_t size, long long offset);

[[noreturn]] void ThrowIoError(int errorCode);

} // namespace varnis::detail
