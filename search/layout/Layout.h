#pragma once

// The ways games store a table of text pointers, and the length-pattern search
// generalised to all of them, as the command-line finder offers it. Layout{}
// stores the window's tables, but its search is not the window's
// (SearchByLengths): the window scans positions up to the image's size less
// 8 and searches offsets that are all the same, where SearchLayout reads
// tables up to the image's end and refuses such offsets (QueryProblem).

#include "search/kernels/Kernel.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace varnis {

// What an entry's value is counted from.
enum class Origin {
    Cpu,  // a CPU address: the first entry's bits 8-15 are 0x80 or more
    Any,  // any base: only the differences between entries count
    Self, // each entry is a signed distance from its own first byte
};

// One way of storing a table. An entry is width bytes. Without split, entry j
// starts at p + j * stride and its bytes lie one after another. With split,
// byte b of entry j lies at p + j * stride + b * L: all low bytes, then all
// high bytes L bytes later, L found by the search.
struct Layout {
    std::size_t width = 2;
    bool bigEndian = false;
    std::size_t stride = 2;
    bool split = false;
    Origin origin = Origin::Cpu;
    // Bytes before the PRG data: the scan starts there.
    std::size_t headerSize = 16;

    friend bool operator==(const Layout&, const Layout&) = default;
};

// Every layout --all-layouts tries, most specific first: CPU addresses, then
// self-relative, then any base; within each, by stride (up to 8), then width,
// little-endian before big-endian, and split tables last.
[[nodiscard]] std::vector<Layout> AllLayouts(std::size_t headerSize);

// A short name for the layout as a result line shows it, such as
// "16-bit LE, stride 4, CPU" or "16-bit LE split, any base".
[[nodiscard]] std::string LayoutName(const Layout& layout);

// Why a layout cannot be searched ("--stride 1 is less than the width 2"), or
// nothing when it can.
[[nodiscard]] std::optional<std::string> LayoutProblem(const Layout& layout);

// The string offsets a table should lead to, in table order. An unknown
// offset stands for an entry that is not tested. Up to tolerance of the
// tested entries may point elsewhere.
struct LayoutQuery {
    std::vector<std::optional<std::int64_t>> addresses;
    std::size_t tolerance = 0;
};

// Why a query cannot be searched, or nothing when it can. At least two
// offsets must be known, and more than twice the tolerance, so that the
// entries that match agree on one base; and the entries that must match
// may not all share one offset.
[[nodiscard]] std::optional<std::string> QueryProblem(const LayoutQuery& query);

// The indices of the query's unknown entries, ascending: no hit tests them.
[[nodiscard]] std::vector<std::uint32_t> UnknownEntries(const LayoutQuery& query);

// A table found: where it starts, the distance of its high bytes when split,
// and the base its entries agree on. Which entries it leaves untested
// (UnknownEntries) and which tested ones lead elsewhere (MismatchedEntries)
// follow from the query and the bytes, so that a search's thousands of hits
// are small plain values, copied whole.
struct LayoutHit {
    std::uint32_t position = 0;
    std::uint32_t splitDistance = 0;
    // The value every matching entry has minus its string's offset.
    std::int64_t base = 0;
    // How many further tables, each a step on, hold the same entries as
    // this one (see SearchLayout).
    std::uint32_t alikeTables = 0;

    friend bool operator==(const LayoutHit&, const LayoutHit&) = default;
};

using LayoutHitList = std::vector<LayoutHit>;

// The raw value of entry j of the table at position with this split
// distance, as its bytes say (unsigned).
[[nodiscard]] std::uint64_t EntryValue(const Layout& layout, std::span<const std::uint8_t> image,
                                       std::size_t position, std::size_t splitDistance,
                                       std::size_t entry);

// The file offset entry j of a hit leads to: its value less the hit's base,
// counted from its own position for Origin::Self.
[[nodiscard]] std::int64_t EntryTarget(const Layout& layout, std::span<const std::uint8_t> image,
                                       const LayoutHit& hit, std::size_t entry);

// The indices of the query's known entries that the hit's table does not
// lead to their offsets, ascending: no more than the query's tolerance.
[[nodiscard]] std::vector<std::uint32_t> MismatchedEntries(const Layout& layout,
                                                           const LayoutQuery& query,
                                                           std::span<const std::uint8_t> image,
                                                           const LayoutHit& hit);

// The bytes of the table's first entry in file order, for the result line.
[[nodiscard]] std::vector<std::uint8_t>
FirstEntryBytes(const Layout& layout, std::span<const std::uint8_t> image, const LayoutHit& hit);

// Appends every table of this layout that the query matches, in ascending
// position and, for split tables, ascending distance. Positions run from the
// header's end; a table must lie wholly inside the image. Split distances run
// from just past the low bytes ((n - 1) * stride + 1, n for packed bytes) up
// to 256. A layout or query with a problem finds nothing.
//
// Alike split tables. When every high byte a 16-bit split table's entries
// read is one byte value, the table a step on (little-endian: a distance
// further; big-endian: a position on and a distance back) reads those same
// high bytes and the same low bytes. The query cannot tell such tables
// apart, and swapping two entries edits the same bytes in each, so a run of
// them is one candidate: the same chance match, or a real table whose
// strings share a page, seen from many distances. The search gives it as
// one hit, its first table's, whose alikeTables counts the rest.
void SearchLayout(const Layout& layout, const LayoutQuery& query,
                  std::span<const std::uint8_t> image, LayoutHitList& hits);

// The most hits one search keeps, over all its layouts: past them it throws
// RomError with TooManyTablesText. Millions of tables say nothing, and a
// file of bytes rising one by one can match hundreds at every position.
inline constexpr std::size_t MaxLayoutHits = 2'000'000;
[[nodiscard]] std::string TooManyTablesText(std::size_t most);

// The tables a hit stands for, each as a hit of its own: the hit's table,
// then each of its alike tables. Their entries read the same, but those
// past the query's may not.
[[nodiscard]] LayoutHitList AlikeHits(const Layout& layout, std::span<const std::uint8_t> image,
                                      const LayoutHit& hit);

// Whether the hit stands for the table at this position and split distance:
// it is that table or one of its alike tables.
[[nodiscard]] bool HitCovers(const Layout& layout, const LayoutHit& hit, std::size_t position,
                             std::size_t splitDistance);

// The 16-bit values the set-off search accepts for a first address: its
// offset less the header within its 64 KB window, stepped up by 0x2000, above
// $80FF and below $FF00; the window's rule when the header is 16 bytes.
[[nodiscard]] std::vector<std::uint16_t> SetOffValues(std::int64_t firstAddress,
                                                      std::size_t headerSize);

// Appends, in ascending position from the header's end, every entry of the
// layout (split tables have none) whose low 16 bits are one of the values.
void SearchSetOffLayout(const Layout& layout, std::span<const std::uint16_t> values,
                        std::span<const std::uint8_t> image, LayoutHitList& hits);

// Every layout's tables, each list as SearchLayout would fill it (hits is
// resized to one list per layout), with one pass over the image for all the
// unsplit layouts: what --all-layouts runs.
void SearchLayouts(std::span<const Layout> layouts, const LayoutQuery& query,
                   std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits);

namespace detail {
// A large image's positions are searched in parts of this many. With 0
// threads the caller searches them in turn while those left would take it
// less than aloneUnder at its pace so far (the first woken thread may start
// a tenth of a millisecond or more later on a loaded machine, while the
// caller goes on at once), then the rest go to as many
// threads as the machine runs at once, up to MaxSearchThreads, each taking
// the next part left; with a number, that many threads share all the parts
// from the start. A search of at least threadsAtOnceFrom layouts times
// parts, as --all-layouts on a large image is, is plainly long: it wakes
// the threads before it makes its layouts' plans, and they wake while the
// caller makes its own and searches its first part. The hits are the same,
// in the same order, whatever the parts and threads. Parts are small so
// that threads woken late, or slowed beside the others, still end
// together: with four times as many positions, one thread's last part ran
// well after every other's. The last parts, as many positions as a part
// for each thread, are a quarter as long.
inline constexpr std::size_t SearchPartPositions = 65536;
inline constexpr std::size_t MaxSearchThreads = 16;
struct SearchParts {
    std::size_t positions = SearchPartPositions;
    std::size_t threads = 0;
    std::chrono::microseconds aloneUnder{300};
    std::size_t threadsAtOnceFrom = 1024;
};

// The same with a chosen prefilter kernel, bound on hits and parts, for
// tests and benchmarks.
void SearchLayoutWith(Kernel kernel, const Layout& layout, const LayoutQuery& query,
                      std::span<const std::uint8_t> image, LayoutHitList& hits,
                      std::size_t maxHits = MaxLayoutHits, SearchParts parts = {});
void SearchLayoutsWith(Kernel kernel, std::span<const Layout> layouts, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits,
                       std::size_t maxHits = MaxLayoutHits, SearchParts parts = {});
} // namespace detail

namespace reference {
// Every position and distance tried in turn, every tested entry compared: the
// plain reading that the fast search must agree with on every image.
void SearchLayout(const Layout& layout, const LayoutQuery& query,
                  std::span<const std::uint8_t> image, LayoutHitList& hits);
} // namespace reference

} // namespace varnis
