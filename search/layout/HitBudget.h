#pragma once

// How many hits a search may still keep: the bound shared by its layouts and
// threads, and each thread's tally spent from it a batch at a time.

#include "search/layout/Layout.h"
#include "search/rom/RomError.h"

#include <atomic>
#include <cstddef>
#include <utility>

namespace varnis::detail {

// The hits a search may still keep (MaxLayoutHits), shared by its layouts
// and by the threads that search its parts.
class HitBudget final {
public:
    explicit HitBudget(std::size_t most) : most_(most) {}

    void Spend(std::size_t hits) {
        if (spent_.fetch_add(hits, std::memory_order_relaxed) + hits > most_)
            throw RomError(TooManyTablesText(most_));
    }

    [[nodiscard]] std::size_t left() const {
        const std::size_t spent = spent_.load(std::memory_order_relaxed);
        return spent >= most_ ? 0 : most_ - spent;
    }

private:
    const std::size_t most_;
    std::atomic<std::size_t> spent_{0};
};

// One thread's hits, spent from the shared budget a batch at a time: an
// atomic add for each hit, on a line every thread writes, cost more than a
// split table's verification. A search still fails exactly when its hits pass
// the bound, only up to a batch a thread later; each part's end spends the
// rest (Settle), so a search that ends has spent every hit.
class HitTally final {
public:
    explicit HitTally(HitBudget& budget) : budget_(budget) {}
    HitTally(const HitTally&) = delete;
    HitTally& operator=(const HitTally&) = delete;

    void Spend() {
        if (++unspent_ == Batch)
            Settle();
    }
    void Spend(std::size_t hits) {
        unspent_ += hits;
        if (unspent_ >= Batch)
            Settle();
    }
    void Settle() { budget_.Spend(std::exchange(unspent_, 0)); }

    [[nodiscard]] std::size_t left() const {
        const std::size_t left = budget_.left();
        return left > unspent_ ? left - unspent_ : 0;
    }

private:
    static constexpr std::size_t Batch = 1024;
    HitBudget& budget_;
    std::size_t unspent_ = 0;
};

} // namespace varnis::detail
