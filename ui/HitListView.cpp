/*
 * Turns mouse and key gestures into selection calls on the model, which holds the selected rows,
 * and moves the focus row along with them. A gesture works out its row, changes the model's bits,
 * moves the focus through SetItemIndex and only then emits SelectionGesture, so a listener finds
 * both already settled. The handlers share anchor_, the fixed end of a Shift range, and
 * rowChosen_, which tells a row that was really picked from Qt's default one. SetHitModel must
 * come before SetItemIndex, which uses the model unchecked.
 */
#include "HitListView.h"

#include "HitListModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <algorithm>

namespace varnis::ui {

namespace {
// RowsPerPage divides by this height, so the rows must keep exactly this size.
constexpr int RowHeight = 16;
}

HitListView::HitListView(QWidget* parent) : QTableView(parent) {
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A style's own minimum row height may exceed 16 pixels; lowering the limit first lets the
    // fixed height hold.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(RowHeight);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(ScrollPerItem);
    // The view's own selection stays unused; see the class comment.
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
}

void HitListView::SetHitModel(HitListModel* model) {
    model_ = model;
    setModel(model);
    anchor_ = 0;
    rowChosen_ = false;
    // New results start a new selection: a Shift gesture on them extends
    // from their first row, not from a row of the results before, and the
    // first Up or Down goes to the first row.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        anchor_ = 0;
        rowChosen_ = false;
    });
}

int HitListView::RowCount() const {
    return model_ != nullptr ? model_->rowCount() : 0;
}

int HitListView::ItemIndex() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

// Moves the focus and scrolls to it but leaves the selection bits alone. The row must exist. Calls
// from code count as choosing a row too, so Enter works after them.
void HitListView::SetItemIndex(int row) {
    // The selection model's own call, not setCurrentIndex() of the view,
    // which would obey whatever keyboard modifiers are still held.
    selectionModel()->setCurrentIndex(model_->index(row, 0), QItemSelectionModel::NoUpdate);
    rowChosen_ = true;
    scrollTo(model_->index(row, 0));
}

void HitListView::keyboardSearch(const QString&) {
    // Every row text starts with spaces, so typing would only jump around.
}

// Counts whole rows only, so a viewport 100 pixels high gives 6. The floor of 1 covers a viewport
// lower than one row.
int HitListView::RowsPerPage() const {
    return std::max(1, viewport()->height() / RowHeight);
}

void HitListView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    setFocus(Qt::MouseFocusReason);
    const int row = rowAt(event->position().toPoint().y());
    if (row < 0) {
        return;
    }
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers & Qt::ShiftModifier) {
        // The anchor stays put under Shift, so ranges pivot on it: with anchor 10, a click on 14
        // selects 10 to 14, and a further one on 7 selects 7 to 10.
        model_->SelectRange(anchor_, row, modifiers & Qt::ControlModifier);
    } else if (modifiers & Qt::ControlModifier) {
        model_->Toggle(row);
        anchor_ = row;
    } else {
        model_->SelectOnly(row);
        anchor_ = row;
    }
    // A Ctrl press starts no drag, because dragging selects with keepOthers false and would drop
    // the rows Ctrl was meant to keep.
    dragging_ = !(modifiers & Qt::ControlModifier);
    SetItemIndex(row);
    emit SelectionGesture();
}

void HitListView::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || !(event->buttons() & Qt::LeftButton)) {
        return;
    }
    // A pointer dragged above or below the list counts as being on its edge row.
    const int y = std::clamp(event->position().toPoint().y(), 0, viewport()->height() - 1);
    const int row = rowAt(y);
    // Moves within the same row stop here, so the range is not set again for each pixel.
    if (row < 0 || row == ItemIndex()) {
        return;
    }
    model_->SelectRange(anchor_, row, false);
    SetItemIndex(row);
    emit SelectionGesture();
}

void HitListView::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

void HitListView::mouseDoubleClickEvent(QMouseEvent* event) {
    // A second press is a press like the first, and opens the row it hits.
    mousePressEvent(event);
    if (event->button() == Qt::LeftButton && rowAt(event->position().toPoint().y()) >= 0) {
        emit RowActivated();
    }
}

// Callers may pass a row before the first or past the last, which is clamped. There must be at
// least one row, or the clamp's bounds would cross; keyPressEvent checks that.
void HitListView::MoveTo(int row, Qt::KeyboardModifiers modifiers) {
    row = std::clamp(row, 0, RowCount() - 1);
    if (modifiers & Qt::ShiftModifier) {
        model_->SelectRange(anchor_, row, modifiers & Qt::ControlModifier);
    } else if (modifiers & Qt::ControlModifier) {
        // No selection bit changes here, so no signal goes out and the anchor stays for a later
        // Shift.
        SetItemIndex(row);
        return;
    } else {
        model_->SelectOnly(row);
        anchor_ = row;
    }
    SetItemIndex(row);
    emit SelectionGesture();
}

void HitListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // Nothing selected leaves the clipboard as it was.
        const QString lines = model_ != nullptr ? model_->SelectedLines() : QString();
        if (!lines.isEmpty()) {
            QGuiApplication::clipboard()->setText(lines);
        }
        event->accept();
        return;
    }
    const int rows = RowCount();
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
    // The call skips QTableView's own key handling, which would move the current index behind the
    // anchor's back. Tab is left unhandled so that it can move the focus on.
    if (rows == 0 || key == Qt::Key_Tab || key == Qt::Key_Backtab) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const int current = std::max(ItemIndex(), 0);
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // Enter is swallowed either way, but opens nothing while the focus row is only Qt's
        // default.
        if (rowChosen_) {
            emit RowActivated();
        }
        event->accept();
        return;
    }
    switch (key) {
    case Qt::Key_Up:
        MoveTo(rowChosen_ ? current - 1 : 0, modifiers);
        break;
    case Qt::Key_Down:
        MoveTo(rowChosen_ ? current + 1 : 0, modifiers);
        break;
    case Qt::Key_PageUp:
        // One row less than a page, so the old row stays in reach: with 20 rows per page, row 50
        // goes to 31.
        MoveTo(current - RowsPerPage() + 1, modifiers);
        break;
    case Qt::Key_PageDown:
        MoveTo(current + RowsPerPage() - 1, modifiers);
        break;
    case Qt::Key_Home:
        MoveTo(0, modifiers);
        break;
    case Qt::Key_End:
        MoveTo(rows - 1, modifiers);
        break;
    case Qt::Key_Space:
        if (modifiers == Qt::ControlModifier) {
            model_->Toggle(current);
            anchor_ = current;
            SetItemIndex(current);
            emit SelectionGesture();
        } else {
            MoveTo(current, modifiers);
        }
        break;
    case Qt::Key_A:
        if (modifiers == Qt::ControlModifier) {
            model_->SelectAll();
            // The focus stays where it was, but now counts as chosen; the anchor is not moved.
            SetItemIndex(current);
            emit SelectionGesture();
            break;
        }
        [[fallthrough]];
    default:
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

} // namespace varnis::ui
