#include "search/rom/RomImage.h"

#include "search/rom/FileAccess.h"

namespace varnis {

RomImage LoadRomImage(const std::string& fileName) {
    FileIdentity ignored;
    return LoadRomImage(fileName, ignored);
}

RomImage LoadRomImage(const std::string& fileName, FileIdentity& identity) {
    auto file = detail::OpenExisting(fileName, /*forWriting=*/false);
    identity = detail::IdentityOf(file);
    std::uint8_t prgBanks = 0;
    detail::ReadExactly(file, &prgBanks, 1, PrgBanksOffset);

    // Uninitialised would be faster still, but one zeroing pass over at most
    // 4 MB is small next to the read itself.
    RomImage image(ImageLength(prgBanks));
    detail::ReadExactly(file, image.data(), image.size(), 0);
    file.close();
    return image;
}

} // namespace varnis
