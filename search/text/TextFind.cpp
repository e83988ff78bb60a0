#include "search/text/TextFind.h"

#include "search/rom/RomError.h"
#include "search/rom/RomImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace varnis {

namespace {

// The first place of pattern (not empty) in [from, end), or nullptr. glibc's
// memmem skips through the image far faster than a byte loop; Windows' C
// library has none, and memchr for the first byte stands in for it there.
const std::uint8_t* FindNext(const std::uint8_t* from, const std::uint8_t* end,
                             std::span<const std::uint8_t> pattern) {
#ifdef _WIN32
    while (static_cast<std::size_t>(end - from) >= pattern.size()) {
        const auto* first = static_cast<const std::uint8_t*>(std::memchr(
            from, pattern[0], static_cast<std::size_t>(end - from) - pattern.size() + 1));
        if (first == nullptr || std::memcmp(first, pattern.data(), pattern.size()) == 0)
            return first;
        from = first + 1;
    }
    return nullptr;
#else
    return static_cast<const std::uint8_t*>(
        memmem(from, static_cast<std::size_t>(end - from), pattern.data(), pattern.size()));
#endif
}

} // namespace

std::vector<std::uint32_t> FindBytes(std::span<const std::uint8_t> image,
                                     std::span<const std::uint8_t> pattern, std::size_t prgStart) {
    std::vector<std::uint32_t> places;
    if (pattern.empty() || image.size() < prgStart + pattern.size())
        return places;
    const std::uint8_t* from = image.data() + prgStart;
    const std::uint8_t* const end = image.data() + image.size();
    while (const std::uint8_t* at = FindNext(from, end, pattern)) {
        places.push_back(static_cast<std::uint32_t>(at - image.data()));
        from = at + 1;
    }
    return places;
}

namespace {

// One character of the text as the relative search sees it.
struct PatternCharacter {
    // Any: '*', one character of any byte, as relative searchers take it.
    enum class Kind : std::uint8_t { Upper, Lower, Other, Any };
    Kind kind = Kind::Other;
    int letter = 0;  // 0-25 for letters
    int sameAs = -1; // for Other: the first earlier character equal to it, or -1
};

[[nodiscard]] std::vector<PatternCharacter> Characters(std::string_view text) {
    std::vector<PatternCharacter> characters;
    std::vector<std::string_view> texts; // each character's own text
    for (std::size_t i = 0; i < text.size();) {
        std::size_t end = i + 1;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
        const std::string_view character = text.substr(i, end - i);
        const char c = character.front();
        PatternCharacter pattern;
        if (c >= 'A' && c <= 'Z') {
            pattern = {PatternCharacter::Kind::Upper, c - 'A', -1};
        } else if (c >= 'a' && c <= 'z') {
            pattern = {PatternCharacter::Kind::Lower, c - 'a', -1};
        } else if (character == "*") {
            pattern.kind = PatternCharacter::Kind::Any;
        } else {
            const auto same = std::find(texts.begin(), texts.end(), character);
            if (same != texts.end())
                pattern.sameAs = static_cast<int>(same - texts.begin());
        }
        texts.push_back(character);
        characters.push_back(pattern);
        i = end;
    }
    return characters;
}

// The implied byte for 'A' (or 'a') at one place, when every letter of that
// case agrees with it and the whole alphabet fits in a byte.
[[nodiscard]] std::optional<std::uint8_t> ImpliedA(std::span<const PatternCharacter> characters,
                                                   const std::uint8_t* bytes,
                                                   PatternCharacter::Kind kind) {
    int base = -1;
    for (std::size_t i = 0; i < characters.size(); ++i) {
        if (characters[i].kind != kind)
            continue;
        const int implied = bytes[i] - characters[i].letter;
        if (base < 0) {
            if (implied < 0 || implied + 25 > 255)
                return std::nullopt;
            base = implied;
        } else if (implied != base) {
            return std::nullopt;
        }
    }
    if (base < 0)
        return std::nullopt;
    return static_cast<std::uint8_t>(base);
}

[[nodiscard]] bool InAlphabet(std::optional<std::uint8_t> a, std::uint8_t byte) {
    return a && byte >= *a && byte <= *a + 25;
}

} // namespace

std::vector<RelativeMatch> FindRelative(std::span<const std::uint8_t> image, std::string_view text,
                                        std::size_t prgStart) {
    const std::vector<PatternCharacter> characters = Characters(text);
    // Each place costs up to one step a character.
    if (characters.size() > MaxRelativeCharacters)
        throw RomError("'" + std::string(text.substr(0, 40)) + "...' is longer than " +
                       std::to_string(MaxRelativeCharacters) +
                       " characters, the most a relative search takes: give a table with --tbl");
    const auto letters = std::count_if(characters.begin(), characters.end(), [](const auto& c) {
        return c.kind == PatternCharacter::Kind::Upper || c.kind == PatternCharacter::Kind::Lower;
    });
    if (letters < 2)
        throw RomError("'" + std::string(text) + "' needs two letters for a relative search");
    const bool hasUpper = std::any_of(characters.begin(), characters.end(), [](const auto& c) {
        return c.kind == PatternCharacter::Kind::Upper;
    });
    const bool hasLower = std::any_of(characters.begin(), characters.end(), [](const auto& c) {
        return c.kind == PatternCharacter::Kind::Lower;
    });

    std::vector<RelativeMatch> matches;
    if (image.size() < prgStart + characters.size())
        return matches;
    std::array<std::size_t, 256> takenAt{};
    std::size_t place = 0;
    const std::size_t last = image.size() - characters.size();
    for (std::size_t at = prgStart; at <= last; ++at) {
        const std::uint8_t* bytes = image.data() + at;
        RelativeMatch match{static_cast<std::uint32_t>(at), std::nullopt, std::nullopt};
        if (hasUpper &&
            !(match.upperA = ImpliedA(characters, bytes, PatternCharacter::Kind::Upper)))
            continue;
        if (hasLower &&
            !(match.lowerA = ImpliedA(characters, bytes, PatternCharacter::Kind::Lower)))
            continue;
        if (match.upperA && match.lowerA && *match.upperA + 25 >= *match.lowerA &&
            *match.lowerA + 25 >= *match.upperA)
            continue;
        // Different characters of the text stand for different bytes: which
        // byte the first of each took is marked with this place's number.
        ++place;
        bool fits = true;
        for (std::size_t i = 0; i < characters.size() && fits; ++i) {
            const PatternCharacter& c = characters[i];
            if (c.kind != PatternCharacter::Kind::Other)
                continue;
            fits = !InAlphabet(match.upperA, bytes[i]) && !InAlphabet(match.lowerA, bytes[i]) &&
                   (c.sameAs < 0 || bytes[c.sameAs] == bytes[i]);
            if (fits && c.sameAs < 0) {
                fits = takenAt[bytes[i]] != place;
                takenAt[bytes[i]] = place;
            }
        }
        if (fits)
            matches.push_back(match);
    }
    return matches;
}

} // namespace varnis
