#pragma once

// What the scan's parts share: the bank the scan names strings' CPU
// addresses by, a layout's entries read as the layout search reads them,
// with the bounds the scan needs, and the scan's scores.

#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"
#include "search/table/TableRanking.h"
#include "search/table/TableScan.h"
#include "search/table/TableView.h"
#include "search/text/StringIndex.h"
#include "search/text/TextTable.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace varnis::detail {

inline constexpr std::size_t SmallBank = 8192;
// The largest step between the strings of an any-base table's first three
// entries: longer strings than this are rare in a game's text.
inline constexpr std::int64_t MaxAnyGap = 4096;

// Reads a layout's entries as the layout search does, with the bounds the
// scan needs.
class EntryReader final {
public:
    EntryReader(const Layout& layout, std::span<const std::uint8_t> image, std::size_t split)
        : layout_(layout), image_(image), split_(split), span_(Extent(layout, 1, split)) {}

    // Whether the entry at `at` lies wholly in the PRG data.
    [[nodiscard]] bool Inside(std::int64_t at) const {
        return at >= static_cast<std::int64_t>(layout_.headerSize) &&
               at + static_cast<std::int64_t>(span_) <= static_cast<std::int64_t>(image_.size());
    }
    [[nodiscard]] std::uint64_t Value(std::size_t at) const {
        return RawValue(layout_, image_, at, split_, 0);
    }
    // What the entry's value is compared by: itself, or for a self-relative
    // entry its signed distance counted from its own first byte.
    [[nodiscard]] std::int64_t Compared(std::size_t at) const {
        return ComparedValue(layout_, image_, at, split_, 0);
    }
    [[nodiscard]] std::size_t span() const { return span_; }

private:
    const Layout& layout_;
    std::span<const std::uint8_t> image_;
    std::size_t split_;
    std::size_t span_;
};

// A scanned table of strings scored, all its entries given.
[[nodiscard]] CandidateScore ScoreScannedTable(const TableView& view,
                                               std::span<const std::uint8_t> image,
                                               const TextTable& table, const StringIndex& strings,
                                               const ScanTargets& starts);

// Where a scanned table starts and its score's points; a table of tables
// reads them sorted by position.
struct ScoredStart {
    std::uint32_t position = 0;
    int points = 0;
};

// A table of tables scored by the tables its entries lead to.
[[nodiscard]] CandidateScore ScoreTableOfTables(const TableView& view,
                                                std::span<const std::uint8_t> image,
                                                std::span<const ScoredStart> tables);

} // namespace varnis::detail
