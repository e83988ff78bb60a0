#pragma once

#include "search/rom/RomImage.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// A ROM file read whole, for a view of its bytes: every byte of the file,
// CHR ROM and anything after it included, and how many of them make the
// image the searches read (header and PRG ROM banks).
struct WholeRom {
    std::vector<std::uint8_t> bytes;
    std::size_t imageLength = 0;

    [[nodiscard]] std::span<const std::uint8_t> Image() const {
        return std::span<const std::uint8_t>(bytes).first(imageLength);
    }
};

// The largest file read whole: far above any iNES ROM (4 MB of PRG and 2 MB
// of CHR), so that a wrong file cannot take the memory.
inline constexpr std::uint64_t MaxWholeRomBytes = 64 * 1024 * 1024;

// Reads the whole file, read-only, with the image loader's failures and
// texts ("File not found", "Read beyond end of file" when the file is
// shorter than its header's image); a file larger than MaxWholeRomBytes
// throws "File is too large to show".
[[nodiscard]] WholeRom ReadWholeRom(const std::string& fileName);

} // namespace varnis
