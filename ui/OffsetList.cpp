#include "OffsetList.h"

#include "search/pointer/ResultText.h"
#include "search/rom/RomError.h"

namespace varnis::ui {

std::string OffsetList::Strings(int index) const {
    if (index < 0 || index >= Count()) {
        throw varnis::RomError("List index out of bounds (" + std::to_string(index) + ")");
    }
    return varnis::OffsetText(hits_[static_cast<std::size_t>(index)]);
}

void OffsetList::Clear() {
    // Give the memory back: a previous search may have held millions of hits.
    varnis::HitList().swap(hits_);
}

} // namespace varnis::ui
