#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace varnis {

// A candidate: the file offset of a pointer's low byte and the pointer's two
// bytes as stored. Enough to print its line and its position after the image
// is gone, and small enough to keep millions of them.
struct PointerHit {
    std::uint32_t position;
    std::uint8_t low;
    std::uint8_t high;

    friend bool operator==(const PointerHit&, const PointerHit&) = default;
};

// An allocator whose resize leaves new hits unwritten, so a search that
// grows a list by millions of hits writes each one once instead of twice.
template <class T>
struct DefaultInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };

    DefaultInitAllocator() = default;
    template <class U>
    explicit DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U>
    void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using HitList = std::vector<PointerHit, DefaultInitAllocator<PointerHit>>;

// The result line: "  Pointer: $" low high "  /  Bias: 0x" position, each in
// Hex2. The pointer is shown in file byte order, low byte first.
[[nodiscard]] std::string FormatHit(const PointerHit& hit);

// Appends FormatHit(hit) to text without a temporary string: for copying or
// printing millions of lines.
void AppendHit(std::string& text, const PointerHit& hit);

// The count line shown above a result list: "   Possible results: N".
[[nodiscard]] std::string CountLine(std::size_t count);
// What the length list shows instead of a count for fewer than two addresses.
inline constexpr const char* NeedMoreAddresses = "Need more addresses";

// The decimal text of the hit's position, as the offset lists hold it.
[[nodiscard]] std::string OffsetText(const PointerHit& hit);

// Appends, in ascending position, every run of consecutive little-endian
// words whose successive differences equal those of the addresses, and whose
// first word's high byte is 0x80 or more. Positions 16 .. size - 8 are
// scanned; a table that would reach past the image never matches. Needs at
// least two addresses to find anything.
void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits);

// Appends, in ascending position, every word whose low byte is that of the
// address less the header (within its 64 KB window) and whose high byte is
// that value's high byte stepped up by multiples of 0x20, above 0x80 and
// below 0xFF.
void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits);

// The high bytes the set-off search accepts for this address, one flag per
// byte value.
[[nodiscard]] std::vector<bool> SetOffHighBytes(std::int32_t firstAddress);

// Marks the hits that both searches found. Both lists are in ascending
// position, and equal lines mean equal positions, so one merge pass gives the
// same marks as comparing every line with every other. The marks are resized
// to their list's size.
void MarkCommonHits(const HitList& lengthHits, const HitList& setOffHits,
                    std::vector<bool>& lengthMarks, std::vector<bool>& setOffMarks);

namespace reference {
// Position-by-position loops, the plain reading of both searches. The fast
// searches above must agree with these on every image.
void SearchByLengths(std::span<const std::int32_t> addresses, std::span<const std::uint8_t> image,
                     HitList& hits);
void SearchBySetOff(std::int32_t firstAddress, std::span<const std::uint8_t> image, HitList& hits);
} // namespace reference

} // namespace varnis
