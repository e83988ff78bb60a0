#pragma once

#include <cstddef>
#include <string>

namespace varnis::detail {

// Owns a POSIX file descriptor, so that every early exit closes the file.
class FileHandle final {
public:
    explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
    FileHandle(FileHandle&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    [[nodiscard]] int get() const { return descriptor_; }
    // Closes now and reports a failed close, which can carry a late write error.
    void close();

private:
    int descriptor_;
};

// Opens an existing file (never creates one) and turns every failure into the
// user's text: "File not found", "Invalid filename", "File access denied" or
// "I/O error N". A directory is refused as access denied.
[[nodiscard]] FileHandle OpenExisting(const std::string& fileName, bool forWriting);

// Reads exactly size bytes at offset, or throws "Read beyond end of file"
// when the file ends first.
void ReadExactly(const FileHandle& file, void* buffer, std::size_t size, long long offset);

[[noreturn]] void ThrowIoError(int errorCode);

} // namespace varnis::detail
