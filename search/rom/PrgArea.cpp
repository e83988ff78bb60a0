#include "search/rom/PrgArea.h"

#include "search/rom/FileAccess.h"
#include "search/rom/RomError.h"

#include <algorithm>
#include <iterator>

namespace varnis {

namespace {

constexpr std::size_t InesHeaderSize = 16;
constexpr std::size_t TrainerSize = 512;
constexpr std::size_t PrgUnit = 16384;
constexpr std::uint8_t InesMagic[] = {'N', 'E', 'S', 0x1A};

} // namespace

PrgArea PrgAreaFromHeader(std::span<const std::uint8_t> header) {
    const bool trainer = (header[6] & 0x04) != 0;
    const bool nes2 = (header[7] & 0x0C) == 0x08;
    PrgArea area;
    area.start = InesHeaderSize + (trainer ? TrainerSize : 0);
    const unsigned high = nes2 ? header[9] & 0x0F : 0;
    if (high == 0x0F) {
        const unsigned exponent = header[4] >> 2;
        const unsigned multiplier = 2 * (header[4] & 3u) + 1;
        // Beyond 2^40 bytes no file can hold it; the read then fails.
        area.size =
            exponent > 40 ? std::size_t{1} << 41 : (std::size_t{1} << exponent) * multiplier;
    } else {
        area.size = PrgUnit * ((std::size_t{high} << 8) | header[4]);
    }
    return area;
}

RomFile LoadRomFile(const std::string& fileName, std::optional<std::size_t> headerSize) {
    auto file = detail::OpenExisting(fileName, /*forWriting=*/false);
    const std::uint64_t fileSize = detail::FileSize(file);
    RomFile rom;
    if (headerSize) {
        if (*headerSize > fileSize)
            throw RomError("Read beyond end of file");
        rom.prg = {*headerSize, fileSize - *headerSize};
    } else {
        std::uint8_t header[InesHeaderSize];
        detail::ReadExactly(file, header, sizeof header, 0);
        // Any other file's bytes 4 to 9 say nothing of its PRG data.
        if (!std::equal(std::begin(InesMagic), std::end(InesMagic), header))
            throw RomError("Not an iNES file: it does not start with NES<1A>");
        rom.prg = PrgAreaFromHeader(header);
        if (rom.prg.start + rom.prg.size > fileSize)
            throw RomError("Read beyond end of file");
    }
    if (rom.prg.size > MaxRomBytes || rom.prg.start > MaxRomBytes - rom.prg.size)
        throw RomError(TooLargeRomText);
    rom.bytes.resize(rom.prg.start + rom.prg.size);
    detail::ReadExactly(file, rom.bytes.data(), rom.bytes.size(), 0);
    file.close();
    return rom;
}

std::optional<CpuPlace> CpuPlaceOf(std::int64_t fileOffset, const PrgArea& prg,
                                   std::size_t bankSize) {
    if (fileOffset < static_cast<std::int64_t>(prg.start) ||
        fileOffset >= static_cast<std::int64_t>(prg.start + prg.size) || bankSize == 0)
        return std::nullopt;
    const auto inPrg = static_cast<std::size_t>(fileOffset) - prg.start;
    const std::size_t banks = (prg.size + bankSize - 1) / bankSize;
    CpuPlace place;
    place.bank = inPrg / bankSize;
    const auto within = static_cast<std::uint16_t>(inPrg % bankSize);
    const bool last = place.bank + 1 == banks;
    std::vector<std::uint16_t> windows;
    if (bankSize == 8192)
        windows = last ? std::vector<std::uint16_t>{0xE000}
                       : std::vector<std::uint16_t>{0x8000, 0xA000, 0xC000};
    else if (bankSize == 16384)
        windows = banks == 1 ? std::vector<std::uint16_t>{0x8000, 0xC000}
                  : last     ? std::vector<std::uint16_t>{0xC000}
                             : std::vector<std::uint16_t>{0x8000};
    else
        windows = {0x8000};
    for (const std::uint16_t window : windows)
        place.addresses.push_back(static_cast<std::uint16_t>(window + within));
    return place;
}

std::uint16_t CpuAddressInWindowOf(const CpuPlace& place, std::uint32_t pointer,
                                   std::size_t bankSize) {
    const std::uint32_t window = ~static_cast<std::uint32_t>(bankSize - 1) & 0xFFFF;
    for (const std::uint16_t seen : place.addresses)
        if ((seen & window) == (pointer & window))
            return seen;
    return place.addresses.front();
}

} // namespace varnis
