/*
 * Sorts a query's entries into known and unknown, orders the known ones for pairing, rejects
 * queries that would match too much, and compares a hit with the query entry by entry. Entries are
 * named by their index in the query's addresses throughout, so gaps keep their place in the table.
 */
#include "search/layout/LayoutQuery.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>

namespace varnis {

namespace detail {

std::vector<std::size_t> KnownEntries(const LayoutQuery& query) {
    std::vector<std::size_t> known;
    known.reserve(query.addresses.size());
    // Tests whether an address is present, not its value, so a known offset of 0 counts.
    for (std::size_t i = 0; i < query.addresses.size(); ++i)
        if (query.addresses[i])
            known.push_back(i);
    return known;
}

// Takes entries off the front of its own copy of the list, two per round. Offsets 5, 5, 9, 7 give
// the order 0, 2, 1, 3: entry 0 skips its equal neighbour for entry 2, then 1 pairs with 3. With
// an odd count the last entry stands alone.
std::vector<std::size_t> PairingOrder(const LayoutQuery& query, std::vector<std::size_t> known) {
    std::vector<std::size_t> order;
    order.reserve(known.size());
    while (!known.empty()) {
        const std::size_t first = known.front();
        known.erase(known.begin());
        order.push_back(first);
        if (known.empty())
            break;
        auto partner = std::find_if(known.begin(), known.end(), [&](std::size_t j) {
            return *query.addresses[j] != *query.addresses[first];
        });
        // When the offsets left are all equal to this one, the next entry is taken anyway, so that
        // no known entry is dropped from the order.
        if (partner == known.end())
            partner = known.begin();
        order.push_back(*partner);
        known.erase(partner);
    }
    return order;
}

} // namespace detail

using detail::KnownEntries;

std::optional<std::string> QueryProblem(const LayoutQuery& query) {
    const std::size_t known = KnownEntries(query).size();
    if (known < 2)
        return std::string("at least two offsets must be known");
    // Above this limit, the entries that must agree are more than half, so two different bases
    // can't both win them: with a tolerance of 1, 2 of 3 known offsets must agree.
    if (known <= 2 * query.tolerance)
        return "a tolerance of " + std::to_string(query.tolerance) + " needs more than " +
               std::to_string(2 * query.tolerance) + " known offsets";
    // Entries that may all lead to one place match any table whose entries
    // all do: every run of padding, millions of tables that say nothing.
    std::map<std::int64_t, std::size_t> same;
    std::size_t most = 0;
    for (const auto& address : query.addresses)
        if (address)
            most = std::max(most, ++same[*address]);
    // A table leading to one place agrees with the most frequent offset, and the tolerance
    // forgives the rest. Offsets 10, 10, 10, 20 with a tolerance of 1 are refused, as 3 + 1
    // reaches 4; 10, 10, 20, 20 pass, as 2 + 1 does not.
    if (most + query.tolerance >= known) {
        if (query.tolerance == 0)
            return std::string("the known offsets are all the same, and any table whose "
                               "pointers all lead to one place would match");
        return std::to_string(most) + " of the " + std::to_string(known) +
               " known offsets are the same, and with a tolerance of " +
               std::to_string(query.tolerance) +
               " any table whose pointers all lead to one place would match";
    }
    return std::nullopt;
}

std::vector<std::uint32_t> UnknownEntries(const LayoutQuery& query) {
    std::vector<std::uint32_t> unknown;
    for (std::size_t i = 0; i < query.addresses.size(); ++i)
        if (!query.addresses[i])
            unknown.push_back(static_cast<std::uint32_t>(i));
    return unknown;
}

// Judges each entry against the hit's one base, so the list holds the entries that disagree with
// it. Unknown entries are left out, having nothing to compare; UnknownEntries gives those.
std::vector<std::uint32_t> MismatchedEntries(const Layout& layout, const LayoutQuery& query,
                                             std::span<const std::uint8_t> image,
                                             const LayoutHit& hit) {
    std::vector<std::uint32_t> mismatched;
    for (std::size_t j = 0; j < query.addresses.size(); ++j)
        if (query.addresses[j] && EntryTarget(layout, image, hit, j) != *query.addresses[j])
            mismatched.push_back(static_cast<std::uint32_t>(j));
    return mismatched;
}

} // namespace varnis
