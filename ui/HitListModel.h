#pragma once

#include "search/kernels/PointerHit.h"

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace varnis::ui {

class OffsetList;

// One result list box: one row per hit of its offset list, the row text made
// on demand, and the list box's selection kept as one bit per row. A search
// can give four million rows, and half of them can be selected at once;
// QItemSelectionModel needs seconds for that, a bit vector a few
// milliseconds.
class HitListModel final : public QAbstractListModel {
    Q_OBJECT

public:
    // Whether the row is selected, as a bool.
    static constexpr int SelectedRole = Qt::UserRole + 1;

    explicit HitListModel(OffsetList& offsets, QObject* parent = nullptr);

    [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;

    // Replaces every row and clears the selection.
    void Assign(varnis::HitList hits);
    // Removes every row.
    void Clear();

    [[nodiscard]] bool IsSelected(int row) const;
    [[nodiscard]] int SelectedCount() const;
    // Sets the selection bit of every row at once; marks.size() must be the
    // row count.
    void SetSelection(std::vector<bool> marks);
    // Selects just this row.
    void SelectOnly(int row);
    void Toggle(int row);
    // Selects the rows from first to last, both included, in either order;
    // with keepOthers false every other row is deselected.
    void SelectRange(int first, int last, bool keepOthers);
    void SelectAll();
    // The lines of the selected rows in row order, joined by "\n" with no
    // line break after the last; empty when nothing is selected.
    [[nodiscard]] QString SelectedLines() const;

private:
    void SelectionChanged(int first, int last);

    OffsetList& offsets_;
    std::vector<bool> selected_;
};

} // namespace varnis::ui
