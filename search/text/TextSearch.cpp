#include "search/text/TextSearch.h"

#include "search/rom/HexText.h"
#include "search/pointer/PointerSearch.h"
#include "search/rom/RomImage.h"
#include "search/text/TextSpellings.h"

#include <algorithm>
#include <array>
#include <limits>

namespace varnis {

namespace {

// Bytes from one bank start to the next in the smallest bank NES mappers
// switch: a string block often starts there.
constexpr std::size_t SmallestBank = 0x2000;

// Characters of a text, each one byte in a relative match.
[[nodiscard]] std::size_t CharacterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Whether an implied table takes a character, by its first byte, from a
// text: the letters come from the alphabet, a control character has no
// place in a table file, and '*' stands for a character not known.
[[nodiscard]] bool TakenFromText(unsigned char first) {
    const bool letter = (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    return !letter && first >= 0x20 && first != 0x7F && first != '*';
}

// Whether an end token of the table starts at data[at].
[[nodiscard]] bool EndTokenStartsAt(const TextTable& table, std::span<const std::uint8_t> data,
                                    std::size_t at) {
    if (at >= data.size())
        return false;
    const DecodedText decoded = DecodeText(table, data.subspan(at), MaxKeyBytes);
    return decoded.ended && decoded.text.empty();
}

// 2 for a place between end tokens (or after a bank start), 1 for one of the
// two, 0 for neither.
[[nodiscard]] int PlaceWeight(bool after, bool before) {
    return (after ? 1 : 0) + (before ? 1 : 0);
}

[[nodiscard]] std::vector<std::uint32_t> PreferredOrder(std::span<const int> weights) {
    std::vector<std::uint32_t> order(weights.size());
    for (std::uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&weights](std::uint32_t a, std::uint32_t b) {
        return weights[a] > weights[b];
    });
    return order;
}

[[nodiscard]] bool AtBankStart(std::uint32_t offset, std::size_t prgStart) {
    return (offset - prgStart) % SmallestBank == 0;
}

void OrderPlaces(std::span<const std::uint8_t> image, const TextTable& table, std::size_t prgStart,
                 TextPlaces& places) {
    std::vector<int> weights;
    for (std::size_t i = 0; i < places.offsets.size(); ++i) {
        const std::uint32_t offset = places.offsets[i];
        const std::size_t length = i < places.lengths.size() ? places.lengths[i] : places.length;
        const bool after = AtBankStart(offset, prgStart) || EndTokenEndsAt(table, image, offset);
        weights.push_back(PlaceWeight(after, EndTokenStartsAt(table, image, offset + length)));
    }
    places.preferred = PreferredOrder(weights);
    places.endsKnown = table.hasEndToken;
}

// A relative match's end token is a guess from the byte after it, so a place
// is preferred when the same byte stands before it too.
void OrderRelativePlaces(std::span<const std::uint8_t> image, std::size_t prgStart,
                         TextPlaces& places) {
    std::vector<int> weights;
    for (const std::uint32_t offset : places.offsets) {
        const std::size_t after = offset + places.length;
        const bool between =
            after < image.size() && offset > prgStart && image[offset - 1] == image[after];
        weights.push_back(PlaceWeight(between || AtBankStart(offset, prgStart), between));
    }
    places.preferred = PreferredOrder(weights);
    places.endsKnown = true;
}

// Whether the relative search takes the text: two letters at least, and
// no more characters than it reads.
[[nodiscard]] bool RelativeSearchable(std::string_view text) {
    const auto letters = std::count_if(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    return letters >= 2 && CharacterCount(text) <= MaxRelativeCharacters;
}

// The relative search's places for a text whose ASCII places did not look
// like strings; those ASCII places are among them (ASCII is an alphabet in
// order, 'A' at $41), and the ASCII places alone when it finds none.
[[nodiscard]] TextPlaces RelativeOrAscii(std::span<const std::uint8_t> image, std::size_t prgStart,
                                         TextPlaces ascii) {
    TextPlaces relative;
    relative.text = ascii.text;
    relative.method = TextPlaces::Method::Relative;
    relative.length = CharacterCount(ascii.text);
    relative.relative = FindRelative(image, ascii.text, prgStart);
    if (relative.relative.empty())
        return ascii;
    for (const RelativeMatch& match : relative.relative)
        relative.offsets.push_back(match.offset);
    OrderRelativePlaces(image, prgStart, relative);
    return relative;
}

} // namespace

TextPlaces FindText(std::span<const std::uint8_t> image, const std::string& text,
                    const TextTable* table, std::size_t prgStart) {
    TextPlaces places;
    places.text = text;
    if (table != nullptr) {
        places.method = TextPlaces::Method::Table;
        for (const SpelledPlace& place : FindSpellings(image, *table, text, prgStart)) {
            places.offsets.push_back(place.offset);
            places.lengths.push_back(place.length);
        }
        places.length = places.lengths.empty() ? 0 : places.lengths.front();
        OrderPlaces(image, *table, prgStart, places);
        return places;
    }
    // A text ASCII cannot write (a control or non-ASCII character) goes
    // straight to the relative search, which takes any character as a byte,
    // and so does one with '*', a character not known.
    const bool printableAscii = std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7E &&
               c != '*';
    });
    if (printableAscii) {
        const TextTable ascii = AsciiTable();
        const std::vector<std::uint8_t> encoded = EncodeText(ascii, text);
        places.length = encoded.size();
        places.offsets = FindBytes(image, encoded, prgStart);
        if (!places.offsets.empty()) {
            OrderPlaces(image, ascii, prgStart, places);
            const bool likeStrings =
                std::any_of(places.offsets.begin(), places.offsets.end(), [&](std::uint32_t at) {
                    return AtBankStart(at, prgStart) || EndTokenEndsAt(ascii, image, at) ||
                           EndTokenStartsAt(ascii, image, at + places.length);
                });
            if (likeStrings || !RelativeSearchable(text))
                return places;
            return RelativeOrAscii(image, prgStart, std::move(places));
        }
    }
    places.method = TextPlaces::Method::Relative;
    places.length = CharacterCount(text);
    places.relative = FindRelative(image, text, prgStart);
    for (const RelativeMatch& match : places.relative)
        places.offsets.push_back(match.offset);
    OrderRelativePlaces(image, prgStart, places);
    return places;
}

bool SameAlphabet(const RelativeMatch& first, const RelativeMatch& second) {
    const bool upper = first.upperA && second.upperA;
    const bool lower = first.lowerA && second.lowerA;
    return (upper || lower) && (!upper || *first.upperA == *second.upperA) &&
           (!lower || *first.lowerA == *second.lowerA);
}

bool GivesImpliedCharacters(std::string_view text) {
    // A UTF-8 continuation byte is never a character's first.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte & 0xC0) != 0x80 && TakenFromText(byte);
    });
}

std::string ImpliedTableText(std::span<const std::uint8_t> image,
                             std::span<const MatchedText> matchedTexts) {
    std::array<std::string, 256> texts;
    std::array<bool, 256> taken{};
    // Characters are appended, not assigned from views: GCC 12 warns
    // falsely about overlapping copies there.
    const auto put = [&](int byte, std::string_view character) {
        if (byte < 0 || byte > 255 || taken[static_cast<std::size_t>(byte)])
            return;
        taken[static_cast<std::size_t>(byte)] = true;
        texts[static_cast<std::size_t>(byte)].append(character.data(), character.size());
    };
    if (matchedTexts.empty())
        return {};
    const RelativeMatch& match = matchedTexts.front().match;
    // A match keeps its other characters off its own alphabet's bytes; one
    // that shares only one alphabet with the first is kept off the other.
    const auto inLetters = [&match](std::uint8_t byte) {
        const auto in = [byte](const std::optional<std::uint8_t>& a) {
            return a && byte >= *a && byte < *a + 26;
        };
        return in(match.upperA) || in(match.lowerA);
    };
    // The texts' own characters first: the matches hold their bytes.
    for (std::size_t k = 0; k < matchedTexts.size(); ++k) {
        const MatchedText& matched = matchedTexts[k];
        const bool firstText = k == 0;
        if (!firstText && !SameAlphabet(match, matched.match))
            continue;
        const std::string_view text = matched.text;
        std::size_t at = matched.match.offset;
        for (std::size_t i = 0; i < text.size() && at < image.size(); ++at) {
            std::size_t end = i + 1;
            while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
                ++end;
            const std::string_view character = text.substr(i, end - i);
            if (TakenFromText(static_cast<unsigned char>(character.front())) &&
                (firstText || !inLetters(image[at])))
                put(image[at], character);
            i = end;
        }
    }
    const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int k = 0; k < 26; ++k) {
        if (match.upperA)
            put(*match.upperA + k, std::string_view(&letters[k], 1));
        if (match.lowerA) {
            const char small = static_cast<char>('a' + k);
            put(*match.lowerA + k, std::string_view(&small, 1));
        }
    }
    // ASCII puts '0' 17 before 'A' and 49 before 'a'.
    const std::optional<int> zero = match.upperA   ? std::optional<int>(*match.upperA - 17)
                                    : match.lowerA ? std::optional<int>(*match.lowerA - 49)
                                                   : std::nullopt;
    std::array<bool, 256> guessed{};
    for (int d = 0; zero && d < 10; ++d) {
        const char digit = static_cast<char>('0' + d);
        const int byte = *zero + d;
        if (byte >= 0 && byte <= 255 && !taken[static_cast<std::size_t>(byte)])
            guessed[static_cast<std::size_t>(byte)] = true;
        put(byte, std::string_view(&digit, 1));
    }

    // What the matches show, then what is only guessed, after a comment
    // line that says so (--tbl skips it, --save-tbl leaves it out).
    std::string table;
    const auto entries = [&](bool guesses) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            if (taken[byte] && guessed[byte] == guesses)
                table.append(Hex2(static_cast<std::uint32_t>(byte)))
                    .append("=")
                    .append(texts[byte])
                    .append("\n");
        }
    };
    entries(false);
    const std::size_t after = match.offset + CharacterCount(matchedTexts.front().text);
    const bool end = after < image.size() && !taken[image[after]];
    if (end || std::find(guessed.begin(), guessed.end(), true) != guessed.end())
        table.append("# guessed: digits where ASCII puts them beside the letters, the end "
                     "token the byte after the text\n");
    entries(true);
    if (end)
        table.append("/").append(Hex2(image[after])).append("\n");
    return table;
}

CombinationPlan PlanCombinations(std::span<const AddressSlot> slots,
                                 std::span<const TextPlaces> places) {
    // The choices for each slot that has any.
    std::vector<std::vector<std::optional<std::int64_t>>> choices;
    std::vector<const TextPlaces*> choiceText;
    for (const AddressSlot& slot : slots) {
        if (slot.unknown) {
            choices.push_back({std::nullopt});
            choiceText.push_back(nullptr);
        } else if (slot.typed) {
            choices.push_back({*slot.typed});
            choiceText.push_back(nullptr);
        } else if (!places[slot.textIndex].offsets.empty()) {
            const auto& offsets = places[slot.textIndex].offsets;
            choices.emplace_back(offsets.begin(), offsets.end());
            choiceText.push_back(&places[slot.textIndex]);
        }
    }
    CombinationPlan plan;
    if (choices.empty())
        return plan;
    plan.total = 1;
    for (const auto& choice : choices) {
        plan.total = plan.total > std::numeric_limits<std::size_t>::max() / choice.size()
                         ? std::numeric_limits<std::size_t>::max()
                         : plan.total * choice.size();
    }
    // Only a capped run reorders: a full one searches every place anyway.
    plan.preferred = plan.total > MaxCombinations;
    if (plan.preferred) {
        for (std::size_t i = 0; i < choices.size(); ++i) {
            if (choiceText[i] == nullptr)
                continue;
            const TextPlaces& text = *choiceText[i];
            for (std::size_t k = 0; k < text.preferred.size(); ++k)
                choices[i][k] = text.offsets[text.preferred[k]];
            plan.endsKnown = plan.endsKnown || text.endsKnown;
        }
    }

    std::vector<std::size_t> pick(choices.size(), 0);
    while (plan.tried.size() < MaxCombinations) {
        std::vector<std::optional<std::int64_t>> addresses(choices.size());
        for (std::size_t i = 0; i < choices.size(); ++i)
            addresses[i] = choices[i][pick[i]];
        plan.tried.push_back(std::move(addresses));

        // The next combination, the last slot varying fastest.
        std::size_t slot = choices.size();
        while (slot > 0 && ++pick[slot - 1] == choices[slot - 1].size())
            pick[--slot] = 0;
        if (slot == 0)
            break;
    }
    return plan;
}

CombinedSearch RunCombinedSearch(std::span<const AddressSlot> slots,
                                 std::span<const TextPlaces> places,
                                 std::span<const std::uint8_t> image) {
    CombinedSearch combined;
    combined.plan = PlanCombinations(slots, places);
    combined.combinationsTotal = combined.plan.total;

    struct Found {
        PointerHit hit;
        std::int32_t firstAddress;
        std::uint32_t combination;
    };
    std::vector<Found> lengths;
    std::vector<Found> setOffs;
    bool lengthSearched = false;
    std::vector<std::int32_t> addresses;
    for (std::size_t k = 0; k < combined.plan.tried.size(); ++k) {
        addresses.clear();
        for (const auto& address : combined.plan.tried[k])
            if (address)
                addresses.push_back(static_cast<std::int32_t>(*address));
        combined.addressCount = addresses.size();
        if (addresses.empty())
            break;
        const SearchResults results = RunSearch(addresses, image);
        lengthSearched = results.lengthSearched;
        const auto combination = static_cast<std::uint32_t>(k);
        for (const PointerHit& hit : results.lengthHits)
            lengths.push_back({hit, addresses.front(), combination});
        for (const PointerHit& hit : results.setOffHits)
            setOffs.push_back({hit, addresses.front(), combination});
        ++combined.combinationsTried;
    }

    // Each position once, in position order, as the first combination that
    // found it saw it: the hits come in combination order, which a stable
    // sort keeps within a position. Millions of hits are possible, so they
    // are sorted in place rather than kept in a tree.
    const auto merged = [](std::vector<Found>& found, HitList& hits,
                           std::vector<std::int32_t>& firstAddresses,
                           std::vector<std::size_t>& combinations) {
        const auto byPosition = [](const Found& a, const Found& b) {
            return a.hit.position < b.hit.position;
        };
        if (!std::is_sorted(found.begin(), found.end(), byPosition))
            std::stable_sort(found.begin(), found.end(), byPosition);
        found.erase(std::unique(found.begin(), found.end(),
                                [](const Found& a, const Found& b) {
                                    return a.hit.position == b.hit.position;
                                }),
                    found.end());
        hits.reserve(found.size());
        firstAddresses.reserve(found.size());
        combinations.reserve(found.size());
        for (const Found& one : found) {
            hits.push_back(one.hit);
            firstAddresses.push_back(one.firstAddress);
            combinations.push_back(one.combination);
        }
        std::vector<Found>().swap(found);
    };
    SearchResults& results = combined.results;
    results.lengthSearched = lengthSearched;
    merged(lengths, results.lengthHits, combined.lengthFirstAddress, combined.lengthCombination);
    merged(setOffs, results.setOffHits, combined.setOffFirstAddress, combined.setOffCombination);
    CrossMatch(results);
    return combined;
}

} // namespace varnis
