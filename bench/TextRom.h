#pragma once

// A labelled ROM generator for the text options: images whose strings are in
// an encoding of their own, with the table file that describes it, end
// tokens, the true pointer table and decoys meant to rank near it. The image
// and its pointers are made by the layout generator's steps.

#include "search/HexText.h"
#include "search/RomImage.h"
#include "testroms/LabelledRom.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace varnis::bench {

struct TextRom {
    RomImage image;
    std::string tableText;          // the table file's content
    std::vector<std::string> known; // the texts a user knows, in table order
    std::uint32_t trueEntry = 0;    // file offset of the first known text's pointer
};

inline constexpr std::array<const char*, 24> Words = {
    "THE",  "SWORD", "OF",   "KING", "HERO",   "CAVE",   "GOLD",  "YOU",
    "GOT",  "A",     "KEY",  "DOOR", "IS",     "OPEN",   "SHOP",  "BUY",
    "SELL", "NEW",   "GAME", "SAVE", "DRAGON", "CASTLE", "MAGIC", "ITEM"};

// A 16 KB bank of random bytes holds a text block of 8 to 40 strings, each
// one to five words ended by the end token, and their table (in the same
// bank four times in five). Decoys: a table read with an offset of one to
// three bytes (pointers into the middle of the same strings), runs of random
// pointers with the known strings' spacing, and lone pointers to the first
// known string's set-off values.
[[nodiscard]] inline TextRom MakeTextRom(std::uint8_t prgBanks, std::uint32_t seed,
                                         std::size_t knownCount) {
    std::mt19937 random(seed);
    const auto below = [&random](std::uint32_t n) {
        return static_cast<std::uint32_t>(random() % n);
    };
    TextRom rom;
    rom.image = testroms::RandomImage(random, prgBanks, testroms::HeaderKind::Ines);

    // The encoding: 28 distinct byte values for the letters, the space and
    // the end token, at random.
    std::array<std::uint8_t, 256> values{};
    std::iota(values.begin(), values.end(), 0);
    std::shuffle(values.begin(), values.end(), random);
    std::array<std::uint8_t, 28> code{};
    std::copy_n(values.begin(), code.size(), code.begin());
    const std::uint8_t space = code[26];
    const std::uint8_t end = code[27];
    rom.tableText.append("/").append(Hex2(end)).append("=<END>\n");
    rom.tableText.append(Hex2(space)).append("= \n");
    for (int letter = 0; letter < 26; ++letter)
        rom.tableText.append(Hex2(code[letter]))
            .append("=")
            .append(1, static_cast<char>('A' + letter))
            .append("\n");
    const auto encode = [&](const std::string& text) {
        std::vector<std::uint8_t> bytes;
        for (const char c : text)
            bytes.push_back(c == ' ' ? space : code[c - 'A']);
        bytes.push_back(end);
        return bytes;
    };

    // CPU address of a file offset with its bank at $8000.
    const auto cpu = [](std::uint32_t offset) {
        return static_cast<std::uint16_t>(0x8000 + (offset - HeaderSize) % PrgBankSize);
    };
    const auto putWord = [&rom](std::uint32_t at, std::uint16_t word) {
        testroms::PutEntry(rom.image, Layout{}, at, 0, 0, word);
    };

    const std::uint32_t bank = below(prgBanks);
    const auto bankStart = static_cast<std::uint32_t>(HeaderSize + bank * PrgBankSize);
    const std::size_t count = 8 + below(33);
    std::uint32_t at = bankStart + 0x1000 + below(0x800);
    std::vector<std::uint32_t> targets;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text = Words[below(Words.size())];
        for (std::uint32_t words = below(5); words > 0; --words)
            text += std::string(" ") + Words[below(Words.size())];
        const auto bytes = encode(text);
        std::copy(bytes.begin(), bytes.end(), rom.image.begin() + at);
        targets.push_back(at);
        texts.push_back(text);
        at += static_cast<std::uint32_t>(bytes.size());
    }
    const bool sameBank = below(5) != 0 || prgBanks == 1;
    const std::uint32_t tableBank = sameBank ? bank : (bank + 1 + below(prgBanks - 1)) % prgBanks;
    const auto tableAt =
        static_cast<std::uint32_t>(HeaderSize + tableBank * PrgBankSize + 0x200 + 2 * below(0x300));
    for (std::size_t i = 0; i < count; ++i)
        putWord(static_cast<std::uint32_t>(tableAt + 2 * i), cpu(targets[i]));

    const std::size_t first = below(static_cast<std::uint32_t>(count - knownCount + 1));
    rom.known.assign(texts.begin() + first, texts.begin() + first + knownCount);
    rom.trueEntry = static_cast<std::uint32_t>(tableAt + 2 * first);

    // Decoys go in the bank's upper half, clear of the strings and table.
    const auto decoyAt = [&]() {
        return static_cast<std::uint32_t>(HeaderSize + below(prgBanks) * PrgBankSize + 0x2000 +
                                          2 * below(0x0C00));
    };
    const std::uint16_t shift = static_cast<std::uint16_t>(1 + below(3));
    std::uint32_t decoy = decoyAt();
    for (std::size_t i = 0; i < count; ++i)
        putWord(static_cast<std::uint32_t>(decoy + 2 * i), cpu(targets[i]) + shift);
    for (int run = 0; run < 3; ++run) {
        decoy = decoyAt();
        std::uint16_t word = static_cast<std::uint16_t>(0x8000 + below(0x8000));
        for (std::size_t i = first; i < first + knownCount; ++i) {
            putWord(static_cast<std::uint32_t>(decoy + 2 * (i - first)), word);
            if (i + 1 < first + knownCount)
                word = static_cast<std::uint16_t>(word + (targets[i + 1] - targets[i]));
        }
    }
    for (int lone = 0; lone < 3; ++lone)
        putWord(decoyAt(),
                static_cast<std::uint16_t>(cpu(targets[first]) + 0x2000 * (1 + below(3))));
    return rom;
}

} // namespace varnis::bench
