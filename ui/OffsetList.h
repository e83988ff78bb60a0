#pragma once

#include "search/kernels/PointerHit.h"

#include <cstddef>
#include <string>

namespace varnis::ui {

// The decimal positions that run parallel to one result list. It holds the
// hits themselves and makes each decimal text when asked, so a search with
// millions of results stores no string per hit, and the list box showing the
// same hits can never fall out of step with it.
class OffsetList final {
public:
    [[nodiscard]] int Count() const { return static_cast<int>(hits_.size()); }
    // Entry index as decimal text; an index outside the list throws
    // "List index out of bounds (index)".
    [[nodiscard]] std::string Strings(int index) const;
    [[nodiscard]] const varnis::HitList& Hits() const { return hits_; }

    void Assign(varnis::HitList hits) { hits_ = std::move(hits); }
    void Clear();

private:
    varnis::HitList hits_;
};

} // namespace varnis::ui
