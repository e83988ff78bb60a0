// The file layer on Windows: the same functions and the same user texts as the
// POSIX one, through CreateFileW, ReadFile, WriteFile, FlushFileBuffers and
// LockFileEx. File names arrive as UTF-8 and reach CreateFileW as the exact
// UTF-16 they were made from. Where the swap reads errno after a failed call,
// the Windows stand-ins leave the system's error code there, so that
// "I/O error N" names the code Windows gave, as on Linux.
#include "search/rom/FileAccess.h"

#include "search/rom/FileCallTable.h"
#include "search/rom/RomError.h"
#include "search/rom/Utf16Text.h"

#include <cerrno>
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

// One ReadFile or WriteFile moves at most 4 GB; a chunk far below that keeps
// the arithmetic plain.
constexpr std::size_t ChunkLimit = std::size_t{1} << 30;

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
    case ERROR_CANT_RESOLVE_FILENAME: // a loop of symbolic links
        throw RomError("Too many levels of symbolic links");
    default:
        // ERROR_SHARING_VIOLATION among them: another program holds the file
        // open without sharing it.
        ThrowIoError(static_cast<int>(error));
    }
}

HANDLE HandleOf(int descriptor) {
    return reinterpret_cast<HANDLE>(::_get_osfhandle(descriptor));
}

OVERLAPPED At(unsigned long long offset) {
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return position;
}

// Releases the swap's lock, if the handle holds one, before the handle goes:
// Windows frees the locks of a closed handle only some time later, and the
// next swap must find the file free.
void Unlock(int descriptor) {
    OVERLAPPED whole = At(0);
    ::UnlockFileEx(HandleOf(descriptor), 0, MAXDWORD, MAXDWORD, &whole);
}

ssize_t WindowsPwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
    OVERLAPPED position = At(static_cast<unsigned long long>(offset));
    DWORD written = 0;
    const auto wanted = static_cast<DWORD>(size < ChunkLimit ? size : ChunkLimit);
    if (!::WriteFile(HandleOf(descriptor), buffer, wanted, &written, &position)) {
        errno = static_cast<int>(::GetLastError());
        return -1;
    }
    return static_cast<ssize_t>(written);
}

int WindowsFlush(int descriptor) {
    if (!::FlushFileBuffers(HandleOf(descriptor))) {
        errno = static_cast<int>(::GetLastError());
        return -1;
    }
    return 0;
}

// An unchecked close, for a handle that goes on an early exit.
void CloseQuietly(int descriptor) {
    Unlock(descriptor);
    ::_close(descriptor);
}

int WindowsClose(int descriptor) {
    Unlock(descriptor);
    // _doserrno holds the system's code of a failed CloseHandle.
    if (::_close(descriptor) != 0) {
        errno = static_cast<int>(_doserrno);
        return -1;
    }
    return 0;
}

// Windows has no call that reserves a range's storage. Within the file's
// length NTFS has it allocated already, but for a sparse file; the swap
// falls back to writing the bytes that are there, which allocates it.
int WindowsReserve(int, int, off_t, off_t) {
    errno = EOPNOTSUPP;
    return -1;
}

} // namespace

FileCalls RealFileCalls() {
    return {WindowsPwrite, WindowsFlush, WindowsClose, WindowsReserve};
}

// The descriptor is the C run time's, wrapped around the Windows handle: the
// class keeps the shape it has on POSIX, and _close closes the handle.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            CloseQuietly(descriptor_);
        descriptor_ = other.descriptor_;
        other.descriptor_ = -1;
    }
    return *this;
}

// An unchecked close is for early exits, where an error is on its way
// already; the checked one below goes through the replaceable calls.
FileHandle::~FileHandle() {
    if (descriptor_ >= 0)
        CloseQuietly(descriptor_);
}

void FileHandle::close() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    if (Calls().close(descriptor) != 0)
        ThrowIoError(errno);
}

namespace {

// Whether the name's last part is one of the devices Windows sees in every
// folder (CON, NUL, COM1, ...; any extension after it): a device is no ROM,
// and opening one may fail with an error that does not say so, or wait.
[[nodiscard]] bool IsDeviceName(std::string_view name) {
    const std::size_t slash = name.find_last_of("/\\:");
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    last = last.substr(0, last.find('.'));
    while (!last.empty() && last.back() == ' ')
        last.remove_suffix(1);
    std::string upper;
    for (const char c : last)
        upper += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    static constexpr std::string_view devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const std::string_view device : devices)
        if (upper == device)
            return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

} // namespace

FileHandle OpenExisting(const std::string& fileName, bool forWriting) {
    if (fileName.empty())
        throw RomError("File not found");
    if (IsDeviceName(fileName))
        throw RomError("Not a regular file");
    const std::wstring name = WideName(fileName);
    // Every kind of sharing, as on POSIX: other programs may go on reading
    // and writing the file; the swap excludes them with its lock.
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
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        throw RomError("Not a regular file");
    return file;
}

FileIdentity IdentityOf(const FileHandle& file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(HandleOf(file.get()), &information))
        ThrowIoError(static_cast<int>(::GetLastError()));
    return {information.dwVolumeSerialNumber,
            (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

std::uint64_t FileSize(const FileHandle& file) {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(HandleOf(file.get()), &size))
        ThrowIoError(static_cast<int>(::GetLastError()));
    return static_cast<std::uint64_t>(size.QuadPart);
}

// Windows locks are mandatory: while the swap holds the whole file, no other
// handle can read or write it, so no search sees half an exchange. A file
// another program holds locked gives ERROR_LOCK_VIOLATION (33).
void LockExclusive(const FileHandle& file) {
    OVERLAPPED whole = At(0);
    if (!::LockFileEx(HandleOf(file.get()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                      MAXDWORD, MAXDWORD, &whole))
        ThrowIoError(static_cast<int>(::GetLastError()));
}

void ReadExactly(const FileHandle& file, void* buffer, std::size_t size, long long offset) {
    const HANDLE handle = HandleOf(file.get());
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        OVERLAPPED position = At(static_cast<unsigned long long>(offset) + done);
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
