/*
 * Builds a test image from a seed, with strings and pointer tables planted at places that are
 * recorded beside the bytes. The constructor of GameMaker fills the PRG banks with look-alike
 * content and picks the text encoding; Make then plants the tables over it. Placement goes through
 * one shared occupancy record, so planted pieces do not overwrite each other. Choices are drawn
 * from one shared generator, so adding, removing or moving a draw changes what comes after it for
 * the same seed.
 */
#include "testroms/GameRom.h"

#include "search/rom/HexText.h"
#include "testroms/Generator.h"
#include "testroms/TextRom.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <stdexcept>

namespace varnis::testroms {

namespace {

using detail::Extent;
using detail::Generator;
using detail::Mask;
using detail::Occupancy;
using detail::PrgStart;
using detail::PrgUnit;
using detail::SmallBank;

// Takes the five properties in which the planted layouts differ. The header size is set again from
// the image when a table is planted.
constexpr Layout Planted(std::size_t width, bool bigEndian, std::size_t stride, bool split,
                         Origin origin) {
    return Layout{width, bigEndian, stride, split, origin, 16};
}

// The first layout has a fixed role: the table of tables and the three tables it leads to use it,
// and PlantTableOfTables counts on its two-byte entries. The others are picked at random, so their
// order only decides what a seed gives.
constexpr std::array<Layout, 17> TheLayouts = {
    Planted(2, false, 2, false, Origin::Cpu), Planted(2, true, 2, false, Origin::Cpu),
    Planted(2, false, 3, false, Origin::Cpu), Planted(2, false, 4, false, Origin::Cpu),
    Planted(3, false, 3, false, Origin::Cpu), Planted(3, true, 3, false, Origin::Cpu),
    Planted(4, false, 4, false, Origin::Cpu), Planted(2, false, 1, true, Origin::Cpu),
    Planted(2, true, 1, true, Origin::Cpu),   Planted(2, false, 2, false, Origin::Self),
    Planted(2, true, 2, false, Origin::Self), Planted(2, false, 2, false, Origin::Any),
    Planted(2, false, 4, false, Origin::Any), Planted(2, false, 1, true, Origin::Self),
    Planted(2, true, 1, true, Origin::Self),  Planted(2, false, 1, true, Origin::Any),
    Planted(2, true, 1, true, Origin::Any),
};

// Bounds the random search in Place, so a full image ends in an exception and not in an endless
// loop.
constexpr int PlacementTries = 10000;

// 6502 instructions as a program's bytes hold them: loads and stores of RAM
// and the PPU's registers, calls and jumps into PRG ROM, branches, returns.
void FillCode(Generator& generator, std::span<std::uint8_t> bank) {
    // The three lists differ in how many bytes follow the first one: none, one or two.
    static constexpr std::array<std::uint8_t, 6> implied = {0x60, 0xE8, 0xC8, 0xCA, 0x18, 0x38};
    static constexpr std::array<std::uint8_t, 6> immediate = {0xA9, 0xA2, 0xA0, 0xC9, 0x85, 0xD0};
    static constexpr std::array<std::uint8_t, 6> absolute = {0xAD, 0x8D, 0x20, 0x4C, 0xBD, 0x9D};
    // Each pass writes at least one byte and nothing past the bank. A kind that does not fit falls
    // through: with one byte left, kind 1 fails both size checks and ends in the single-byte
    // filler.
    for (std::size_t at = 0; at < bank.size();) {
        const std::size_t kind = generator.Below(3);
        if (kind == 0) {
            bank[at++] = implied[generator.Below(implied.size())];
        } else if (kind == 1 && at + 2 <= bank.size()) {
            bank[at++] = immediate[generator.Below(immediate.size())];
            bank[at++] = static_cast<std::uint8_t>(generator.Below(256));
        } else if (at + 3 <= bank.size()) {
            bank[at++] = absolute[generator.Below(absolute.size())];
            const std::size_t where = generator.Below(10);
            // Out of ten draws, five give an address below 0x800, one gives 0x2000 to 0x2007 and
            // four give 0x8000 to 0xFFFF. The last group looks just like the CPU addresses that
            // real tables hold.
            const std::size_t address = where < 5   ? generator.Below(0x800)
                                        : where < 6 ? 0x2000 + generator.Below(8)
                                                    : 0x8000 + generator.Below(0x8000);
            // Low byte first, as the 6502 stores addresses: 0x8123 becomes 23 81.
            bank[at++] = static_cast<std::uint8_t>(address);
            bank[at++] = static_cast<std::uint8_t>(address >> 8);
        } else {
            bank[at++] = 0xEA;
        }
    }
}

// Tiles of two bit planes, eight rows each, drawn from a few shapes, some
// tiles blank.
void FillTiles(Generator& generator, std::span<std::uint8_t> bank) {
    static constexpr std::array<std::uint8_t, 10> rows = {0x00, 0xFF, 0x3C, 0x7E, 0x18,
                                                          0x66, 0xC3, 0x81, 0x24, 0x00};
    // Only whole tiles of 16 bytes are written; an 8 KB bank holds exactly 512 of them.
    for (std::size_t tile = 0; tile + 16 <= bank.size(); tile += 16) {
        // About one tile in three is blank, which leaves runs of zeros between the shapes.
        const bool blank = generator.Below(3) == 0;
        for (std::size_t row = 0; row < 16; ++row)
            bank[tile + row] = blank ? 0 : rows[generator.Below(rows.size())];
    }
}

// A bank of code whose end is padded with 0xFF or 0x00, as assemblers leave it.
void FillPadded(Generator& generator, std::span<std::uint8_t> bank) {
    FillCode(generator, bank);
    // The padding overwrites code already written, so it may cut an instruction short. With at
    // most 6144 of 8192 bytes padded, at least 2 KB of code stay; a bank smaller than the run
    // would be overrun.
    const std::size_t run = generator.Between(512, 6144);
    std::fill(bank.end() - static_cast<std::ptrdiff_t>(run), bank.end(),
              generator.Below(2) == 0 ? 0xFF : 0x00);
}

// Good for one image: the constructor prepares it, and Make moves it out.
class GameMaker final {
public:
    GameMaker(std::uint32_t seed, std::size_t prgBanks, bool ascii) : generator_(seed) {
        rom_.ascii = ascii;
        // Random bytes cover the PRG data first, and the banks that no filler below touches keep
        // them.
        rom_.bytes = RandomImage(generator_.random(), prgBanks, HeaderKind::Ines);
        rom_.prg = {PrgStart(HeaderKind::Ines), prgBanks * PrgUnit};
        for (std::size_t bank = 0; bank < rom_.prg.size / SmallBank; ++bank) {
            const auto bytes =
                std::span(rom_.bytes).subspan(rom_.prg.start + bank * SmallBank, SmallBank);
            // Of twenty draws, seven give code, four tiles, three padded code, and the other six
            // leave the bank random.
            const std::size_t kind = generator_.Below(20);
            if (kind < 7)
                FillCode(generator_, bytes);
            else if (kind < 11)
                FillTiles(generator_, bytes);
            else if (kind < 14)
                FillPadded(generator_, bytes);
            // else random bytes
        }
        // Must run before any string is planted, since RandomString reads the codes chosen here.
        MakeEncoding();
    }

    GameRom Make(std::size_t tables) {
        // A table of tables leads to three tables of one 8 KB bank.
        const bool ofTables = tables >= 4;
        const std::size_t groupBank = generator_.Below(rom_.prg.size / SmallBank);
        // The table of tables counts towards the number asked for: 5 gives four string tables and
        // one that leads to the first three of them, while 3 gives three string tables and nothing
        // above them.
        for (std::size_t t = 0; t + (ofTables ? 1 : 0) < tables; ++t) {
            const bool grouped = ofTables && t < 3;
            const Layout layout =
                grouped ? TheLayouts[0] : TheLayouts[generator_.Below(TheLayouts.size())];
            rom_.tables.push_back(PlantStrings(layout, grouped ? groupBank : Anywhere));
        }
        // Comes last because it needs the final positions of the first three tables.
        if (ofTables)
            rom_.tables.push_back(PlantTableOfTables(groupBank));
        return std::move(rom_);
    }

private:
    void MakeEncoding() {
        // An ASCII image needs no table, so tableText and the codes keep their initial values.
        if (rom_.ascii)
            return;
        std::array<std::uint8_t, 256> values{};
        std::iota(values.begin(), values.end(), 0);
        // Shuffling all 256 values and taking the first 28 gives codes that are random yet
        // distinct, so no key appears twice in tableText.
        std::shuffle(values.begin(), values.end(), generator_.random());
        std::copy_n(values.begin(), code_.size(), code_.begin());
        // Written in the form ParseTextTable reads: a code of 0xFF for the end gives "/FF=<END>".
        rom_.tableText.append("/").append(Hex2(code_[27])).append("=<END>\n");
        rom_.tableText.append(Hex2(code_[26])).append("= \n");
        for (int letter = 0; letter < 26; ++letter)
            rom_.tableText.append(Hex2(code_[letter]))
                .append("=")
                .append(1, static_cast<char>('A' + letter))
                .append("\n");
    }

    // Joins one to five words with single spaces. Without ASCII, the words may hold only 'A' to
    // 'Z', because each letter is used as an index into code_.
    std::vector<std::uint8_t> RandomString() {
        std::string text = Words[generator_.Below(Words.size())];
        for (std::size_t words = generator_.Below(5); words > 0; --words)
            text.append(" ").append(Words[generator_.Below(Words.size())]);
        std::vector<std::uint8_t> bytes;
        for (const char c : text)
            bytes.push_back(rom_.ascii ? static_cast<std::uint8_t>(c)
                            : c == ' ' ? code_[26]
                                       : code_[static_cast<std::size_t>(c - 'A')]);
        // The end token is part of the string's bytes, so strings laid back to back stay separate.
        bytes.push_back(rom_.ascii ? 0x00 : code_[27]);
        return bytes;
    }

    // A free place of `size` bytes in the 8 KB bank, or anywhere in the PRG
    // data (within 16 KB of near, when given), clear of everything by a few
    // bytes.
    static constexpr std::size_t Anywhere = SIZE_MAX;
    // Returns a file offset and marks it as taken. The size must leave room for both margins in
    // the range, since the bounds are computed unsigned.
    std::size_t Place(std::size_t size, std::size_t bank, std::size_t near = Anywhere) {
        constexpr std::size_t margin = 4;
        std::size_t low = rom_.prg.start + margin;
        std::size_t high = rom_.prg.start + rom_.prg.size - size - margin;
        if (bank != Anywhere) {
            low = rom_.prg.start + bank * SmallBank + margin;
            // The latest start that keeps the margin inside the bank: for 100 bytes the starts run
            // from 4 to 8088 within the 8192.
            high = low + SmallBank - size - 2 * margin;
        }
        if (near != Anywhere) {
            // Narrows the range to 16 KB on either side of near; the comparison keeps the
            // subtraction from wrapping below zero.
            low = std::max(low, near > PrgUnit ? near - PrgUnit : 0);
            high = std::min(high, near + PrgUnit);
        }
        for (int tries = 0; tries < PlacementTries; ++tries) {
            const std::size_t at = generator_.Between(low, high);
            // The margin must be free, but only the bytes themselves are taken, so neighbours lie
            // at least 4 bytes apart and can share the gap.
            if (occupancy_.Free(at - margin, at + size + margin)) {
                occupancy_.Take(at, at + size);
                return at;
            }
        }
        throw std::invalid_argument("no room in the image");
    }

    // Works in a fixed order: the strings, which entry leads to which, the table's place, the
    // base, and last the entries. The later steps need the earlier ones, because an entry's value
    // depends on its target, on the base and, for Origin::Self, on its own place.
    GameTable PlantStrings(const Layout& layoutIn, std::size_t tableBank) {
        GameTable table;
        table.layout = layoutIn;
        table.layout.headerSize = rom_.prg.start;
        // Refers to the copy in table, so the helpers below see the header size just set.
        const Layout& layout = table.layout;
        // An any-base table's first entries lead to strings that follow
        // one another, as a block's offsets do; a split one has four
        // entries at least, the fewest the scan looks for.
        const bool any = layout.origin == Origin::Any;
        const std::size_t fewest = any && layout.split ? 4 : 3;
        // One time in four this is a smallest table, of 3 entries or 4 for a split one with any
        // base; otherwise at least 4, and up to 24 when split or 40 when not.
        const std::size_t entries = std::max(
            fewest, generator_.Below(4) == 0 ? 3 : generator_.Between(4, layout.split ? 24 : 40));
        table.entries = entries;
        // Sharing needs two CPU-address tables planted in a row, and a table with a fixed bank
        // does not take part. The random draw stands last, so it is made only when the other
        // conditions hold.
        const bool reuse = !any && !rom_.tables.empty() && !rom_.tables.back().ofTables &&
                           rom_.tables.back().layout.origin == Origin::Cpu &&
                           layout.origin == Origin::Cpu && tableBank == Anywhere &&
                           generator_.Below(4) == 0;

        std::vector<std::uint32_t> strings;
        std::size_t textBank = 0;
        std::size_t textStart = 0;
        if (reuse) {
            // The previous table's strings, shared by both tables.
            const GameTable& previous = rom_.tables.back();
            strings = previous.targets;
            // One target is enough to find the bank, since a CPU table's strings were placed
            // together inside a single one.
            textBank = (strings.front() - rom_.prg.start) / SmallBank;
            textStart = *std::min_element(strings.begin(), strings.end());
            table.shared = true;
        } else {
            // Sometimes a quarter of the entries repeat a string: 20 entries then get 15 strings,
            // and the loop further down adds 5 repeats.
            const std::size_t distinct =
                any || entries < 5 || generator_.Below(3) != 0 ? entries : entries - entries / 4;
            std::vector<std::vector<std::uint8_t>> texts;
            std::size_t size = 0;
            for (std::size_t i = 0; i < distinct; ++i) {
                texts.push_back(RandomString());
                size += texts.back().size();
            }
            textBank = generator_.Below(rom_.prg.size / SmallBank);
            // The strings get one place as a single block, so they follow one another without gaps
            // in one bank.
            textStart = Place(size, textBank);
            std::size_t at = textStart;
            for (const auto& text : texts) {
                std::copy(text.begin(), text.end(),
                          rom_.bytes.begin() + static_cast<std::ptrdiff_t>(at));
                strings.push_back(static_cast<std::uint32_t>(at));
                at += text.size();
            }
        }
        // Which string each entry leads to: each string, and some again.
        std::vector<std::uint32_t> targets = strings;
        while (targets.size() < entries) {
            targets.push_back(strings[generator_.Below(strings.size())]);
            table.shared = true;
        }
        // Puts the repeats next to their originals, so the targets rise or stay equal from entry
        // to entry.
        if (!reuse)
            std::sort(targets.begin(), targets.end());
        // Any-base tables are left in order, as their first entries must lead to strings that
        // follow one another. Reused targets are shuffled each time, so the two tables differ in
        // more than their place.
        if (reuse || (!any && generator_.Below(3) == 0)) {
            std::shuffle(targets.begin(), targets.end(), generator_.random());
            table.outOfOrder = true;
        }
        // Matters when the previous table had more targets than this one needs. Cutting after the
        // shuffle keeps a random choice of them, not the first few.
        targets.resize(entries);
        table.targets = targets;

        // The second part starts after the last entry of the first: 24 entries with stride 1 need
        // a distance of at least 24, so the parts do not overlap.
        if (layout.split)
            table.splitDistance = static_cast<std::uint32_t>(
                generator_.Between((entries - 1) * layout.stride + 1, 256));
        const std::size_t extent = Extent(layout, entries, table.splitDistance);
        // A CPU table shares its strings' bank about two times in three. The draw is skipped for
        // the other origins: any-base tables stay in the text's bank, and self-relative ones only
        // stay near it.
        const bool sameBank = layout.origin != Origin::Cpu || generator_.Below(3) != 0;
        const std::size_t bank = tableBank != Anywhere                       ? tableBank
                                 : sameBank && layout.origin != Origin::Self ? textBank
                                                                             : Anywhere;
        // A self-relative table is kept within 16 KB of its strings, so that the distances fit a
        // signed 16-bit entry.
        table.position = static_cast<std::uint32_t>(
            Place(extent, bank, layout.origin == Origin::Self ? textStart : Anywhere));
        // Computed from the place actually found, since a table free to lie anywhere may still
        // land in the text's bank.
        table.otherBank = (table.position - rom_.prg.start) / SmallBank != textBank;

        std::int64_t base = 0;
        if (layout.origin == Origin::Cpu) {
            // One of the four 8 KB windows at 0x8000, 0xA000, 0xC000 and 0xE000. The base maps the
            // bank's start to it: with 0xA000, a string 0x10 bytes into the bank gets 0xA010.
            const std::int64_t window = 0x8000 + 0x2000 * std::int64_t(generator_.Below(4));
            base = window - static_cast<std::int64_t>(rom_.prg.start + textBank * SmallBank);
            // Wider entries carry the bank's number above the 16-bit address: bank 5 and 0xA010
            // give 0x05A010.
            if (layout.width >= 3)
                base += static_cast<std::int64_t>(textBank) << 16;
        } else if (layout.origin == Origin::Any) {
            // Makes the lowest string's value equal to the number drawn, 0 to 0xFFF; the others
            // follow at their distances from it.
            base = static_cast<std::int64_t>(generator_.Below(0x1000)) -
                   static_cast<std::int64_t>(textStart);
        } else {
            // A self-relative value counts from the entry's own address plus 0 to 2 bytes.
            base = static_cast<std::int64_t>(generator_.Below(3));
        }
        table.base = base;
        for (std::size_t e = 0; e < entries; ++e) {
            const std::size_t entryAt = table.position + e * layout.stride;
            std::int64_t value = std::int64_t{targets[e]} + base;
            if (layout.origin == Origin::Self)
                value -= static_cast<std::int64_t>(entryAt);
            // A string that lies before its entry gives a negative distance. The cast and the mask
            // keep its low bits in two's complement, so -16 is stored as 0xFFF0 in two bytes.
            PutEntry(rom_.bytes, layout, table.position, table.splitDistance, e,
                     static_cast<std::uint64_t>(value) & Mask(layout));
        }
        return table;
    }

    // A table of 16-bit CPU addresses of the first three tables, which lie
    // in one 8 KB bank.
    GameTable PlantTableOfTables(std::size_t groupBank) {
        GameTable table;
        table.layout = TheLayouts[0];
        table.layout.headerSize = rom_.prg.start;
        table.ofTables = true;
        table.entries = 3;
        // Three entries of two bytes each; unlike the tables it leads to, this one may lie in any
        // bank.
        table.position = static_cast<std::uint32_t>(Place(6, Anywhere));
        const std::int64_t window = 0x8000 + 0x2000 * std::int64_t(generator_.Below(4));
        // One base serves all three entries only because Make planted those tables in groupBank.
        table.base = window - static_cast<std::int64_t>(rom_.prg.start + groupBank * SmallBank);
        for (std::size_t e = 0; e < 3; ++e) {
            const std::uint32_t target = rom_.tables[e].position;
            table.targets.push_back(target);
            PutEntry(rom_.bytes, table.layout, table.position, 0, e,
                     static_cast<std::uint64_t>(std::int64_t{target} + table.base) & 0xFFFF);
        }
        return table;
    }

    Generator generator_;
    GameRom rom_;
    Occupancy occupancy_;
    // Slots 0 to 25 hold the codes of 'A' to 'Z', 26 the space and 27 the end token.
    std::array<std::uint8_t, 28> code_{};
};

} // namespace

// The span points at an array with static storage, so it stays valid for the whole run.
std::span<const Layout> GameLayouts() {
    return TheLayouts;
}

// Throws std::invalid_argument when the tables asked for find no room in prgBanks units of 16 KB.
GameRom MakeGameRom(std::uint32_t seed, std::size_t prgBanks, std::size_t tables, bool ascii) {
    return GameMaker(seed, prgBanks, ascii).Make(tables);
}

} // namespace varnis::testroms
