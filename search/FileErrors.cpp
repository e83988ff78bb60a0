/*
 * Opens, reads and closes files through POSIX calls, turning their failures into RomError texts.
 * OpenExisting returns a FileHandle that owns the descriptor, and ReadExactly borrows it through
 * get(). Failures with no text of their own go to ThrowIoError with the errno number.
 */
#include "search/FileErrors.h"

#include "search/RomImage.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnis::detail {

namespace {

// A missing file in a folder that exists is "File not found"; when the folder
// itself is missing the name cannot be resolved at all.
bool FolderExists(const std::string& fileName) {
    const auto folder = std::filesystem::path(fileName).parent_path();
    // A bare name such as "b.nes" has no folder part and is looked up in the current folder.
    if (folder.empty())
        return true;
    // With an error_code, a failed lookup gives false instead of throwing, so the caller still
    // throws its own text.
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

} // namespace

void ThrowIoError(int errorCode) {
    throw RomError("I/O error " + std::to_string(errorCode));
}

FileHandle::~FileHandle() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

void FileHandle::close() {
    const int descriptor = descriptor_;
    // Cleared before the close: if that fails and throws, the destructor must not close a number
    // that may already belong to another file.
    descriptor_ = -1;
    if (::close(descriptor) != 0 && errno != EINTR)
        ThrowIoError(errno);
}

FileHandle OpenExisting(const std::string& fileName, bool forWriting) {
    if (fileName.empty())
        throw RomError("File not found");
    const int descriptor = ::open(fileName.c_str(), (forWriting ? O_RDWR : O_RDONLY) | O_CLOEXEC);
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
        default:
            ThrowIoError(error);
        }
    }
    // From here on the handle owns the descriptor, so the throws below close it.
    FileHandle file(descriptor);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0)
        ThrowIoError(errno);
    // Linux opens a directory for reading without error and refuses only writing with EISDIR; this
    // check gives both the same text.
    if (S_ISDIR(status.st_mode))
        throw RomError("File access denied");
    return file;
}

void ReadExactly(const FileHandle& file, void* buffer, std::size_t size, long long offset) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // pread may return fewer bytes than asked. If 4 of 10 arrive, the next turn asks for 6 at
        // offset + 4.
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
