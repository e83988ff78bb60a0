// The layout search on any image, any layout and any query of up to 24
// entries: the fast search must give exactly the reference loop's hits, and
// every hit must say what its entries hold.
//
// Input: byte 0 is the layout: width 2 + (bits 0-1) modulo 3, big-endian in
// bit 2, split in bit 3, origin (bits 4-5) modulo 3, and the stride above its
// least in bits 6-7. Byte 1 is the query: entry count 2 + (bits 0-2) modulo
// 7, tolerance in bits 3-4, header size in bits 5-7 (times 8); entry-count
// bits of 7 make a long query, whose count, 9 + (bits 0-3), and tolerance,
// bits 4-7, are in the byte that follows, so that tolerances from 4, whose
// candidates are screened sixteen at a time, are reached. The entries
// follow as two bytes each: 0xFFFF is an unknown entry, anything else a
// signed distance from 0x8000, so that tables of the image's own bytes are
// within reach. The remaining bytes are the image.

#include "fuzz/Kernels.h"
#include "fuzz/Require.h"
#include "search/layout/Layout.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace {

using varnis::detail::Kernel;
using varnis::fuzz::Require;

constexpr std::size_t MaxEntries = 24;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static_cast<void>(varnis::fuzz::FuzzedKernels());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    varnis::Layout layout;
    layout.width = 2 + (data[0] & 3) % 3;
    layout.bigEndian = (data[0] & 4) != 0;
    layout.split = (data[0] & 8) != 0;
    layout.origin = static_cast<varnis::Origin>(((data[0] >> 4) & 3) % 3);
    layout.stride = (layout.split ? 1 : layout.width) + (data[0] >> 6);
    layout.headerSize = 8 * std::size_t{static_cast<std::uint8_t>(data[1] >> 5)};

    varnis::LayoutQuery query;
    std::size_t entries = 2 + (data[1] & 7) % 7;
    query.tolerance = (data[1] >> 3) & 3;
    std::size_t at = 2;
    if ((data[1] & 7) == 7) {
        if (size < 3)
            return 0;
        entries = 9 + (data[2] & 15);
        query.tolerance = data[2] >> 4;
        at = 3;
    }
    for (std::size_t j = 0; j < entries && j < MaxEntries; ++j, at += 2) {
        if (at + 2 > size)
            return 0;
        const unsigned word = data[at] | unsigned{data[at + 1]} << 8;
        if (word == 0xFFFF)
            query.addresses.emplace_back();
        else
            query.addresses.emplace_back(0x8000 + static_cast<std::int16_t>(word));
    }
    const std::span<const std::uint8_t> image(data + at, size - at);

    varnis::LayoutHitList expected;
    varnis::reference::SearchLayout(layout, query, image, expected);
    // The one pass for many layouts gets this layout's relatives beside it:
    // the other byte order, origins and narrower widths.
    std::vector<varnis::Layout> relatives = {layout};
    for (const varnis::Origin origin :
         {varnis::Origin::Cpu, varnis::Origin::Any, varnis::Origin::Self})
        for (std::size_t width = 2; width <= layout.width; ++width) {
            varnis::Layout relative = layout;
            relative.origin = origin;
            relative.width = width;
            relative.bigEndian = !layout.bigEndian;
            relatives.push_back(relative);
            relative.bigEndian = layout.bigEndian;
            if (relative != layout)
                relatives.push_back(relative);
        }
    std::vector<varnis::LayoutHitList> relativesExpected(relatives.size());
    for (std::size_t l = 0; l < relatives.size(); ++l)
        varnis::reference::SearchLayout(relatives[l], query, image, relativesExpected[l]);
    for (const Kernel kernel : varnis::fuzz::FuzzedKernels()) {
        // Unbounded, as the reference is: every hit is compared.
        constexpr std::size_t AllHits = std::numeric_limits<std::size_t>::max();
        varnis::LayoutHitList got;
        varnis::detail::SearchLayoutWith(kernel, layout, query, image, got, AllHits);
        Require(got == expected, "the fast layout search agrees with the reference loop");
        std::vector<varnis::LayoutHitList> together;
        varnis::detail::SearchLayoutsWith(kernel, relatives, query, image, together, AllHits);
        Require(together == relativesExpected,
                "the one pass for many layouts agrees with the reference loops");
        // In parts of one to four blocks, on three threads: every part's
        // edge lands somewhere in the image.
        const varnis::detail::SearchParts parts{64 * (1 + image.size() % 4), 3};
        std::vector<varnis::LayoutHitList> inParts;
        varnis::detail::SearchLayoutsWith(kernel, relatives, query, image, inParts, AllHits, parts);
        Require(inParts == relativesExpected,
                "the search in parts on threads agrees with the reference loops");
    }
    Require(expected.empty() || (!varnis::LayoutProblem(layout) && !varnis::QueryProblem(query)),
            "a layout or query with a problem finds nothing");

    for (const varnis::LayoutHit& hit : expected) {
        Require(hit.position >= layout.headerSize, "tables start after the header");
        Require(varnis::MismatchedEntries(layout, query, image, hit).size() <= query.tolerance,
                "no more entries differ than allowed");
    }
    return 0;
}
