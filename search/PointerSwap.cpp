#include "search/PointerSwap.h"

#include "search/FileErrors.h"
#include "search/RomImage.h"

#include <array>
#include <cerrno>

#include <unistd.h>

namespace varnis {

void SwapPointers(const std::string& fileName, std::int64_t position) {
    auto file = detail::OpenExisting(fileName, /*forWriting=*/true);
    if (position < 0)
        detail::ThrowIoError(EINVAL);

    std::array<std::uint8_t, 4> stored{};
    detail::ReadExactly(file, stored.data(), stored.size(), position);

    // The word at position + 2 goes first: one write of all four bytes, so a
    // failure can never leave half a swap behind.
    const std::array<std::uint8_t, 4> swapped = {stored[2], stored[3], stored[0], stored[1]};
    ssize_t written = 0;
    do {
        written = ::pwrite(file.get(), swapped.data(), swapped.size(), static_cast<off_t>(position));
    } while (written < 0 && errno == EINTR);
    if (written < 0)
        detail::ThrowIoError(errno);
    if (static_cast<std::size_t>(written) != swapped.size())
        detail::ThrowIoError(EIO);
    if (::fdatasync(file.get()) != 0)
        detail::ThrowIoError(errno);
    file.close();
}

} // namespace varnis
