#pragma once

// What the fast search reads of a query: its known entries and the order the
// prefilter pairs them in, worked out once for all the layouts of a search.

#include "search/layout/Layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnis::detail {

// The indices of the query's known entries, ascending.
[[nodiscard]] std::vector<std::size_t> KnownEntries(const LayoutQuery& query);

// The known entries in the order the prefilter pairs them: each entry next
// to a later one whose offset differs where there is one, so that a pair's
// wanted difference is not zero and runs of one byte value (padding,
// cleared memory) do not pass everywhere.
[[nodiscard]] std::vector<std::size_t> PairingOrder(const LayoutQuery& query,
                                                    std::vector<std::size_t> known);

// What every layout's plan reads of the query, worked out once for a search
// of many layouts (made on each thread, as it wakes): the known entries,
// the order the prefilter pairs them in, and the room for their bases
// that one thread's verifiers share, one after another.
struct QueryEntries {
    explicit QueryEntries(const LayoutQuery& query)
        : known(KnownEntries(query)), pairing(PairingOrder(query, known)), bases(known.size()),
          counts(known.size()) {}

    std::vector<std::size_t> known;
    std::vector<std::size_t> pairing;
    std::vector<std::int64_t> bases;
    std::vector<std::uint32_t> counts;
};

} // namespace varnis::detail
