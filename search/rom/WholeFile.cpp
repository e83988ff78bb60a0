/*
 * Opens a part file, writes and closes it, then renames or removes it by the outcome.
 */
#include "search/rom/WholeFile.h"

#include "search/rom/RomError.h"

#include <system_error>

namespace varnis {

std::filesystem::path PathOf(const std::string& name) {
    // Going through u8string marks the bytes as UTF-8; a plain char string would be taken in the
    // native narrow encoding, which on Windows may differ.
    return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::FILE* OpenPart(const std::string& name) {
    const std::string part = name + ".part";
#ifdef _WIN32
    return ::_wfopen(PathOf(part).c_str(), L"wb");
#else
    return std::fopen(part.c_str(), "wb");
#endif
}

bool FinishPart(const std::string& name, bool written) {
    const std::filesystem::path part = PathOf(name + ".part");
    std::error_code error;
    if (written) {
        std::filesystem::rename(part, PathOf(name), error);
        if (!error)
            return true;
    }
    // Also reached after a failed open or rename; the error_code overload reports failure without
    // throwing.
    std::filesystem::remove(part, error);
    return false;
}

void WriteWholeFile(const std::string& name, std::string_view content) {
    std::FILE* file = OpenPart(name);
    bool written = file != nullptr;
    if (file != nullptr) {
        written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
        // Closing flushes buffered bytes and can itself fail, so fclose comes first in the
        // condition and runs even after a short write.
        written = std::fclose(file) == 0 && written;
    }
    if (!FinishPart(name, written))
        throw RomError(name + ": cannot be written");
}

} // namespace varnis
