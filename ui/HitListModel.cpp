/*
 * Presents the hits of an OffsetList as a flat Qt list model and keeps the selection itself, one
 * mark per hit in selected_. Assign and Clear change the hits and the marks together inside a
 * model reset; changing the OffsetList past the model would break that pairing. Selection changes
 * go out as dataChanged for SelectedRole alone.
 */
#include "HitListModel.h"

#include "OffsetList.h"

#include "search/pointer/ResultText.h"

#include <algorithm>
#include <cassert>
#include <string>
#include <utility>

namespace varnis::ui {

HitListModel::HitListModel(OffsetList& offsets, QObject* parent)
    : QAbstractListModel(parent), offsets_(offsets), selected_(offsets.Hits().size(), false) {}

int HitListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : offsets_.Count();
}

QVariant HitListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const auto row = static_cast<std::size_t>(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(varnis::FormatHit(offsets_.Hits()[row]));
    case SelectedRole:
        // Indexing a vector<bool> gives a proxy object, so it is turned into a real bool for the
        // QVariant.
        return bool(selected_[row]);
    default:
        return {};
    }
}

void HitListModel::Assign(varnis::HitList hits) {
    beginResetModel();
    offsets_.Assign(std::move(hits));
    selected_.assign(offsets_.Hits().size(), false);
    endResetModel();
}

void HitListModel::Clear() {
    beginResetModel();
    offsets_.Clear();
    // Swapping with an empty vector gives the memory back, which clear() would keep as capacity.
    std::vector<bool>().swap(selected_);
    endResetModel();
}

bool HitListModel::IsSelected(int row) const {
    return row >= 0 && row < rowCount() && selected_[static_cast<std::size_t>(row)];
}

int HitListModel::SelectedCount() const {
    return static_cast<int>(std::count(selected_.begin(), selected_.end(), true));
}

void HitListModel::SetSelection(std::vector<bool> marks) {
    assert(marks.size() == selected_.size());
    selected_ = std::move(marks);
    SelectionChanged(0, rowCount() - 1);
}

void HitListModel::SelectOnly(int row) {
    SelectRange(row, row, false);
}

void HitListModel::Toggle(int row) {
    // The marks are indexed directly, so row must be a row of the list.
    const auto at = static_cast<std::size_t>(row);
    selected_[at] = !selected_[at];
    SelectionChanged(row, row);
}

void HitListModel::SelectRange(int first, int last, bool keepOthers) {
    if (rowCount() == 0) {
        return;
    }
    if (first > last) {
        std::swap(first, last);
    }
    // Rows outside the list select nothing beyond it.
    first = std::max(first, 0);
    // With 10 rows, a call with 12 and 7 is swapped to 7 and 12 and then cut to 7 to 9. A range
    // wholly outside, such as 12 to 15, returns below and leaves the earlier selection as it was,
    // even without keepOthers.
    last = std::min(last, rowCount() - 1);
    if (first > last) {
        return;
    }
    const auto begin = selected_.begin();
    if (keepOthers) {
        std::fill(begin + first, begin + last + 1, true);
        SelectionChanged(first, last);
        return;
    }
    // std::fill on vector<bool> works a word at a time, which keeps clearing
    // millions of rows well under a frame.
    std::fill(begin, begin + first, false);
    std::fill(begin + first, begin + last + 1, true);
    std::fill(begin + last + 1, selected_.end(), false);
    SelectionChanged(0, rowCount() - 1);
}

void HitListModel::SelectAll() {
    SelectRange(0, rowCount() - 1, true);
}

QString HitListModel::SelectedLines() const {
    // One std::string grown in place and one conversion at the end: with
    // millions of selected rows a QString per row would cost several times
    // the copy itself.
    const varnis::HitList& hits = offsets_.Hits();
    const std::size_t count = static_cast<std::size_t>(SelectedCount());
    if (count == 0) {
        return {};
    }
    std::string text;
    // Each line and its line break.
    text.reserve(count * (varnis::LongestHitLine + 1));
    for (std::size_t row = 0; row < selected_.size(); ++row) {
        if (!selected_[row]) {
            continue;
        }
        // The break goes before each line but the first, so the text does not end in one.
        if (!text.empty()) {
            text += '\n';
        }
        varnis::AppendHit(text, hits[row]);
    }
    // The lines are plain ASCII.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void HitListModel::SelectionChanged(int first, int last) {
    // An empty list arrives here as 0 to -1, which has no rows to report.
    if (first <= last) {
        emit dataChanged(index(first), index(last), {SelectedRole});
    }
}

} // namespace varnis::ui
