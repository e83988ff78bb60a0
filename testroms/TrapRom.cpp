/*
 * Builds a random ROM image with a text block and a pointer table to its strings, full of cases
 * that are easy to read wrongly, and reports where everything was put. TrapStrings makes the
 * strings from keys that TrapTableText spells out as a table file, so the two must agree.
 * MakeTrapRom writes the text first, then picks each entry's target, then places the table and
 * encodes the pointers, since each step needs positions settled before it. Every draw comes from
 * one seeded Generator, so adding or moving a draw changes the image a seed gives.
 */
#include "testroms/Generator.h"
#include "testroms/LabelledRom.h"

#include <stdexcept>

namespace varnis::testroms {

namespace {

using detail::Generator;
using detail::Occupancy;

constexpr std::uint8_t End = 0xFF;
constexpr std::uint8_t EndWithoutText = 0xFE;
constexpr std::uint8_t OtherEndWithoutText = 0xFD;
constexpr std::uint8_t BareLineBreak = 0xFC;
constexpr std::uint8_t LineBreak = 0xFB; // "<BR>"
constexpr std::uint8_t Space = 0xC0;
constexpr std::uint8_t Hash = 0xC1;
constexpr std::uint8_t Slash = 0xC2;
constexpr std::uint8_t SecondA = 0xC3; // "A", as 0x80 is
constexpr std::uint8_t Less = 0xC4;
constexpr std::uint8_t Dollar = 0xC5;
constexpr std::uint8_t Greater = 0xC6;
constexpr std::uint8_t FirstPair = 0xE0; // "TH", "HE", "E ", "IN"
constexpr std::uint8_t HeroFirst = 0xF0; // F0 01: "<HERO>"
constexpr std::uint8_t Unknown = 0xF5;   // no key of the table

constexpr std::uint8_t Letter(char c) {
    // Takes capitals only: 'N' gives 0x80 + 13 = 0x8D, the table's key for N.
    return static_cast<std::uint8_t>(0x80 + (c - 'A'));
}

// A few random keys of text.
void PutRandomText(Generator& generator, std::vector<std::uint8_t>& bytes, std::size_t keys) {
    // Counts keys, not bytes: <HERO> takes two bytes, so the text can be longer than keys.
    for (std::size_t k = 0; k < keys; ++k) {
        const std::size_t pick = generator.Below(100);
        if (pick < 70) {
            bytes.push_back(static_cast<std::uint8_t>(0x80 + generator.Below(26)));
        } else if (pick < 80) {
            bytes.push_back(Space);
        } else if (pick < 88) {
            bytes.push_back(static_cast<std::uint8_t>(FirstPair + generator.Below(4)));
        } else if (pick < 92) {
            bytes.push_back(static_cast<std::uint8_t>(0xA0 + generator.Below(10)));
        } else if (pick < 95) {
            bytes.push_back(LineBreak);
        } else if (pick < 97) {
            bytes.push_back(HeroFirst);
            bytes.push_back(0x01);
        } else if (pick < 99) {
            bytes.push_back(SecondA);
        } else {
            bytes.push_back(Unknown);
        }
    }
}

std::vector<std::uint8_t> RandomText(Generator& generator) {
    std::vector<std::uint8_t> bytes;
    PutRandomText(generator, bytes, generator.Between(1, 30));
    bytes.push_back(End);
    return bytes;
}

// The strings with a trap each, then ordinary ones up to count.
std::vector<std::vector<std::uint8_t>> TrapStrings(Generator& generator, std::size_t count) {
    std::vector<std::vector<std::uint8_t>> strings;
    // Takes start by value, as the random text and the end token are appended to it before it is
    // moved into the list.
    const auto add = [&](std::vector<std::uint8_t> start, std::size_t keys, std::uint8_t end) {
        PutRandomText(generator, start, keys);
        start.push_back(end);
        strings.push_back(std::move(start));
    };
    add({}, 0, End);                                                      // empty
    add({}, 300, End);                                                    // long
    add({Hash}, generator.Between(1, 10), End);                           // a command
    add({Slash, Slash}, generator.Between(1, 10), End);                   // a comment
    add({Letter('N'), BareLineBreak}, generator.Between(1, 10), End);     // a bare line break
    add({}, generator.Between(1, 10), EndWithoutText);                    // two end tokens
    add({}, generator.Between(1, 10), OtherEndWithoutText);               //   without text
    add({Letter('T'), Letter('H'), Letter('E'), Space, SecondA}, 3, End); // pairs spelled out
    add({Less, Letter('E'), Letter('N'), Letter('D'), Greater, Less, Dollar, 0xA4, 0xA1, Greater},
        2, End); // "<END>" and "<$41>" spelled in the table's characters
    // If count is below the number of trap strings, nothing is added and the list is longer than
    // count.
    while (strings.size() < count)
        strings.push_back(RandomText(generator));
    std::shuffle(strings.begin(), strings.end(), generator.random());
    return strings;
}

std::uint64_t Mask(const Layout& layout) {
    // The bits a pointer of this width can hold: width 2 gives 0xFFFF. The width must stay below
    // 8, as shifting a 64-bit value by 64 is undefined.
    return (std::uint64_t{1} << (8 * layout.width)) - 1;
}

} // namespace

// The keys the strings are written with. 80 and C3 both read as A, so text alone does not tell
// which byte stood there, and F5 is left out on purpose to match Unknown.
std::string_view TrapTableText() {
    return "/FF=<END>\n"
           "/FE\n"
           "/FD\n"
           "*FC\n"
           "*FB=<BR>\n"
           "80=A\n81=B\n82=C\n83=D\n84=E\n85=F\n86=G\n87=H\n88=I\n89=J\n8A=K\n8B=L\n8C=M\n"
           "8D=N\n8E=O\n8F=P\n90=Q\n91=R\n92=S\n93=T\n94=U\n95=V\n96=W\n97=X\n98=Y\n99=Z\n"
           "A0=0\nA1=1\nA2=2\nA3=3\nA4=4\nA5=5\nA6=6\nA7=7\nA8=8\nA9=9\n"
           "C0= \n"
           "C1=#\n"
           "C2=/\n"
           "C3=A\n"
           "C4=<\n"
           "C5=$\n"
           "C6=>\n"
           "E0=TH\n"
           "E1=HE\n"
           "E2=E \n"
           "E3=IN\n"
           "F001=<HERO>\n";
}

TrapRom MakeTrapRom(std::uint32_t seed, const Layout& wanted, HeaderKind header,
                    std::size_t prgBanks) {
    Generator generator(seed);
    TrapRom rom;
    rom.bytes = RandomImage(generator.random(), prgBanks, header);
    rom.prg = {detail::PrgStart(header), prgBanks * detail::PrgUnit};
    const std::size_t prgStart = rom.prg.start;
    const std::size_t prgEnd = prgStart + rom.prg.size;
    Layout layout = wanted;
    // Replaces whatever header size the caller gave, and must come before the layout is used to
    // place the table and choose the base.
    layout.headerSize = prgStart;

    // Three known entries in the middle; one entry shares another's string
    // and one leads into the middle of another's.
    constexpr std::size_t QueryEntries = 3;
    const std::size_t before = generator.Between(1, 4);
    const std::size_t entries = before + QueryEntries + generator.Between(10, 15);
    // Two fewer strings than entries, because the shared and the inner entry have none of their
    // own. With 2 entries before the query and 12 after it, 17 entries get 15 strings.
    const std::vector<std::vector<std::uint8_t>> strings = TrapStrings(generator, entries - 2);

    // The text block: the strings in order, with strings of no entry after
    // one of them (not the first, whose start only the next string marks).
    const std::size_t gapAfter = generator.Between(2, strings.size() - 1);
    std::vector<std::uint8_t> block;
    std::vector<std::size_t> startOf;
    for (std::size_t s = 0; s < strings.size(); ++s) {
        // Taken before the string is appended, so the gap strings move later starts along but get
        // no start of their own.
        startOf.push_back(block.size());
        block.insert(block.end(), strings[s].begin(), strings[s].end());
        if (s + 1 == gapAfter)
            for (std::size_t g = generator.Between(1, 2); g > 0; --g) {
                const auto gap = RandomText(generator);
                block.insert(block.end(), gap.begin(), gap.end());
            }
    }
    Occupancy occupancy;
    const std::size_t textBank = generator.Below(rom.prg.size / detail::SmallBank);
    // Keeps the whole block inside one small bank. The block must be shorter than the bank, or the
    // unsigned subtraction wraps.
    const std::size_t textStart =
        prgStart + textBank * detail::SmallBank + generator.Below(detail::SmallBank - block.size());
    std::copy(block.begin(), block.end(),
              rom.bytes.begin() + static_cast<std::ptrdiff_t>(textStart));
    occupancy.Take(textStart, textStart + block.size());
    for (std::size_t s = 0; s < strings.size(); ++s) {
        const auto begin = static_cast<std::uint32_t>(textStart + startOf[s]);
        // File offsets, header included; the second is one past the end token.
        rom.strings.emplace_back(begin, begin + static_cast<std::uint32_t>(strings[s].size()));
    }

    // Entries to strings in another order; the shared and the inner target
    // go to entries past the query.
    std::vector<std::int64_t> targets(entries);
    std::vector<std::size_t> order(strings.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), generator.random());
    // Two entries past the query, in either order.
    const std::size_t shared = generator.Between(before + QueryEntries, entries - 1);
    std::size_t inner = shared;
    while (inner == shared)
        inner = generator.Between(before + QueryEntries, entries - 1);
    // Uses up order exactly, so each string is the target of one of these entries.
    for (std::size_t e = 0, s = 0; e < entries; ++e)
        if (e != shared && e != inner)
            targets[e] = rom.strings[order[s++]].first;
    targets[shared] = rom.strings[order[generator.Below(order.size())]].first;
    // Redraws until a string fits. The 300-key string is long enough, so there is always one to
    // find. Stopping at length - 3 leaves at least three bytes, the end token among them.
    for (;;) {
        const auto& string = rom.strings[order[generator.Below(order.size())]];
        const std::size_t length = string.second - string.first;
        if (length < 4)
            continue;
        // Not between the two bytes of a two-byte key.
        const std::size_t into = generator.Between(1, length - 3);
        // 0xF0 occurs in these strings only as the first byte of <HERO>, so one look back is
        // enough.
        if (rom.bytes[string.first + into - 1] == HeroFirst)
            continue;
        targets[inner] = string.first + into;
        break;
    }

    // The table, with room for the entries either side of it.
    std::size_t splitDistance = 0;
    if (layout.split)
        splitDistance = (entries - 1) * layout.stride + 1; // the nearest: nothing fits between
    const std::size_t last = (entries - 1) * layout.stride;
    // Bytes from the first entry to the end of the last. For 17 two-byte entries, split with
    // stride 1 gives 16 + 17 + 1 = 34, and unsplit with stride 2 gives 32 + 2 = 34.
    const std::size_t extent =
        layout.split ? last + (layout.width - 1) * splitDistance + 1 : last + layout.width;
    const std::size_t tableStart = detail::PlaceTable(generator, occupancy, layout, prgStart,
                                                      prgEnd, textStart, extent, layout.stride);

    const std::int64_t base = detail::ChooseBase(generator, layout, prgStart, textBank, textStart);
    const auto rawAt = [&](std::int64_t entryPosition, std::int64_t target) {
        // Base is what is added to a file offset to get the pointer: 0x1010 with base 0x7FF0 is
        // stored as 0x9000. A self-relative pointer also subtracts its entry's position, and the
        // mask turns a negative result into two's complement: -0x800 in two bytes is 0xF800.
        const std::int64_t value =
            layout.origin == Origin::Self ? target + base - entryPosition : target + base;
        return static_cast<std::uint64_t>(value) & Mask(layout);
    };
    for (std::size_t e = 0; e < entries; ++e)
        PutEntry(rom.bytes, layout, tableStart, splitDistance, e,
                 rawAt(static_cast<std::int64_t>(tableStart + e * layout.stride), targets[e]));
    // The entries either side: a pointer below $8000, or one into the table.
    // A split table's own bytes bound it.
    if (!layout.split) {
        // Both positions lie outside extent, so they rely on the stride of room asked of
        // PlaceTable.
        for (const std::size_t at :
             {tableStart - layout.stride, tableStart + last + layout.stride}) {
            const std::uint64_t value =
                layout.origin == Origin::Cpu
                    ? generator.Below(0x8000)
                    : rawAt(static_cast<std::int64_t>(at), static_cast<std::int64_t>(tableStart));
            PutEntry(rom.bytes, layout, at, 0, 0, value);
        }
    }

    PlantedTable& table = rom.table;
    table.layout = layout;
    table.tableStart = static_cast<std::uint32_t>(tableStart);
    // The first query entry, not the table's start; before is at least 1, so the table also runs
    // on ahead of it.
    table.position = static_cast<std::uint32_t>(tableStart + before * layout.stride);
    table.splitDistance = static_cast<std::uint32_t>(splitDistance);
    table.base = base;
    for (std::size_t e = before; e < before + QueryEntries; ++e) {
        // Only the query's entries are listed, and each leads to the start of a string, since the
        // shared and inner entries come later. rom.entries counts the whole table.
        table.targets.emplace_back(targets[e]);
        table.query.addresses.emplace_back(targets[e]);
    }
    rom.entries = entries;
    return rom;
}

} // namespace varnis::testroms
