#include "search/text/TextSpellings.h"

#include "search/rom/HexText.h"
#include "search/text/TextFind.h"

#include <algorithm>
#include <array>
#include <utility>

namespace varnis {
namespace {

// One step of a spelling: these bytes spell the text up to `next`.
struct Step {
    std::vector<std::uint8_t> bytes;
    std::size_t next = 0;
};

// The values " $0F $10" of a linked code's text at text[at], as bytes;
// false when the text there is not of that form.
bool ReadValues(std::string_view text, std::size_t& at, std::size_t count,
                std::vector<std::uint8_t>& bytes) {
    for (std::size_t k = 0; k < count; ++k) {
        if (at + 4 > text.size() || text[at] != ' ' || text[at + 1] != '$')
            return false;
        const int value = HexPairValue(text, at + 2);
        if (value < 0)
            return false;
        bytes.push_back(static_cast<std::uint8_t>(value));
        at += 4;
    }
    return true;
}

// The steps from each place of the text.
std::vector<std::vector<Step>> StepsOf(const TextTable& table, std::string_view text) {
    std::vector<std::vector<Step>> steps(text.size() + 1);
    for (std::size_t at = 0; at < text.size(); ++at) {
        const std::string_view rest = text.substr(at);
        for (const TableEntry& entry : table.entries) {
            const std::string_view own = entry.text;
            if (entry.kind == TokenKind::End)
                continue;
            if (entry.linkedBytes > 0) {
                // "<pause>" stands as "<pause $0F>", "wait" as "wait $01".
                const bool bracket = own.ends_with('>');
                const std::string_view head = bracket ? own.substr(0, own.size() - 1) : own;
                if (head.empty() || !rest.starts_with(head))
                    continue;
                std::size_t next = at + head.size();
                Step step{entry.key, 0};
                if (!ReadValues(text, next, entry.linkedBytes, step.bytes))
                    continue;
                if (bracket) {
                    if (next >= text.size() || text[next] != '>')
                        continue;
                    ++next;
                }
                step.next = next;
                steps[at].push_back(std::move(step));
                continue;
            }
            if (entry.kind == TokenKind::LineBreak) {
                if (rest.starts_with('\n'))
                    steps[at].push_back({entry.key, at + 1});
                if (!own.empty() && rest.starts_with(own)) {
                    const std::size_t next = at + own.size();
                    const bool newline = next < text.size() && text[next] == '\n';
                    steps[at].push_back({entry.key, next + (newline ? 1 : 0)});
                }
                continue;
            }
            if (!own.empty() && rest.starts_with(own))
                steps[at].push_back({entry.key, at + own.size()});
        }
        // The longest first, as the greedy spelling takes them.
        std::stable_sort(steps[at].begin(), steps[at].end(),
                         [](const Step& a, const Step& b) { return a.next > b.next; });
    }
    return steps;
}

// Whether the text's end can be reached at all from its start.
bool Spellable(const std::vector<std::vector<Step>>& steps, std::size_t end) {
    std::vector<bool> reached(end + 1, false);
    reached[0] = true;
    for (std::size_t at = 0; at < end; ++at)
        if (reached[at])
            for (const Step& step : steps[at])
                reached[step.next] = true;
    return reached[end];
}

// The distinct first bytes of the text's spellings, up to four bytes each
// (all of a shorter spelling), as long as there are at most MaxBeginnings
// of them; fewer bytes where longer ones would be more, down to every
// first byte.
constexpr std::size_t MaxBeginnings = 16;

std::vector<std::vector<std::uint8_t>> Beginnings(const std::vector<std::vector<Step>>& steps,
                                                  std::size_t end) {
    std::vector<std::vector<std::uint8_t>> beginnings;
    for (std::size_t bytes = 4; bytes > 0; --bytes) {
        beginnings.clear();
        // Each path from the text's start, cut at `bytes` bytes.
        std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> paths{{0, {}}};
        bool tooMany = false;
        while (!paths.empty() && !tooMany) {
            auto [at, sofar] = std::move(paths.back());
            paths.pop_back();
            if (sofar.size() >= bytes || at == end) {
                sofar.resize(std::min(sofar.size(), bytes));
                if (std::find(beginnings.begin(), beginnings.end(), sofar) == beginnings.end())
                    beginnings.push_back(std::move(sofar));
                tooMany = bytes > 1 && beginnings.size() > MaxBeginnings;
                continue;
            }
            for (const Step& step : steps[at]) {
                std::vector<std::uint8_t> longer = sofar;
                longer.insert(longer.end(), step.bytes.begin(), step.bytes.end());
                paths.emplace_back(step.next, std::move(longer));
            }
            tooMany = bytes > 1 && paths.size() > 64 * MaxBeginnings;
        }
        if (!tooMany)
            return beginnings;
    }
    return beginnings;
}

} // namespace

std::vector<SpelledPlace> FindSpellings(std::span<const std::uint8_t> image, const TextTable& table,
                                        std::string_view text, std::size_t prgStart) {
    const std::vector<std::vector<Step>> steps = StepsOf(table, text);
    if (!Spellable(steps, text.size()))
        static_cast<void>(EncodeText(table, text)); // throws the reason
    // The places whose bytes start like some spelling: found with FindBytes
    // (memmem) for each distinct beginning of up to four bytes, as few as a
    // plain text's one, then each tried whole.
    std::vector<std::uint32_t> candidates;
    for (const std::vector<std::uint8_t>& beginning : Beginnings(steps, text.size()))
        for (const std::uint32_t offset : FindBytes(image, beginning, prgStart))
            candidates.push_back(offset);
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());

    std::vector<SpelledPlace> places;
    // A place's search: a stack of (place in the text, bytes taken), each
    // pair tried once.
    std::vector<std::pair<std::size_t, std::size_t>> stack;
    std::vector<std::pair<std::size_t, std::size_t>> seen;
    for (const std::uint32_t offset : candidates) {
        stack.assign(1, {0, 0});
        seen.clear();
        while (!stack.empty()) {
            const auto [at, taken] = stack.back();
            stack.pop_back();
            if (at == text.size()) {
                places.push_back({offset, static_cast<std::uint32_t>(taken)});
                break;
            }
            if (std::find(seen.begin(), seen.end(), std::pair(at, taken)) != seen.end())
                continue;
            seen.emplace_back(at, taken);
            // Pushed shortest first, so the longest is tried first.
            for (auto step = steps[at].rbegin(); step != steps[at].rend(); ++step) {
                const std::size_t from = offset + taken;
                if (from + step->bytes.size() <= image.size() &&
                    std::equal(step->bytes.begin(), step->bytes.end(), image.begin() + from))
                    stack.emplace_back(step->next, taken + step->bytes.size());
            }
        }
    }
    return places;
}

} // namespace varnis
