#include "search/rom/WholeRom.h"

#include "search/rom/FileAccess.h"
#include "search/rom/RomError.h"

#include <algorithm>

namespace varnis {

WholeRom ReadWholeRom(const std::string& fileName) {
    auto file = detail::OpenExisting(fileName, /*forWriting=*/false);
    std::uint8_t prgBanks = 0;
    detail::ReadExactly(file, &prgBanks, 1, PrgBanksOffset);
    WholeRom rom;
    rom.imageLength = ImageLength(prgBanks);
    const std::uint64_t size = detail::FileSize(file);
    if (size > MaxWholeRomBytes)
        throw RomError("File is too large to show");
    // Never less than the image, so a short file fails as a search would.
    rom.bytes.resize(std::max<std::size_t>(static_cast<std::size_t>(size), rom.imageLength));
    detail::ReadExactly(file, rom.bytes.data(), rom.bytes.size(), 0);
    file.close();
    return rom;
}

} // namespace varnis
