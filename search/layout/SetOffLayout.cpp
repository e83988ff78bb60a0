// The set-off search: every entry of an unsplit layout whose low 16 bits are
// one of a few values, the 0x2000 steps of one first address.

#include "search/layout/Layout.h"
#include "search/layout/LayoutGeometry.h"
#include "search/layout/Prefilter.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace varnis {

using detail::Bytes;
using detail::Lanes;
using detail::StoredIndex;
using detail::Vector16;

std::vector<std::uint16_t> SetOffValues(std::int64_t firstAddress, std::size_t headerSize) {
    const std::int64_t off =
        static_cast<std::int64_t>(static_cast<std::uint64_t>(firstAddress) % 65536) -
        static_cast<std::int64_t>(headerSize);
    const std::int64_t low = off & 0xFF;
    std::vector<std::uint16_t> values;
    // Division truncates toward zero, as the window's rule does: -11 gives 0.
    for (std::int64_t high = off / 256; high < 0xFF; high += 0x20)
        if (high > 0x80)
            values.push_back(static_cast<std::uint16_t>(high << 8 | low));
    return values;
}

void SearchSetOffLayout(const Layout& layout, std::span<const std::uint16_t> values,
                        std::span<const std::uint8_t> image, LayoutHitList& hits) {
    if (layout.split || LayoutProblem(layout) || values.empty() || image.size() < layout.width)
        return;
    std::array<bool, 65536> accepted{};
    bool oneLowByte = true;
    for (const std::uint16_t value : values) {
        accepted[value] = true;
        oneLowByte = oneLowByte && (value & 0xFF) == (values[0] & 0xFF);
    }
    const std::size_t lowAt = StoredIndex(layout, 0);
    const std::size_t highAt = StoredIndex(layout, 1);
    const auto tryPosition = [&](std::size_t p) {
        if (accepted[image[p + lowAt] | image[p + highAt] << 8]) {
            LayoutHit hit;
            hit.position = static_cast<std::uint32_t>(p);
            hits.push_back(hit);
        }
    };
    const std::size_t end = image.size() - layout.width + 1;
    std::size_t p = layout.headerSize;
    // Every value shares its low byte whenever they differ by bank windows
    // or 0x2000 steps: one byte compare finds the few places to look at.
    if (oneLowByte) {
        const Bytes low = Vector16::Splat(static_cast<std::uint8_t>(values[0]));
        for (; p + Lanes <= end; p += Lanes) {
            const Bytes pass = (Bytes)(Vector16::Load(image.data() + p + lowAt) == low);
            if (Vector16::TopBits(pass) == 0)
                continue;
            for (std::size_t lane = 0; lane < Lanes; ++lane)
                if (pass[lane] != 0)
                    tryPosition(p + lane);
        }
    }
    for (; p < end; ++p)
        tryPosition(p);
}

} // namespace varnis
