#pragma once

#include "search/TextTable.h"

#include "RomFiles.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace varnis::testing {

// The table of MenuRom: capitals from $80, the space $C0, the end $FF.
inline constexpr std::string_view MenuTableText = "/FF=<end>\n"
                                                  "C0= \n"
                                                  "80=A\n81=B\n82=C\n83=D\n84=E\n85=F\n86=G\n"
                                                  "87=H\n88=I\n89=J\n8A=K\n8B=L\n8C=M\n8D=N\n"
                                                  "8E=O\n8F=P\n90=Q\n91=R\n92=S\n93=T\n94=U\n"
                                                  "95=V\n96=W\n97=X\n98=Y\n99=Z\n";

[[nodiscard]] inline TextTable MenuTable() {
    return ParseTextTable(MenuTableText, "menu.tbl");
}

inline void PutBytes(std::vector<std::uint8_t>& image, std::size_t at,
                     std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

// One bank of zeros holding a four-string menu in MenuTable's encoding and
// its table of pointers at $8000 + offset - 16:
//   0x1010 "NEW GAME"  0x1019 "CONTINUE"  0x1022 "OPTIONS"  0x102A "CREDITS"
//   0x0810 the table: $9000 $9009 $9012 $901A
[[nodiscard]] inline std::vector<std::uint8_t> MenuRom() {
    auto image = MakeRom(1, 0x00);
    PutBytes(image, 0x1010, {0x8D, 0x84, 0x96, 0xC0, 0x86, 0x80, 0x8C, 0x84, 0xFF}); // NEW GAME
    PutBytes(image, 0x1019, {0x82, 0x8E, 0x8D, 0x93, 0x88, 0x8D, 0x94, 0x84, 0xFF}); // CONTINUE
    PutBytes(image, 0x1022, {0x8E, 0x8F, 0x93, 0x88, 0x8E, 0x8D, 0x92, 0xFF});       // OPTIONS
    PutBytes(image, 0x102A, {0x82, 0x91, 0x84, 0x83, 0x88, 0x93, 0x92, 0xFF});       // CREDITS
    PutBytes(image, 0x0810, {0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A, 0x90});
    return image;
}

} // namespace varnis::testing
