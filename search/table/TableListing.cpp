/*
 * Builds the rows a view of a pointer table shows: the text table is picked first, MakeTableDump
 * reads entries and strings through it, and each dumped entry is then copied out beside its raw
 * pointer bytes.
 */
#include "search/table/TableListing.h"

#include <utility>

namespace varnis {

TableListing ListTable(const TableView& view, std::span<const std::uint8_t> image,
                       const TextTable* tableFile) {
    TableListing listing;
    listing.ascii = tableFile == nullptr;
    listing.table = tableFile != nullptr ? *tableFile : AsciiTable();
    listing.dump = MakeTableDump(view, image, listing.table);
    listing.entries.reserve(listing.dump.entries.size());
    for (const DumpedEntry& dumped : listing.dump.entries) {
        ListedEntry entry;
        // Taken before the push, so it equals the entry's place in listing.dump.entries.
        entry.number = listing.entries.size();
        entry.index = dumped.index;
        entry.entryAt = dumped.entryAt;
        // Stored byte b is the one worth 256^b little-endian, 256^(width-1-b)
        // big-endian.
        for (std::size_t stored = 0; stored < view.width; ++stored) {
            const std::size_t weight = view.bigEndian ? view.width - 1 - stored : stored;
            const std::uint32_t at = BytePosition(view, dumped.entryAt, weight);
            entry.bytePositions.push_back(at);
            entry.bytes.push_back(image[at]);
        }
        entry.pointer = dumped.pointer;
        entry.target = dumped.target;
        entry.text = dumped.decoded.text + dumped.decoded.endText;
        // MakeRuns decoded the string only up to the next target, so where another entry leads
        // into the middle of it, just the bytes before that point count.
        entry.length = dumped.decoded.length;
        entry.given = dumped.given;
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

} // namespace varnis
