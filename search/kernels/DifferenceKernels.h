#pragma once

// Where a byte and the one a fixed distance on differ by one of a few wanted
// values, 64 places a block, one kernel per instruction set. One pass gives
// a split table's both tests: its near bytes' difference and its far bytes'.

#include "search/kernels/Kernel.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace varnis::detail {

constexpr std::size_t MostWantedDifferences = 3;

// For blocks of 64 places from begin: bit i of masks[b * wanted.size() + k]
// is set when image[q + apart] - image[q], modulo 256, is wanted[k], for
// q = begin + 64 * b + i. Up to MostWantedDifferences values. Every byte the
// blocks read must lie inside the image.
void DifferenceMasks(Kernel kernel, const std::uint8_t* image, std::size_t begin,
                     std::size_t blocks, std::size_t apart, std::span<const std::uint8_t> wanted,
                     std::uint64_t* masks);

void DifferenceMasksSse2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                         std::size_t apart, std::span<const std::uint8_t> wanted,
                         std::uint64_t* masks);
void DifferenceMasksAvx2(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                         std::size_t apart, std::span<const std::uint8_t> wanted,
                         std::uint64_t* masks);
void DifferenceMasksAvx512(const std::uint8_t* image, std::size_t begin, std::size_t blocks,
                           std::size_t apart, std::span<const std::uint8_t> wanted,
                           std::uint64_t* masks);

} // namespace varnis::detail
