#pragma once

// The one vector abstraction of the kernels: compiler vectors of Width
// bytes, one position per byte lane, with the few operations every kernel
// body is written over (Load, Splat, compares, TopBits). Each instruction
// set's lanes type (sse2/, avx2/, avx512/) derives from it and gives its
// own forms of the operations its instructions do better; a body calls
// them only through that type, Isa, so that its derived forms are the ones
// taken. Included only by code built for one instruction set; the anonymous
// namespace keeps each unit's instantiation, built for its own, to itself.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace varnis::detail {
namespace {

template <std::size_t W, class Isa> struct VectorLanes {
    static constexpr std::size_t Width = W;

    // typedef, not using: GCC drops a dependent vector_size on an alias.
    typedef std::uint8_t Bytes __attribute__((vector_size(Width)));
    typedef std::uint16_t Words __attribute__((vector_size(Width)));

    // A body may replace the word tests of one layout's prefilter with the
    // instruction set's own (see avx2/AdjacentWords.h).
    static constexpr bool HasAdjacentWordMasks = false;

    // Overloads, not a template: a vector type loses its vector attribute
    // when passed as a template argument.
    [[nodiscard]] static Bytes Load(const std::uint8_t* at) {
        Bytes bytes;
        std::memcpy(&bytes, at, sizeof bytes);
        return bytes;
    }

    [[nodiscard]] static Words LoadWords(const std::uint8_t* at) {
        Words words;
        std::memcpy(&words, at, sizeof words);
        return words;
    }

    [[nodiscard]] static Bytes Splat(std::uint8_t value) { return Bytes{} + value; }

    // One bit per lane from the lane's top bit, lane 0 lowest: the plain
    // form, which each instruction set replaces with its own.
    [[nodiscard]] static std::uint64_t TopBits(Bytes lanes) {
        std::uint8_t raw[Width];
        std::memcpy(raw, &lanes, Width);
        std::uint64_t bits = 0;
        for (std::size_t lane = 0; lane < Width; ++lane)
            bits |= std::uint64_t{static_cast<std::uint8_t>(raw[lane] >> 7)} << lane;
        return bits;
    }

    // One bit per lane, lane 0 lowest: where a and b are equal, and where
    // a is from or up to extent more, modulo 256.
    [[nodiscard]] static std::uint64_t EqualBits(Bytes a, Bytes b) {
        return Isa::TopBits((Bytes)(a == b));
    }
    [[nodiscard]] static std::uint64_t InRangeBits(Bytes a, Bytes from, Bytes extent) {
        return Isa::TopBits((Bytes)((Bytes)(a - from) <= extent));
    }

    // The bits of 64 positions from at, Width at a time: pass(lanes) gives
    // the top bit of each lane that passes.
    template <class Pass> static std::uint64_t BlockBits(const std::uint8_t* at, Pass pass) {
        std::uint64_t bits = 0;
        for (std::size_t lane = 0; lane < 64; lane += Width)
            bits |= Isa::TopBits(pass(at + lane)) << lane;
        return bits;
    }
};

} // namespace
} // namespace varnis::detail
