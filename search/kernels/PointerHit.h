#pragma once

#include <cstdint>
#include <memory>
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
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = DefaultInitAllocator<U>; };

    DefaultInitAllocator() = default;
    template <class U> explicit DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

    template <class U> void construct(U* at) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(at)) U;
    }
    template <class U, class... Args> void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};

using HitList = std::vector<PointerHit, DefaultInitAllocator<PointerHit>>;

} // namespace varnis
