// The file layer on Windows: the same functions and the same user texts as the
// POSIX one, through CreateFileW and ReadFile. File names arrive as UTF-8 and
// reach CreateFileW as the exact UTF-16 they were made from.
#include "search/FileErrors.h"

#include "search/RomError.h"
#include "search/Utf16Text.h"

#include <string>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace varnis::detail {

namespace {

// Names this long pass the classic MAX_PATH limit only in the verbatim form
// "\\?\C:\..."; shorter ones stay as given, so relative names and "/" keep
// their usual meaning.
constexpr std::size_t LongNameFrom = MAX_PATH - 12;

std::wstring WideName(const std::string& fileName) {
    const auto units = Utf16FromUtf8(fileName);
    if (!units)
        throw RomError("Invalid filename");
    std::wstring name(units->begin(), units->end());
    if (name.size() < LongNameFrom || name.starts_with(L"\\\\?\\"))
        return name;

    // The full name resolves "." and "..", turns "/" into "\" and adds the
    // current folder, none of which the verbatim form does.
    const DWORD needed = ::GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return name;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(name.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed)
        return name;
    full.resize(length);
    if (full.starts_with(L"\\\\"))
        return L"\\\\?\\UNC\\" + full.substr(2); // \\server\share\...
    return L"\\\\?\\" + full;
}

[[noreturn]] void ThrowOpenError(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        throw RomError("File not found");
    // The folder is missing, or the name is not one Windows can resolve.
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_DIRECTORY:
        throw RomError("Invalid filename");
    // A read-only file opened for writing, a folder, or no permission.
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        throw RomError("File access denied");
    default:
        // ERROR_SHARING_VIOLATION among them: another program holds the file
        // open without sharing it.
        ThrowIoError(static_cast<int>(error));
    }
}

HANDLE HandleOf(const FileHandle& file) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(file.get()));
}

} // namespace

void ThrowIoError(int errorCode) {
    throw RomError("I/O error " + std::to_string(errorCode));
}

// The descriptor is the C run time's, wrapped around the Windows handle: the
// class keeps the shape it has on POSIX, and _close closes the handle.
FileHandle::~FileHandle() {
    if (descriptor_ >= 0)
        ::_close(descriptor_);
}

void FileHandle::close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    // _doserrno holds the system's code of a failed CloseHandle.
    if (::_close(descriptor) != 0)
        ThrowIoError(static_cast<int>(_doserrno));
}

FileHandle OpenExisting(const std::string& fileName, bool forWriting) {
    if (fileName.empty())
        throw RomError("File not found");
    const std::wstring name = WideName(fileName);
    // Every kind of sharing, as on POSIX: other programs may go on reading
    // and writing the file; the swap excludes them with a lock.
    const HANDLE handle =
        ::CreateFileW(name.c_str(), forWriting ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        ThrowOpenError(::GetLastError());

    const int descriptor = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle),
                                             (forWriting ? _O_RDWR : _O_RDONLY) | _O_BINARY);
    if (descriptor < 0) {
        ::CloseHandle(handle);
        ThrowIoError(ERROR_TOO_MANY_OPEN_FILES);
    }
    FileHandle file(descriptor);
    // A console, a pipe or a device is no ROM: reading one could wait for
    // input forever.
    const DWORD type = ::GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR)
            ThrowIoError(static_cast<int>(::GetLastError()));
        throw RomError("Not a regular file");
    }
    return file;
}

void ReadExactly(const FileHandle& file, void* buffer, std::size_t size, long long offset) {
    // One ReadFile moves at most 4 GB; a chunk far below that keeps the
    // arithmetic plain.
    constexpr std::size_t ChunkLimit = 1 << 30;
    const HANDLE handle = HandleOf(file);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const auto at = static_cast<unsigned long long>(offset) + done;
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(at >> 32);
        const auto wanted = static_cast<DWORD>(size - done < ChunkLimit ? size - done : ChunkLimit);
        DWORD got = 0;
        if (!::ReadFile(handle, bytes + done, wanted, &got, &position)) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_HANDLE_EOF)
                throw RomError("Read beyond end of file");
            ThrowIoError(static_cast<int>(error));
        }
        if (got == 0)
            throw RomError("Read beyond end of file");
        done += got;
    }
}

} // namespace varnis::detail
