#pragma once

// The verifier: the exact test of a candidate that passed the prefilter.
// Every known entry's value less its offset must give one base (all but the
// tolerance of them, with one); the first entry must be a CPU address for
// Origin::Cpu; and of a run of alike split tables only the first is a hit.

#include "search/layout/Layout.h"
#include "search/layout/AlikeTables.h"
#include "search/layout/HitBudget.h"
#include "search/layout/LayoutGeometry.h"
#include "search/layout/LayoutQuery.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace varnis::detail {

// One layout's verifier, on one thread.
class Verifier final {
public:
    Verifier(const Layout& layout, const LayoutQuery& query, QueryEntries& entries,
             std::span<const std::uint8_t> image, HitTally& tally)
        : layout_(layout), query_(query), image_(image), tally_(tally), known_(entries.known),
          bases_(entries.bases), counts_(entries.counts) {
        if (layout.width == 2 && known_.size() == 2 && query.tolerance == 0)
            pair16_ = Pair16{layout,
                             known_[0],
                             known_[1],
                             *query.addresses[known_[0]],
                             *query.addresses[known_[1]],
                             query.addresses.size()};
    }

    // How many more hits the search may keep, the one past them failing.
    [[nodiscard]] std::size_t hitsLeft() const { return tally_.left(); }

    void Verify(std::size_t position, std::size_t splitDistance, LayoutHitList& hits) {
        if (pair16_)
            return VerifyPair16(*pair16_, image_, tally_, position, splitDistance, hits);
        if (!FirstEntryInCpuRange(layout_, image_, position, splitDistance))
            return;
        const std::optional<std::int64_t> base = query_.tolerance == 0
                                                     ? CommonBase(position, splitDistance)
                                                     : AgreedBase(position, splitDistance);
        if (!base)
            return;
        // A run of alike split tables is one hit, its first table's: on
        // uniform bytes every distance of every position matches, and each
        // kept would take memory without bound.
        const auto alike =
            AlikeAfter(layout_, image_, query_.addresses.size(), {position, splitDistance});
        if (!alike)
            return;
        tally_.Spend();
        hits.push_back({static_cast<std::uint32_t>(position),
                        static_cast<std::uint32_t>(splitDistance), *base, *alike});
    }

    // The base every known entry has (value less offset), or nothing at the
    // first that differs.
    [[nodiscard]] std::optional<std::int64_t> CommonBase(std::size_t position,
                                                         std::size_t splitDistance) const {
        std::int64_t base = 0;
        for (std::size_t i = 0; i < known_.size(); ++i) {
            const std::int64_t value =
                ComparedValue(layout_, image_, position, splitDistance, known_[i]) -
                *query_.addresses[known_[i]];
            if (i == 0)
                base = value;
            else if (value != base)
                return std::nullopt;
        }
        return base;
    }

    // The base all but at most the tolerance of the known entries have. With
    // more than twice the tolerance known it is their majority, unique: the
    // commonest base so far, counted base by base, ends the test as soon as
    // more than the tolerance differ from it. On bytes that repeat, most
    // positions pass the prefilter, and each then costs a few entries
    // past the tolerance rather than every entry against every candidate.
    [[nodiscard]] std::optional<std::int64_t> AgreedBase(std::size_t position,
                                                         std::size_t splitDistance) {
        const std::size_t tolerance = query_.tolerance;
        std::size_t distinct = 0; // bases_[0 .. distinct) with counts_
        std::size_t most = 0;
        std::int64_t commonest = 0;
        for (std::size_t i = 0; i < known_.size(); ++i) {
            const std::int64_t value =
                ComparedValue(layout_, image_, position, splitDistance, known_[i]) -
                *query_.addresses[known_[i]];
            std::size_t d = 0;
            while (d < distinct && bases_[d] != value)
                ++d;
            if (d == distinct) {
                bases_[distinct] = value;
                counts_[distinct++] = 0;
            }
            if (++counts_[d] > most) {
                most = counts_[d];
                commonest = value;
            }
            if (i + 1 - most > tolerance)
                return std::nullopt;
        }
        return commonest;
    }

    // The commonest search of many hits: two known entries of 16 bits and
    // no tolerance, where the general test's loops and optional hit cost
    // more than the test. What its test reads, as values: a copy held where
    // it runs on thousands of candidates stays in registers, where members
    // read through references would be read again after each hit written.
    struct Pair16 {
        Layout layout;
        std::size_t first, second; // the known entries
        std::int64_t firstOffset, secondOffset;
        std::size_t entries; // the query's
    };
    [[nodiscard]] const std::optional<Pair16>& pair16() const { return pair16_; }
    [[nodiscard]] HitTally& tally() const { return tally_; }

    // Verify for a Pair16 search: the same rules on the two values. Inline.
    [[gnu::always_inline]] static void
    VerifyPair16(const Pair16& pair, std::span<const std::uint8_t> image, HitTally& tally,
                 std::size_t position, std::size_t splitDistance, LayoutHitList& hits) {
        const Layout& layout = pair.layout;
        const std::size_t spread = layout.split ? splitDistance : 1;
        const std::size_t low = layout.bigEndian ? spread : 0;
        const std::size_t high = layout.bigEndian ? 0 : spread;
        const std::uint8_t* const table = image.data() + position;
        if (layout.origin == Origin::Cpu && table[high] < 0x80)
            return;
        const auto baseOf = [&](std::size_t entry, std::int64_t offset) {
            const std::size_t at = entry * layout.stride;
            std::int64_t value = table[at + high] << 8 | table[at + low];
            if (layout.origin == Origin::Self)
                value = static_cast<std::int16_t>(value) + static_cast<std::int64_t>(position + at);
            return value - offset;
        };
        const std::int64_t base = baseOf(pair.first, pair.firstOffset);
        if (baseOf(pair.second, pair.secondOffset) != base)
            return;
        const auto alike = AlikeAfter(layout, image, pair.entries, {position, splitDistance});
        if (!alike)
            return;
        tally.Spend();
        hits.push_back({static_cast<std::uint32_t>(position),
                        static_cast<std::uint32_t>(splitDistance), base, *alike});
    }

private:
    const Layout& layout_;
    const LayoutQuery& query_;
    std::span<const std::uint8_t> image_;
    HitTally& tally_;
    const std::vector<std::size_t>& known_;
    std::vector<std::int64_t>& bases_;
    std::vector<std::uint32_t>& counts_; // how many entries have each of bases_
    std::optional<Pair16> pair16_;
};

} // namespace varnis::detail
