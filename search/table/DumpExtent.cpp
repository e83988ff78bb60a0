#include "search/table/DumpExtent.h"

#include "search/rom/HexText.h"

#include <algorithm>
#include <iterator>
#include <map>

namespace varnis {
namespace {

// "$0700", in as many digits as the pointer has bytes.
[[nodiscard]] std::string PointerText(std::uint32_t value, std::uint32_t width) {
    std::string digits = Hex2(value);
    if (digits.size() < 2 * width)
        digits.insert(0, 2 * width - digits.size(), '0');
    return "$" + digits;
}

// The byte ranges of the table's strings, each joined with those it touches.
class StringSpans final {
public:
    void Add(std::uint32_t begin, std::uint32_t end) {
        auto next = spans_.upper_bound(end);
        while (next != spans_.begin()) {
            const auto before = std::prev(next);
            if (before->second < begin)
                break;
            begin = std::min(begin, before->first);
            end = std::max(end, before->second);
            next = spans_.erase(before);
        }
        spans_.emplace(begin, end);
    }

    // Whether [begin, end) overlaps a string's bytes or meets one end to end.
    [[nodiscard]] bool Touch(std::uint32_t begin, std::uint32_t end) const {
        const auto next = spans_.upper_bound(end);
        return next != spans_.begin() && std::prev(next)->second >= begin;
    }

private:
    std::map<std::uint32_t, std::uint32_t> spans_; // begin -> end, one past the last byte
};

class ExtentFinder final {
public:
    ExtentFinder(const TableView& view, std::span<const std::uint8_t> image, const TextTable& table,
                 const StringIndex* strings)
        : view_(view), image_(image), table_(table), strings_(strings) {
        extent_.entries = {0, view.givenCount};
        // The rules of the mapping hold for the extra entries only where the
        // given ones keep them: a user's table may break them knowingly.
        bool upperKnown = false;
        for (std::int64_t index = 0; index < view.givenCount; ++index) {
            const auto at = EntryPosition(view, image, index);
            const auto target = EntryTarget(view, image, index);
            if (!at || !target) {
                givenCpu_ = givenMap_ = false;
                continue;
            }
            const std::uint32_t pointer = PointerValue(view, image, *at);
            givenCpu_ = givenCpu_ && (pointer & 0xFFFF) >= 0x8000;
            givenMap_ = givenMap_ && MapsLikeABank(view, image, pointer, *target);
            if (!upperKnown) {
                upper_ = pointer >> 16;
                upperKnown = true;
            }
            sameUpper_ = sameUpper_ && upper_ == pointer >> 16;
            spans_.Add(*target, *target + StringLength(*target));
        }
    }

    [[nodiscard]] DumpExtent Find() {
        // One entry each way in turn, so that neither side takes the room a
        // split table leaves for its entries from the other. An entry refused
        // for want of a neighbouring string is tried again once the other
        // side has brought that string in.
        for (bool grew = true; grew;) {
            grew = false;
            for (bool before = true, after = true; before || after;) {
                before = before && Extra() < MaxDumpExtraEntries &&
                         TakeFrom(first() - 1, -1, extent_.before);
                after = after && Extra() < MaxDumpExtraEntries &&
                        TakeFrom(last() + 1, +1, extent_.after);
                grew = grew || before || after;
            }
            // A pass that took entries may have brought strings that those
            // refused before now meet: another pass tries them again.
        }
        for (ExtentStop* stop : {&extent_.before, &extent_.after}) {
            if (Extra() >= MaxDumpExtraEntries && stop->reason.empty())
                stop->reason = "the dump looks no further than " +
                               std::to_string(MaxDumpExtraEntries) + " entries";
        }
        return extent_;
    }

private:
    // How many entries a string that follows no end token waits for the
    // string it meets: the first string of a block, or one an entry leads
    // into, may have its neighbour's entry a few places on.
    static constexpr std::size_t Lookahead = 16;

    struct Refused {
        std::string reason;
        bool onlyUnmet = false; // all holds but that it meets no string of the table
    };

    [[nodiscard]] std::int64_t first() const { return extent_.entries.firstIndex; }
    [[nodiscard]] std::int64_t last() const {
        return first() + static_cast<std::int64_t>(extent_.entries.count) - 1;
    }
    [[nodiscard]] std::size_t Extra() const { return extent_.entries.count - view_.givenCount; }

    // Takes the entry at index, or the entries from it on that meet the
    // table's strings or one another's; whether any was taken.
    bool TakeFrom(std::int64_t index, int step, ExtentStop& stop) {
        std::optional<Refused> refused = Refusal(index);
        if (!refused || (refused->onlyUnmet && TakeMeeting(index, step))) {
            if (!refused)
                Take(index);
            stop = {};
            return true;
        }
        stop.position = std::int64_t{view_.position} + index * std::int64_t{view_.stride};
        if (*stop.position < 0 || *stop.position >= static_cast<std::int64_t>(image_.size()))
            stop.position.reset();
        stop.reason = std::move(refused->reason);
        return false;
    }

    // The entries from index on, up to Lookahead, that hold all but that
    // they meet no string: those whose strings meet the table's, or one
    // another's that do, are taken while they come one after another.
    bool TakeMeeting(std::int64_t index, int step) {
        struct Waiting {
            std::int64_t index;
            std::uint32_t begin;
            std::uint32_t end;
            bool meets;
        };
        std::vector<Waiting> waiting;
        for (std::size_t k = 0; k < Lookahead && Extra() + k < MaxDumpExtraEntries; ++k) {
            const std::int64_t at = index + step * static_cast<std::int64_t>(k);
            const std::optional<Refused> refused = Refusal(at);
            if (refused && !refused->onlyUnmet)
                break;
            const std::uint32_t target = *EntryTarget(view_, image_, at);
            waiting.push_back({at, target, target + StringLength(target), !refused});
        }
        for (bool more = true; more;) {
            more = false;
            for (Waiting& entry : waiting) {
                if (entry.meets)
                    continue;
                entry.meets =
                    std::any_of(waiting.begin(), waiting.end(), [&](const Waiting& other) {
                        return other.meets && other.begin <= entry.end && entry.begin <= other.end;
                    });
                more = more || entry.meets;
            }
        }
        std::size_t taken = 0;
        for (; taken < waiting.size() && waiting[taken].meets; ++taken)
            Take(waiting[taken].index);
        return taken > 0;
    }

    void Take(std::int64_t index) {
        if (index < first())
            --extent_.entries.firstIndex;
        ++extent_.entries.count;
        const std::uint32_t target = *EntryTarget(view_, image_, index);
        spans_.Add(target, target + StringLength(target));
    }

    // The string at target as a dump reads it: from the index when there is
    // one, which says the same of a string that ends.
    [[nodiscard]] StringIndex::StringAt StringAt(std::uint32_t target) const {
        if (strings_ != nullptr) {
            if (StringIndex::StringAt string = strings_->At(target, DumpBytes); string.ended)
                return string;
        }
        const DecodedText decoded = DecodeText(table_, image_.subspan(target), DumpBytes);
        return {decoded.ended, decoded.length, decoded.unknownBytes, decoded.text.empty()};
    }

    [[nodiscard]] std::uint32_t StringLength(std::uint32_t target) const {
        return static_cast<std::uint32_t>(StringAt(target).length);
    }

    [[nodiscard]] std::optional<Refused> Refusal(std::int64_t index) const {
        const auto refused = [](std::string reason) { return Refused{std::move(reason), false}; };
        const auto at = EntryPosition(view_, image_, index);
        if (!at)
            return refused(index < 0 ? "it would start before the PRG data"
                                     : "it would end past the PRG data");
        if (view_.splitDistance != 0) {
            const std::int64_t from = std::min(first(), index);
            const std::int64_t to = std::max(last(), index);
            if ((to - from) * std::int64_t{view_.stride} >= view_.splitDistance)
                return refused("its low byte would lie among the high bytes, " +
                               std::to_string(view_.splitDistance) + " bytes on");
        }
        const std::uint32_t pointer = PointerValue(view_, image_, *at);
        const std::string pointerText = PointerText(pointer, view_.width);
        if (view_.cpuAddresses && givenCpu_ && (pointer & 0xFFFF) < 0x8000)
            return refused("its pointer " + pointerText +
                           " is no CPU address of PRG ROM ($8000-$FFFF)");
        if (view_.cpuAddresses && view_.width > 2 && sameUpper_ && pointer >> 16 != upper_)
            return refused("its pointer " + pointerText +
                           " has another bank byte than the given entries");
        const auto target = EntryTarget(view_, image_, index);
        if (!target)
            return refused("its pointer " + pointerText + " leads outside the PRG data");
        const std::string where = "its target 0x" + Hex2(*target);
        if (InsideTable(*target, index))
            return refused(where + " lies inside the table");
        if (view_.bankSize != 0 && givenMap_ && !MapsLikeABank(view_, image_, pointer, *target))
            return refused("its pointer " + pointerText + " is no address that a " +
                           std::to_string(view_.bankSize / 1024) + " KB bank shows 0x" +
                           Hex2(*target) + " at");
        const StringIndex::StringAt decoded =
            strings_ != nullptr ? strings_->At(*target, DumpBytes) : StringAt(*target);
        if (!decoded.ended)
            return refused(where + " reaches no end token within " + std::to_string(DumpBytes) +
                           " bytes");
        if (2 * decoded.unknownBytes > decoded.length)
            return refused(where + " holds more bytes the table lacks than it knows");
        const auto end = *target + static_cast<std::uint32_t>(decoded.length);
        if (*target != view_.prgStart && !EndTokenEndsAt(table_, image_, *target) &&
            !spans_.Touch(*target, end))
            return Refused{where + " follows no end token and meets no other string of the table",
                           true};
        return std::nullopt;
    }

    // Whether a target lies among the bytes of the table's entries, the one
    // at index included.
    [[nodiscard]] bool InsideTable(std::uint32_t target, std::int64_t index) const {
        const std::int64_t from = std::min(first(), index);
        const std::int64_t to = std::max(last(), index);
        const std::int64_t begin = std::int64_t{view_.position} + from * view_.stride;
        const std::int64_t lastEntry = std::int64_t{view_.position} + to * view_.stride;
        const std::int64_t end =
            lastEntry +
            std::int64_t{view_.width - 1} * (view_.splitDistance != 0 ? view_.splitDistance : 1) +
            1;
        return target >= begin && target < end;
    }

    const TableView& view_;
    std::span<const std::uint8_t> image_;
    const TextTable& table_;
    const StringIndex* strings_;
    DumpExtent extent_;
    StringSpans spans_;
    bool givenCpu_ = true;
    bool givenMap_ = true;
    bool sameUpper_ = true;
    std::uint32_t upper_ = 0;
};

} // namespace

DumpExtent FindDumpExtent(const TableView& view, std::span<const std::uint8_t> image,
                          const TextTable& table, const StringIndex* strings) {
    return ExtentFinder(view, image, table, strings).Find();
}

} // namespace varnis
