#pragma once

// The random choices and the byte bookkeeping the generators share.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "testroms/LabelledRom.h"

namespace varnis::testroms::detail {

inline constexpr std::size_t InesHeaderSize = 16;
inline constexpr std::size_t TrainerSize = 512;
inline constexpr std::size_t PrgUnit = 16384;
inline constexpr std::size_t SmallBank = 8192;

// Bytes from a table's first byte to one past its last.
inline std::size_t Extent(const Layout& layout, std::size_t entries, std::size_t splitDistance) {
    const std::size_t last = (entries - 1) * layout.stride;
    return layout.split ? last + (layout.width - 1) * splitDistance + 1 : last + layout.width;
}

// The bits an entry's value holds: widths are 2 to 4 bytes.
inline std::uint64_t Mask(const Layout& layout) {
    return (std::uint64_t{1} << (8 * layout.width)) - 1;
}

inline std::size_t PrgStart(HeaderKind header) {
    switch (header) {
    case HeaderKind::Ines:
    case HeaderKind::Nes2:
        return InesHeaderSize;
    case HeaderKind::Trainer:
        return InesHeaderSize + TrainerSize;
    case HeaderKind::None:
        return 0;
    }
    return 0;
}

class Generator final {
public:
    explicit Generator(std::uint32_t seed) : random_(seed) {}

    std::mt19937& random() { return random_; }

    // 0 .. n - 1.
    std::size_t Below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    std::size_t Between(std::size_t low, std::size_t high) { return low + Below(high - low + 1); }

    // n distinct values of from .. to - 1, ascending.
    std::vector<std::size_t> Pick(std::size_t n, std::size_t from, std::size_t to) {
        std::vector<std::size_t> all(to - from);
        std::iota(all.begin(), all.end(), from);
        std::shuffle(all.begin(), all.end(), random_);
        all.resize(n);
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    std::mt19937 random_;
};

// Byte ranges already holding a table or a text block.
class Occupancy final {
public:
    [[nodiscard]] bool Free(std::size_t begin, std::size_t end) const {
        return std::none_of(used_.begin(), used_.end(), [&](const auto& range) {
            return begin < range.second && range.first < end;
        });
    }
    void Take(std::size_t begin, std::size_t end) { used_.emplace_back(begin, end); }

private:
    std::vector<std::pair<std::size_t, std::size_t>> used_;
};

// A free place for a table of `extent` bytes between prgStart and prgEnd,
// `margin` bytes clear of anything either side. Self-relative tables lie
// near their strings, so that 16 bits reach.
inline std::size_t PlaceTable(Generator& generator, const Occupancy& occupancy,
                              const Layout& layout, std::size_t prgStart, std::size_t prgEnd,
                              std::size_t textStart, std::size_t extent, std::size_t margin) {
    constexpr int PlacementTries = 10000;
    std::size_t low = prgStart + margin;
    std::size_t high = prgEnd - extent - margin;
    if (layout.origin == Origin::Self) {
        low = std::max(low, textStart > PrgUnit ? textStart - PrgUnit : 0);
        high = std::min(high, textStart + PrgUnit);
    }
    for (int tries = 0; tries < PlacementTries; ++tries) {
        const std::size_t tableStart = generator.Between(low, high);
        if (occupancy.Free(tableStart - margin, tableStart + extent + margin))
            return tableStart;
    }
    throw std::invalid_argument("no room for a table");
}

// The base a planted table's entries count from: a CPU window for the text's
// 8 KB bank (and the bank number above 16 bits), an offset counted from
// near the text's start, or a small bias on each entry's own position.
inline std::int64_t ChooseBase(Generator& generator, const Layout& layout, std::size_t prgStart,
                               std::size_t textBank, std::size_t textStart) {
    switch (layout.origin) {
    case Origin::Cpu: {
        const std::int64_t window = 0x8000 + 0x2000 * static_cast<std::int64_t>(generator.Below(3));
        const std::int64_t bankStart = static_cast<std::int64_t>(prgStart + textBank * SmallBank);
        std::int64_t base = window - bankStart;
        if (layout.width >= 3)
            base += static_cast<std::int64_t>(textBank) << 16;
        return base;
    }
    case Origin::Any:
        return static_cast<std::int64_t>(generator.Below(0x1000)) -
               static_cast<std::int64_t>(textStart);
    case Origin::Self:
        return static_cast<std::int64_t>(generator.Below(3));
    }
    return 0;
}

} // namespace varnis::testroms::detail
