#include "search/rom/FileAccess.h"

#include "search/rom/FileCallTable.h"
#include "search/rom/RomError.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace varnis::detail {

namespace {

// A missing file in a folder that exists is "File not found"; when the folder
// itself is missing the name cannot be resolved at all.
bool FolderExists(const std::string& fileName) {
    const auto folder = std::filesystem::path(fileName).parent_path();
    if (folder.empty())
        return true;
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

ssize_t RealPwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
    return ::pwrite(descriptor, buffer, size, offset);
}
int RealFdatasync(int descriptor) {
    return ::fdatasync(descriptor);
}
int RealClose(int descriptor) {
    return ::close(descriptor);
}
int RealFallocate(int descriptor, int mode, off_t offset, off_t length) {
    return ::fallocate(descriptor, mode, offset, length);
}

// /proc and /sys entries look like regular files but are views of the
// kernel: /proc/PID/mem is a process's memory. A ROM is never one.
bool OnKernelFileSystem(int descriptor) {
    struct statfs fileSystem {};
    if (::fstatfs(descriptor, &fileSystem) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fileSystem.f_type);
    return type == PROC_SUPER_MAGIC || type == SYSFS_MAGIC || type == DEBUGFS_MAGIC ||
           type == TRACEFS_MAGIC || type == CGROUP2_SUPER_MAGIC;
}

} // namespace

FileCalls RealFileCalls() {
    return {RealPwrite, RealFdatasync, RealClose, RealFallocate};
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

// An unchecked close is for early exits, where an error is on its way
// already; the checked one below goes through the replaceable calls.
FileHandle::~FileHandle() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void FileHandle::close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // Linux frees the descriptor even when close fails, so it is never
    // closed twice; EINTR is no failure of the data.
    if (Calls().close(descriptor) != 0 && errno != EINTR)
        ThrowIoError(errno);
}

FileHandle OpenExisting(const std::string& fileName, bool forWriting) {
    if (fileName.empty())
        throw RomError("File not found");
    // O_NONBLOCK: opening a FIFO or a device must not wait for the other
    // end; it is cleared once the file is known to be a regular one.
    const int descriptor =
        ::open(fileName.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        const int error = errno;
        switch (error) {
        case ENOENT:
            throw RomError(FolderExists(fileName) ? "File not found" : "Invalid filename");
        case ENOTDIR:
        case ENAMETOOLONG:
            throw RomError("Invalid filename");
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
            throw RomError("File access denied");
        case ELOOP:
            throw RomError("Too many levels of symbolic links");
        case ENXIO: // a socket, or a device with nothing behind it
        case ENODEV:
            throw RomError("Not a regular file");
        default:
            ThrowIoError(error);
        }
    }
    FileHandle file(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        ThrowIoError(errno);
    if (S_ISDIR(status.st_mode))
        throw RomError("File access denied");
    if (!S_ISREG(status.st_mode) || OnKernelFileSystem(descriptor))
        throw RomError("Not a regular file");
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0)
        ThrowIoError(errno);
    return file;
}

FileIdentity IdentityOf(const FileHandle& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        ThrowIoError(errno);
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::uint64_t FileSize(const FileHandle& file) {
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        ThrowIoError(errno);
    return static_cast<std::uint64_t>(status.st_size);
}

void LockExclusive(const FileHandle& file) {
    while (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR)
            ThrowIoError(errno);
    }
}

void ReadExactly(const FileHandle& file, void* buffer, std::size_t size, long long offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(file.get(), bytes + done, size - done,
                                    static_cast<off_t>(offset + static_cast<long long>(done)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowIoError(errno);
        }
        if (got == 0)
            throw RomError("Read beyond end of file");
        done += static_cast<std::size_t>(got);
    }
}

} // namespace varnis::detail
