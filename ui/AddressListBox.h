#pragma once

#include <QListWidget>

namespace varnis::ui {

// The address list: a single-selection list box that keeps its selected
// entry. A click, with or without Ctrl, only moves the selection, so
// "Remove" deletes the entry the user touched last.
class AddressListBox final : public QListWidget {
public:
    using QListWidget::QListWidget;

protected:
    [[nodiscard]] QItemSelectionModel::SelectionFlags
    selectionCommand(const QModelIndex& index, const QEvent* event) const override;
};

} // namespace varnis::ui
