#pragma once

#include <QStyledItemDelegate>

namespace varnis::ui {

// Draws one result row: selected rows in dark red with the highlight-text
// colour, the others on the list background, the text two pixels in.
class HitRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The background of a selected row: red 192, green 0, blue 0.
    static constexpr QRgb SelectedBackground = 0xFFC00000;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace varnis::ui
