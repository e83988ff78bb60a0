#pragma once

// Sixteen lanes for code built for the machine's baseline, as the layout
// search's own stages and the portable kernels are: SSE2 on x86-64, the
// compiler's vectors (NEON on ARM) with plain top bits elsewhere.

#include "search/kernels/VectorLanes.h"

#if defined(__SSE2__)
#include "search/kernels/sse2/Sse2Lanes.h"
#endif

namespace varnis::detail {
namespace {

#if defined(__SSE2__)
using BaselineLanes = Sse2Lanes;
#else
struct BaselineLanes : VectorLanes<16, BaselineLanes> {};
#endif

} // namespace
} // namespace varnis::detail
