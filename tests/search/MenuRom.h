#pragma once

#include "search/layout/Layout.h"
#include "search/text/TextTable.h"

#include "RomFiles.h"

#include <cstdint>
#include <optional>
#include <span>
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

namespace varnis::testing {

// MenuRom's table stored another way, planted at 0x900, and the layout
// search's hit on its middle two strings (0x1019, 0x1022).
struct MenuLayout {
    const char* name;
    Layout layout;
    std::vector<std::uint8_t> table;
    std::uint32_t splitDistance = 0; // the hit to take among a split table's
};

[[nodiscard]] inline std::vector<MenuLayout> MenuLayouts() {
    return {
        {"24-bit",
         {3, false, 3, false, Origin::Cpu, 16},
         {0x00, 0x90, 0x02, 0x09, 0x90, 0x02, 0x12, 0x90, 0x02, 0x1A, 0x90, 0x02}},
        {"big-endian",
         {2, true, 2, false, Origin::Cpu, 16},
         {0x90, 0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A}},
        {"records",
         {2, false, 3, false, Origin::Cpu, 16},
         {0x00, 0x90, 0xAA, 0x09, 0x90, 0xBB, 0x12, 0x90, 0xCC, 0x1A, 0x90, 0xDD}},
        // Low bytes, then high bytes 4 later.
        {"split",
         {2, false, 1, true, Origin::Cpu, 16},
         {0x00, 0x09, 0x12, 0x1A, 0x90, 0x90, 0x90, 0x90},
         4},
        // Offsets less 0x1000.
        {"any base",
         {2, false, 2, false, Origin::Any, 16},
         {0x10, 0x00, 0x19, 0x00, 0x22, 0x00, 0x2A, 0x00}},
        // Each string's distance from its entry: 0x710, 0x717, 0x71E, 0x724.
        {"self-relative",
         {2, false, 2, false, Origin::Self, 16},
         {0x10, 0x07, 0x17, 0x07, 0x1E, 0x07, 0x24, 0x07}},
    };
}

[[nodiscard]] inline std::vector<std::uint8_t> MenuRomWith(const MenuLayout& planted) {
    auto image = MenuRom();
    std::copy(planted.table.begin(), planted.table.end(), image.begin() + 0x900);
    return image;
}

// The hit whose second entry leads to 0x1022, as the layout search gives it.
[[nodiscard]] inline std::optional<LayoutHit> MenuLayoutHit(const MenuLayout& planted,
                                                            std::span<const std::uint8_t> image) {
    LayoutHitList hits;
    SearchLayout(planted.layout, {{0x1019, 0x1022}, 0}, image, hits);
    const std::uint32_t second = 0x900 + static_cast<std::uint32_t>(planted.layout.stride);
    // The planted table, or the table of a run of alike ones that it is.
    for (const LayoutHit& hit : hits)
        for (const LayoutHit& table : AlikeHits(planted.layout, image, hit))
            if (table.position == second && table.splitDistance == planted.splitDistance)
                return table;
    return std::nullopt;
}

} // namespace varnis::testing
