/*
 * Builds a random image with a header and plants one text block and one pointer table in it for
 * each requested layout, together with the query and the result expected of it. The header and the
 * PRG bytes come first, then the padding of some banks, then the tables, so that nothing planted
 * is overwritten. One Generator runs through all the steps, which makes the order of the draws
 * part of the result: a draw added early changes everything after it. One Occupancy is likewise
 * shared by all the tables and keeps text and tables apart.
 */
#include "testroms/LabelledRom.h"

#include "testroms/Generator.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <stdexcept>
#include <utility>

namespace varnis::testroms {

namespace {

using detail::Extent;
using detail::Generator;
using detail::Mask;
using detail::Occupancy;

using detail::InesHeaderSize;
using detail::PrgStart;
using detail::PrgUnit;
using detail::SmallBank;

// The largest distance between the byte columns of a split table. With stride 1 it admits up to
// 256 entries, since the columns may not overlap.
constexpr std::size_t MaxSplitDistance = 256;
// Tries at a free place before the tables are taken not to fit.
constexpr int PlacementTries = 10000;

// Words of capital letters and spaces, ended by a zero byte, 2 to 40 bytes.
std::vector<std::uint8_t> RandomString(Generator& generator) {
    std::vector<std::uint8_t> text(generator.Between(1, 39));
    for (auto& byte : text)
        byte = generator.Below(6) == 0 ? ' ' : static_cast<std::uint8_t>('A' + generator.Below(26));
    // The characters drawn are spaces and capital letters, so this is the only zero in the string.
    text.push_back(0x00);
    return text;
}

// The value a self-relative entry at entryPosition holding raw compares by.
std::int64_t SelfValue(const Layout& layout, std::uint64_t raw, std::size_t entryPosition) {
    const unsigned bits = static_cast<unsigned>(8 * layout.width);
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    // Flipping the sign bit and subtracting it again sign-extends raw. With 2 bytes, 0xFFF1
    // becomes 0x7FF1 - 0x8000 = -15, so an entry at 0x3000 compares by 0x2FF1.
    return static_cast<std::int64_t>(raw ^ sign) - static_cast<std::int64_t>(sign) +
           static_cast<std::int64_t>(entryPosition);
}

// Places the strings first, since the table's place and base depend on where they lie, then writes
// the entries and labels each one the query names. The layout is a copy, so setting its headerSize
// leaves the recipe's as it was.
PlantedTable Plant(Generator& generator, LabelledRom& rom, Occupancy& occupancy, Layout layout,
                   const QueryRecipe& recipe) {
    const std::size_t prgStart = rom.prg.start;
    const std::size_t prgEnd = prgStart + rom.prg.size;
    layout.headerSize = prgStart;
    // At least two entries must stay known. Guessed offsets must also be outnumbered by true ones:
    // 3 entries with 1 guess leave 2 against 1 and pass, while 4 with 2 guesses throw.
    if (recipe.entries < 2 || recipe.special + 2 > recipe.entries ||
        recipe.entries - recipe.special - recipe.unknown < 2 ||
        (recipe.guessSpecials && recipe.entries - recipe.unknown <= 2 * recipe.special))
        throw std::invalid_argument("a query of too few known entries");

    // Up to three entries before the query's and up to seven after it, so the query can begin
    // inside the table.
    const std::size_t before = generator.Below(4);
    const std::size_t entries = before + recipe.entries + generator.Below(8);
    // Specials never come first in the query: a user starts at a string.
    const std::vector<std::size_t> specials = generator.Pick(recipe.special, 1, recipe.entries);
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < recipe.entries; ++i)
        if (std::find(specials.begin(), specials.end(), i) == specials.end())
            others.push_back(i);
    // Unknown entries are taken from those that are not special, so no entry is both.
    std::shuffle(others.begin(), others.end(), generator.random());
    std::vector<std::size_t> unknowns(others.begin(),
                                      others.begin() + static_cast<std::ptrdiff_t>(recipe.unknown));
    std::sort(unknowns.begin(), unknowns.end());
    // Takes an index into the whole table, while specials holds indices into the query: with
    // before = 2, special 1 is table entry 3.
    const auto isSpecial = [&](std::size_t entry) {
        return entry >= before && entry < before + recipe.entries &&
               std::find(specials.begin(), specials.end(), entry - before) != specials.end();
    };

    // The strings, one after another in one 8 KB bank.
    std::vector<std::vector<std::uint8_t>> strings;
    std::size_t textSize = 0;
    for (std::size_t e = 0; e < entries; ++e) {
        // A special entry gets no bytes, so its target below equals the start of the string that
        // follows.
        strings.push_back(isSpecial(e) ? std::vector<std::uint8_t>{} : RandomString(generator));
        textSize += strings.back().size();
    }
    const std::size_t smallBanks = rom.prg.size / SmallBank;
    std::size_t textBank = 0;
    std::size_t textStart = 0;
    for (int tries = 0;; ++tries) {
        if (tries == PlacementTries)
            throw std::invalid_argument("no room for a text block");
        textBank = generator.Below(smallBanks);
        // The offset stays below SmallBank - textSize, which keeps the whole block inside one 8 KB
        // bank; a single CPU window can then reach every string.
        textStart = prgStart + textBank * SmallBank + generator.Below(SmallBank - textSize);
        if (occupancy.Free(textStart, textStart + textSize))
            break;
    }
    // Taken before the table is placed, so that the table cannot land on its own strings.
    occupancy.Take(textStart, textStart + textSize);
    std::vector<std::int64_t> targets;
    std::size_t at = textStart;
    for (const auto& text : strings) {
        std::copy(text.begin(), text.end(), rom.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        targets.push_back(static_cast<std::int64_t>(at));
        at += text.size();
    }

    std::size_t splitDistance = 0;
    if (layout.split) {
        // The first column spans this many bytes, so a smaller distance would interleave the
        // columns: 10 entries of stride 1 need at least 10.
        const std::size_t nearest = (entries - 1) * layout.stride + 1;
        if (nearest > MaxSplitDistance)
            throw std::invalid_argument("a split table too long");
        splitDistance = generator.Between(nearest, MaxSplitDistance);
    }
    const std::size_t extent = Extent(layout, entries, splitDistance);
    const std::size_t tableStart =
        detail::PlaceTable(generator, occupancy, layout, prgStart, prgEnd, textStart, extent, 0);
    occupancy.Take(tableStart, tableStart + extent);

    // For example, with PRG at 16, text bank 1 and window $8000 the base is 0x8000 - 0x2010 =
    // 0x5FF0, and a string at 0x2110 gets the pointer 0x8100.
    const std::int64_t base = detail::ChooseBase(generator, layout, prgStart, textBank, textStart);

    PlantedTable table;
    table.layout = layout;
    table.tableStart = static_cast<std::uint32_t>(tableStart);
    table.position = static_cast<std::uint32_t>(tableStart + before * layout.stride);
    table.splitDistance = static_cast<std::uint32_t>(splitDistance);
    table.base = base;
    table.query.tolerance = recipe.guessSpecials ? recipe.special : 0;
    for (std::size_t e = 0; e < entries; ++e) {
        const std::size_t entryPosition = tableStart + e * layout.stride;
        // The inverse of comparedOf: a self-relative entry stores the distance from its own
        // position, and the mask turns a negative one into two's complement of the entry's width.
        const auto rawFor = [&](std::int64_t compared) {
            const std::int64_t value = layout.origin == Origin::Self
                                           ? compared - static_cast<std::int64_t>(entryPosition)
                                           : compared;
            return static_cast<std::uint64_t>(value) & Mask(layout);
        };
        const auto comparedOf = [&](std::uint64_t raw) {
            return layout.origin == Origin::Self ? SelfValue(layout, raw, entryPosition)
                                                 : static_cast<std::int64_t>(raw);
        };
        const bool inQuery = e >= before && e < before + recipe.entries;
        // Wraps for entries before the query, but is used only for those in it.
        const std::size_t i = e - before;
        if (!isSpecial(e)) {
            PutEntry(rom.bytes, layout, tableStart, splitDistance, e, rawFor(targets[e] + base));
            if (!inQuery)
                continue;
            table.targets.emplace_back(targets[e]);
            if (std::find(unknowns.begin(), unknowns.end(), i) != unknowns.end()) {
                table.query.addresses.emplace_back();
                table.unknown.push_back(static_cast<std::uint32_t>(i));
            } else {
                table.query.addresses.emplace_back(targets[e]);
            }
            continue;
        }
        // A special entry; a user who guesses gives an offset a few bytes
        // into the next string, which begins where the strings before end.
        const std::int64_t guess = targets[e] + static_cast<std::int64_t>(generator.Between(1, 3));
        std::uint64_t raw = generator.Below(2) == 0 ? 0x0000 : 0xFF00;
        // If the value happened to fit the guess at this base, the entry would not differ as its
        // label says, so the other of the two values is taken.
        if (comparedOf(raw) - guess == base)
            raw ^= 0xFF00;
        PutEntry(rom.bytes, layout, tableStart, splitDistance, e, raw);
        table.targets.emplace_back();
        if (recipe.guessSpecials) {
            table.query.addresses.emplace_back(guess);
            table.mismatched.push_back(static_cast<std::uint32_t>(i));
        } else {
            table.query.addresses.emplace_back();
            table.unknown.push_back(static_cast<std::uint32_t>(i));
        }
    }
    return table;
}

} // namespace

std::string_view HeaderName(HeaderKind kind) {
    switch (kind) {
    case HeaderKind::Ines:
        return "iNES";
    case HeaderKind::Nes2:
        return "NES 2.0";
    case HeaderKind::Trainer:
        return "iNES with trainer";
    case HeaderKind::None:
        return "none";
    }
    return "";
}

std::vector<std::uint8_t> RandomImage(std::mt19937& random, std::size_t prgBanks,
                                      HeaderKind header) {
    const std::size_t start = PrgStart(header);
    std::vector<std::uint8_t> image(start + prgBanks * PrgUnit);
    for (auto& byte : image)
        byte = static_cast<std::uint8_t>(random());
    if (header == HeaderKind::None)
        return image;
    // The header overwrites bytes already drawn; a trainer after it keeps its random ones.
    std::fill(image.begin(), image.begin() + InesHeaderSize, 0);
    image[0] = 'N';
    image[1] = 'E';
    image[2] = 'S';
    image[3] = 0x1A;
    image[4] = static_cast<std::uint8_t>(prgBanks);
    if (header == HeaderKind::Trainer)
        image[6] = 0x04;
    if (header == HeaderKind::Nes2) {
        image[7] = 0x08;
        image[9] = static_cast<std::uint8_t>(prgBanks >> 8);
        // The exponent form, 2^E * (2M + 1) bytes, where the size has it.
        const std::size_t size = prgBanks * PrgUnit;
        const int exponent = std::countr_zero(size);
        const std::size_t odd = size >> exponent;
        // M has two bits, so the odd factor can be at most 7. Three banks are 49152 = 2^14 * 3
        // bytes, giving E = 14, M = 1 and byte 4 = 0x39; 11 banks keep the plain count.
        if (odd <= 7 && exponent < 64) {
            image[4] = static_cast<std::uint8_t>(exponent << 2 | static_cast<int>(odd / 2));
            image[9] = 0x0F;
        }
    }
    return image;
}

// Weight 0 is the low byte. Entry 3 of a table at 100 with value 0x8123, big-endian with stride 2,
// puts 0x81 at 106 and 0x23 at 107; split little-endian with stride 1 and distance 16, it puts
// 0x23 at 103 and 0x81 at 119. Bits above the width are dropped.
void PutEntry(std::span<std::uint8_t> image, const Layout& layout, std::size_t position,
              std::size_t splitDistance, std::size_t entry, std::uint64_t value) {
    for (std::size_t weight = 0; weight < layout.width; ++weight) {
        const std::size_t stored = layout.bigEndian ? layout.width - 1 - weight : weight;
        const std::size_t at =
            position + entry * layout.stride + stored * (layout.split ? splitDistance : 1);
        image[at] = static_cast<std::uint8_t>(value >> (8 * weight));
    }
}

LabelledRom MakeLabelledRom(std::uint32_t seed, const RomRecipe& recipe) {
    Generator generator(seed);
    LabelledRom rom;
    rom.bytes = RandomImage(generator.random(), recipe.prgBanks, recipe.header);
    rom.prg = {PrgStart(recipe.header), recipe.prgBanks * PrgUnit};
    // Padding at the end of some banks, before anything is planted over it.
    for (std::size_t bank = 0; bank < recipe.prgBanks; ++bank) {
        if (generator.Below(2) != 0)
            continue;
        const std::size_t end = rom.prg.start + (bank + 1) * PrgUnit;
        const std::size_t run = generator.Between(16, 2048);
        std::fill(rom.bytes.begin() + static_cast<std::ptrdiff_t>(end - run),
                  rom.bytes.begin() + static_cast<std::ptrdiff_t>(end), 0xFF);
    }
    // Lives across all the layouts, so each table and text block also avoids those planted
    // earlier.
    Occupancy occupancy;
    for (const Layout& layout : recipe.layouts)
        rom.tables.push_back(Plant(generator, rom, occupancy, layout, recipe.query));
    return rom;
}

} // namespace varnis::testroms
