#pragma once

// A labelled ROM generator for the text options: images whose strings are in
// an encoding of their own, with the table file that describes it, end
// tokens, the true pointer table and decoys meant to rank near it. The image
// and its pointers are made by the layout generator's steps.

#include "search/rom/HexText.h"
#include "search/rom/RomImage.h"
#include "testroms/LabelledRom.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace varnis::testroms {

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

// How the strings are written beyond one byte a character.
enum class TextStyle {
    Plain,
    // Sixteen byte pairs of their own ("TH", "E ", ...), each taken or not
    // at random where it fits: a compressor that does not spell the greedy
    // way, longest first.
    Pairs,
    // A line break ("*XX=<BR>") between some words; the known texts hold
    // them as "\n", as a user types what the screen shows.
    LineBreaks,
    // A linked control code ("$XX=<pause>,1") with a random parameter in
    // some of the strings the user does not know.
    Linked,
};

inline constexpr std::array<const char*, 16> Pairs = {
    "TH", "HE", "IN", "ER", "AN", "RE", "ON", "EN", "E ", " T", "S ", " A", "OR", "AT", "ES", "D "};

// A known text as a user types it after --text: a line break as \n.
[[nodiscard]] inline std::string TypedText(const std::string& text) {
    std::string typed;
    for (const char c : text)
        typed += c == '\n' ? std::string("\\n") : std::string(1, c);
    return typed;
}

// A 16 KB bank of random bytes holds a text block of 8 to 40 strings, each
// one to five words ended by the end token, and their table (in the same
// bank four times in five). Decoys: a table read with an offset of one to
// three bytes (pointers into the middle of the same strings), runs of random
// pointers with the known strings' spacing, and lone pointers to the first
// known string's set-off values.
[[nodiscard]] inline TextRom MakeTextRom(std::uint8_t prgBanks, std::uint32_t seed,
                                         std::size_t knownCount,
                                         TextStyle style = TextStyle::Plain) {
    std::mt19937 random(seed);
    const auto below = [&random](std::uint32_t n) {
        return static_cast<std::uint32_t>(random() % n);
    };
    TextRom rom;
    rom.image = RandomImage(random, prgBanks, HeaderKind::Ines);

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
    // The style's own codes, after the characters'.
    std::array<std::uint8_t, Pairs.size()> pairCodes{};
    const std::uint8_t lineBreak = values[28];
    const std::uint8_t pause = values[29];
    if (style == TextStyle::Pairs) {
        for (std::size_t p = 0; p < Pairs.size(); ++p) {
            pairCodes[p] = values[30 + p];
            rom.tableText.append(Hex2(pairCodes[p])).append("=").append(Pairs[p]).append("\n");
        }
    } else if (style == TextStyle::LineBreaks) {
        rom.tableText.append("*").append(Hex2(lineBreak)).append("=<BR>\n");
    } else if (style == TextStyle::Linked) {
        rom.tableText.append("$").append(Hex2(pause)).append("=<pause>,1\n");
    }
    const auto encode = [&](const std::string& text) {
        std::vector<std::uint8_t> bytes;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (style == TextStyle::Pairs && i + 1 < text.size() && below(2) == 0) {
                const auto pair = std::find_if(Pairs.begin(), Pairs.end(), [&](const char* p) {
                    return p[0] == c && p[1] == text[i + 1];
                });
                if (pair != Pairs.end()) {
                    bytes.push_back(pairCodes[static_cast<std::size_t>(pair - Pairs.begin())]);
                    ++i;
                    continue;
                }
            }
            bytes.push_back(c == '\n' ? lineBreak : c == ' ' ? space : code[c - 'A']);
        }
        bytes.push_back(end);
        return bytes;
    };

    // CPU address of a file offset with its bank at $8000.
    const auto cpu = [](std::uint32_t offset) {
        return static_cast<std::uint16_t>(0x8000 + (offset - HeaderSize) % PrgBankSize);
    };
    const auto putWord = [&rom](std::uint32_t at, std::uint16_t word) {
        PutEntry(rom.image, Layout{}, at, 0, 0, word);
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
            text += std::string(style == TextStyle::LineBreaks && below(3) == 0 ? "\n" : " ") +
                    Words[below(Words.size())];
        auto bytes = encode(text);
        // A pause somewhere in a string, its text as a dump shows it.
        if (style == TextStyle::Linked && below(2) == 0) {
            const auto into =
                static_cast<std::ptrdiff_t>(below(static_cast<std::uint32_t>(bytes.size())));
            const auto parameter = static_cast<std::uint8_t>(below(256));
            bytes.insert(bytes.begin() + into, {pause, parameter});
            // One byte a character before it: the text's place is the byte's.
            text.insert(static_cast<std::size_t>(into), "<pause $" + Hex2(parameter) + ">");
        }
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

} // namespace varnis::testroms
