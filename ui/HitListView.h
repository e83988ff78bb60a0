#pragma once

#include <QTableView>

namespace varnis::ui {

class HitListModel;

// A result list box: one column, fixed rows of 16 pixels, extended multiple
// selection. The selection lives in the model as one bit per row and this
// view drives it itself (plain click, Ctrl-click, Shift-click and the list
// keys), because QItemSelectionModel is far too slow for millions of
// selected rows. The current (focused) row is the view's current index.
// Ctrl+C copies the selected rows' lines, one per line. A double click or
// Enter asks to open the focused row.
class HitListView final : public QTableView {
    Q_OBJECT

public:
    explicit HitListView(QWidget* parent = nullptr);

    void SetHitModel(HitListModel* model);
    [[nodiscard]] HitListModel* HitModel() const { return model_; }

    // The current item index: the focused row, or -1 when there is none.
    [[nodiscard]] int ItemIndex() const;
    void SetItemIndex(int row);

    void keyboardSearch(const QString& search) override;

signals:
    // The user changed the selection, by mouse or keyboard. Never emitted for
    // a selection set from code.
    void SelectionGesture();
    // The user asked to open the focused row: a double click on it, or
    // Enter in the list.
    void RowActivated();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    [[nodiscard]] int RowCount() const;
    [[nodiscard]] int RowsPerPage() const;
    // Moves the focus to row and selects as the modifiers say: Shift extends
    // from the anchor, Ctrl alone moves the focus only.
    void MoveTo(int row, Qt::KeyboardModifiers modifiers);

    HitListModel* model_ = nullptr;
    int anchor_ = 0;
    // Whether the user has put the focus on a row of these results. Until
    // then the focus row is only the one Qt gives a list that gains focus,
    // and Up or Down goes to the first row.
    bool rowChosen_ = false;
    bool dragging_ = false;
};

} // namespace varnis::ui
