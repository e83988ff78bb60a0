// The search's parts and threads: a large image's positions in parts, the
// first ones on the caller's thread while the rest would take it little
// time, the others shared by worker threads (SearchParts), and the
// parts' hits appended in order.

#include "search/layout/Layout.h"
#include "search/layout/WorkerThreads.h"
#include "search/layout/HitBudget.h"
#include "search/layout/LayoutStages.h"
#include "search/layout/PartSearch.h"
#include "search/layout/Prefilter.h"

#include "search/kernels/KernelTable.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace varnis {

namespace detail {

namespace {

// A search's positions, from begin to end, in parts of `positions`, but
// for the last `threads` parts' worth, in parts a quarter as long: the
// threads take their last parts at different times, and end together
// sooner with short ones. Parts are whole blocks but the last.
class ImageParts {
public:
    ImageParts(std::size_t begin, std::size_t end, std::size_t positions, std::size_t threads)
        : begin_(begin), end_(end), positions_(positions),
          shortPositions_(
              std::max(BlockPositions, positions / 4 / BlockPositions * BlockPositions)),
          longParts_(end - begin > threads * positions
                         ? (end - begin - threads * positions) / positions
                         : 0) {}

    [[nodiscard]] std::size_t count() const {
        return longParts_ + (end_ - shortFrom() + shortPositions_ - 1) / shortPositions_;
    }
    [[nodiscard]] std::size_t from(std::size_t part) const {
        return part < longParts_ ? begin_ + part * positions_
                                 : shortFrom() + (part - longParts_) * shortPositions_;
    }
    [[nodiscard]] std::size_t to(std::size_t part) const {
        return std::min(from(part) + (part < longParts_ ? positions_ : shortPositions_), end_);
    }
    [[nodiscard]] std::size_t end() const { return end_; }

private:
    [[nodiscard]] std::size_t shortFrom() const { return begin_ + longParts_ * positions_; }

    std::size_t begin_;
    std::size_t end_;
    std::size_t positions_;
    std::size_t shortPositions_;
    std::size_t longParts_;
};

// Maps now, in one call, the pages that lie wholly in [begin, begin + bytes)
// of memory this process holds, whose bytes do not change: written one by
// one, each page stops the writer at its first write, a few microseconds
// on a virtual machine. Where the system cannot, they are mapped as written.
void MapPagesNow(const void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto from = (reinterpret_cast<std::uintptr_t>(begin) + page - 1) / page * page;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)bytes;
#endif
}

// The parts from `first` on, on this thread with `search` and on others,
// each with a part search makeSearch made, each taking the next part left into lists of
// that part's own. Without one this thread makes one too, once the
// others are woken: making a part search of many layouts takes about as long as a
// wake. This thread appends the parts' hits to hits in order as they are
// done, between its own parts and while the others end theirs: a search of
// many hits writes them all a second time, into fresh memory, and that
// costs about as much as the search. So that it costs less, this thread
// first maps the room the hits to come will take at the pace so far, while
// the others wake (with no part before, after its first part, while they
// search), and each other thread frees its own parts' lists:
// a list freed here, into the memory of the thread that made it, waits for
// that thread, and freeing them all at the end took a third of a
// millisecond. An error on any thread stops them all and is thrown here.
template <class MakeSearch>
void SearchOnThreads(std::size_t threads, const ImageParts& parts, std::size_t first,
                     PartSearch* search, std::vector<LayoutHitList>& hits, std::size_t maxHits,
                     MakeSearch makeSearch) {
    const std::size_t left = parts.count() - first;
    // Each part's lists are made by the thread that searches it.
    std::vector<std::vector<LayoutHitList>> partHits(left);
    std::vector<std::atomic<bool>> searched(left);
    // Room for the hits of the parts left at the pace of `sample`, the lists
    // of `sampled` positions, and half as much again (room never written
    // costs nothing, and growing a list writes it again); the room that
    // pace will write is mapped now, in one call.
    const std::size_t positionsLeft = parts.end() - parts.from(first);
    const auto reserveAtPace = [&](std::span<const LayoutHitList> sample, std::size_t sampled) {
        for (std::size_t l = 0; l < hits.size(); ++l) {
            // No more than the search may keep in all.
            const std::size_t expected =
                std::min(sample[l].size() * positionsLeft / sampled, maxHits);
            hits[l].reserve(hits[l].size() + expected * 3 / 2);
            MapPagesNow(hits[l].data() + hits[l].size(), expected * sizeof(LayoutHit));
        }
    };
    std::atomic<std::size_t> nextPart{first};
    std::atomic<bool> failed{false};
    std::vector<std::exception_ptr> errors(threads);
    // The parts appended to hits, all by this thread.
    std::atomic<std::size_t> appended{0};
    const auto appendSearched = [&] {
        for (std::size_t part = appended.load(std::memory_order_relaxed);
             part < left && searched[part].load(std::memory_order_acquire); ++part) {
            for (std::size_t l = 0; l < hits.size(); ++l)
                hits[l].insert(hits[l].end(), partHits[part][l].begin(), partHits[part][l].end());
            appended.store(part + 1, std::memory_order_release);
        }
    };
    // Another thread frees the lists of the parts it searched once they
    // are appended, into its own memory and beside the others.
    const auto freeAppended = [&](std::span<const std::size_t> searchedHere) {
        for (const std::size_t part : searchedHere) {
            while (appended.load(std::memory_order_acquire) <= part) {
                if (failed.load(std::memory_order_relaxed))
                    return;
                std::this_thread::yield();
            }
            std::vector<LayoutHitList>().swap(partHits[part]);
        }
    };
    WorkerThreads::Shared().Run(threads, [&](std::size_t thread) {
        try {
            // This thread reserves at the pace of the parts before, while
            // the others wake, or with none before after its first part.
            bool reserved = thread != 0;
            if (thread == 0 && first != 0) {
                reserveAtPace(hits, parts.from(first) - parts.from(0));
                reserved = true;
            }
            // A thread's own part search is made once it has a part: one woken
            // after the last is taken leaves at once.
            std::optional<PartSearch> own;
            PartSearch* searching = thread == 0 ? search : nullptr;
            std::vector<std::size_t> searchedHere;
            // This thread's parts before searchedHere[kept] hold no lists
            // any more: those appended are taken back for the next part,
            // emptied, their room kept, rather than allocating lists for
            // every part (a quarter fewer allocations on 15 threads).
            std::size_t kept = 0;
            for (std::size_t part; !failed.load(std::memory_order_relaxed) &&
                                   (part = nextPart.fetch_add(1)) < parts.count();) {
                if (searching == nullptr) {
                    makeSearch(own);
                    searching = &*own;
                }
                std::vector<LayoutHitList>& lists = partHits[part - first];
                if (kept < searchedHere.size() &&
                    appended.load(std::memory_order_acquire) > searchedHere[kept]) {
                    lists = std::move(partHits[searchedHere[kept++]]);
                    for (LayoutHitList& list : lists)
                        list.clear();
                } else {
                    lists.resize(hits.size());
                }
                searching->Search(parts.from(part), parts.to(part), lists);
                searched[part - first].store(true, std::memory_order_release);
                if (!reserved) {
                    reserveAtPace(lists, parts.to(part) - parts.from(part));
                    reserved = true;
                }
                searchedHere.push_back(part - first);
                if (thread == 0)
                    appendSearched();
            }
            if (thread == 0)
                while (appended.load(std::memory_order_relaxed) < left &&
                       !failed.load(std::memory_order_relaxed)) {
                    appendSearched();
                    std::this_thread::yield();
                }
            else
                freeAppended(std::span(searchedHere).subspan(kept));
        } catch (...) {
            errors[thread] = std::current_exception();
            failed = true;
        }
    });
    for (const std::exception_ptr& error : errors)
        if (error)
            std::rethrow_exception(error);
}

// As many threads as the machine runs at once, up to MaxSearchThreads.
// Asked once: the system reads a file to tell.
std::size_t MachineThreads() {
    static const std::size_t threads =
        std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MaxSearchThreads);
    return threads;
}

} // namespace

void SearchLayoutWith(Kernel kernel, const Layout& layout, const LayoutQuery& query,
                      std::span<const std::uint8_t> image, LayoutHitList& hits, std::size_t maxHits,
                      SearchParts parts) {
    SearchLayoutWith(kernel, layout, query, image, hits, maxHits, parts, FastPaths{});
}

void SearchLayoutsWith(Kernel kernel, std::span<const Layout> layouts, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits,
                       std::size_t maxHits, SearchParts parts) {
    SearchLayoutsWith(kernel, layouts, query, image, hits, maxHits, parts, FastPaths{});
}

void SearchLayoutWith(Kernel kernel, const Layout& layout, const LayoutQuery& query,
                      std::span<const std::uint8_t> image, LayoutHitList& hits, std::size_t maxHits,
                      SearchParts parts, FastPaths paths) {
    std::vector<LayoutHitList> lists;
    SearchLayoutsWith(kernel, std::span(&layout, 1), query, image, lists, maxHits, parts, paths);
    if (hits.empty())
        hits = std::move(lists[0]);
    else
        hits.insert(hits.end(), lists[0].begin(), lists[0].end());
}

void SearchLayoutsWith(Kernel kernel, std::span<const Layout> layouts, const LayoutQuery& query,
                       std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits,
                       std::size_t maxHits, SearchParts parts, FastPaths paths) {
    HitBudget budget(maxHits);
    hits.resize(layouts.size());
    if (QueryProblem(query))
        return;
    const KernelTable& kernels = KernelsOf(kernel);
    const auto [begin, end] = PartSearch::PositionsOf(layouts, query, image.size());
    if (begin >= end)
        return;
    // Parts of whole blocks, so that only the last one ends in positions
    // tried one by one.
    const std::size_t positions =
        std::max(BlockPositions, parts.positions / BlockPositions * BlockPositions);
    const std::size_t machineThreads = parts.threads != 0 ? parts.threads : MachineThreads();
    const ImageParts imageParts(begin, end, positions, machineThreads);
    const std::size_t count = imageParts.count();
    const bool plainlyLong =
        layouts.size() * ((end - begin + positions - 1) / positions) >= parts.threadsAtOnceFrom;
    const auto makeSearch = [&](std::optional<PartSearch>& search) {
        search.emplace(kernels, budget, layouts, query, image, paths);
    };
    // Unless told how many threads, the parts one after another, for as
    // long as those left would take less than aloneUnder at the pace so far,
    // unless the search is plainly long: that one wakes the threads first.
    std::optional<PartSearch> search;
    std::size_t first = 0;
    if (parts.threads == 0 && !plainlyLong) {
        makeSearch(search);
        const auto start = std::chrono::steady_clock::now();
        while (first < count) {
            search->Search(imageParts.from(first), imageParts.to(first), hits);
            ++first;
            const std::size_t done = imageParts.to(first - 1) - begin;
            const auto spent = std::chrono::steady_clock::now() - start;
            if (first < count && spent * (end - begin - done) / done > parts.aloneUnder)
                break;
        }
    }
    const std::size_t threads = std::min(count - first, machineThreads);
    if (threads > 1) {
        SearchOnThreads(threads, imageParts, first, search ? &*search : nullptr, hits, maxHits,
                        makeSearch);
    } else if (first < count) {
        if (!search)
            makeSearch(search);
        search->Search(imageParts.from(first), end, hits);
    }
}

} // namespace detail

void SearchLayout(const Layout& layout, const LayoutQuery& query,
                  std::span<const std::uint8_t> image, LayoutHitList& hits) {
    detail::SearchLayoutWith(detail::BestKernel(), layout, query, image, hits);
}

void SearchLayouts(std::span<const Layout> layouts, const LayoutQuery& query,
                   std::span<const std::uint8_t> image, std::vector<LayoutHitList>& hits) {
    detail::SearchLayoutsWith(detail::BestKernel(), layouts, query, image, hits);
}

} // namespace varnis
