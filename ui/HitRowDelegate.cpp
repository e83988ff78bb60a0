#include "HitRowDelegate.h"

#include "HitListModel.h"

#include <QPainter>
#include <QPen>
#include <QStyle>

namespace varnis::ui {

void HitRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                           const QModelIndex& index) const {
    const bool selected = index.data(HitListModel::SelectedRole).toBool();
    const QPalette::ColorGroup group =
        (option.state & QStyle::State_Enabled) ? QPalette::Normal : QPalette::Disabled;
    const QColor background =
        selected ? QColor::fromRgb(SelectedBackground) : option.palette.color(group, QPalette::Base);
    const QColor text = option.palette.color(
        group, selected ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    painter->fillRect(option.rect, background);
    painter->setFont(option.font);
    painter->setPen(text);
    const QRect textRect = option.rect.adjusted(2, 0, 0, 0);
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      index.data(Qt::DisplayRole).toString());
    painter->restore();

    if (option.state & QStyle::State_HasFocus) {
        // The focused row of the focused list, after any gesture: a dotted
        // frame in the row's text colour, which shows on red rows as on
        // white ones. The style's own frame shows only after Tab, and in a
        // shade of the row's background.
        QPen dots(text, 1);
        dots.setDashPattern({1, 1});
        painter->save();
        painter->setPen(dots);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option.rect.adjusted(0, 0, -1, -1));
        painter->restore();
    }
}

} // namespace varnis::ui
