#pragma once

#include "search/rom/PointerSwap.h"

#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QMimeData;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;

namespace varnis::ui {

class HitListModel;
class HitListView;
class OffsetList;
class TableWindow;

// Program state, alive from start-up to shutdown.
extern QString RomPath; // full path of the ROM chosen; all file access uses it
extern QString RomName; // file-name part of RomPath
extern bool RomChanged; // true while the file may not hold its own bytes at Label1's position
extern std::unique_ptr<OffsetList> LengthOffsets; // decimal positions parallel to ListBox2
extern std::unique_ptr<OffsetList> SetOffOffsets; // decimal positions parallel to ListBox3

// Module start: creates both offset lists, empty.
void InitializeUnit1();
// Module end: frees SetOffOffsets and LengthOffsets, then empties RomName and
// RomPath.
void FinalizeUnit1();

// What the close handler lets happen to a close request.
enum class CloseAction { None, Close };

// The main window.
class TForm1 final : public QMainWindow {
    Q_OBJECT

public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, under their designer names.
    QMenuBar* MainMenu1;
    QAction* N1;
    QAction* About1;
    QLineEdit* Edit2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button2;
    QListWidget* ListBox1;
    QLabel* Label5;
    QLabel* Label4;
    HitListView* ListBox2;
    QLabel* Label6;
    QLabel* Label3;
    HitListView* ListBox3;
    QLabel* Label2;
    QLabel* Label1;
    QPushButton* Button5;
    QFileDialog* OpenDialog1;

    // Handlers. Each runs to its end or stops at the step that throws; the
    // connections report what they throw.
    // Key filter of Edit2: key is set to 0 when it is to be discarded.
    void Edit2KeyPress(char16_t& key);
    void Button3Click();
    void Button4Click();
    void N1Click();
    void About1Click();
    void Button2Click();
    void ListBox2Click();
    void ListBox3Click();
    void Button5Click();
    void FormClose(CloseAction& action);

    // Opens the ROM named on the command line as "Open" opens a chosen file.
    // A file that cannot be read as a ROM is reported with the search's own
    // error text and not opened.
    void OpenFromCommandLine(const QString& path);

    // Opens the table window of the focused row of a result list: a double
    // click on the row, or Enter in the list. A window of the same
    // candidate already open reads the file again and comes to the front.
    void OpenTableWindow(const HitListView& list, const OffsetList& offsets,
                         std::size_t givenCount);
    // The table windows open now, the first opened first.
    [[nodiscard]] std::vector<TableWindow*> TableWindows() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // A dropped .nes file is opened as if chosen in the open dialog.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // What "Open" does around the choice of a file: clears the results,
    // asks choose for a full path (nothing when no file is chosen), takes
    // the chosen file as the ROM and its folder as the current directory,
    // and enables "Search" when there is something to search. The open
    // dialog and a drop differ only in their choose.
    void OpenRom(const std::function<std::optional<QString>()>& choose);
    // A dropped .tbl file: the table windows read through it, now and when
    // opened on this ROM.
    void UseDroppedTableFile(const QString& path);
    // The one .nes file a drop carries, when it may be opened now.
    [[nodiscard]] std::optional<QString> DroppableRom(const QMimeData* data) const;
    void CopyAddress() const;
    // A ROM is chosen and the address list holds an address.
    [[nodiscard]] bool SearchIsPossible() const;

    void ShowPosition(const HitListView& list, const OffsetList& offsets);
    // Sets RomChanged, the locked controls and the caption from what the
    // file holds now, and ends the swap session once it holds its own bytes.
    void ShowSwapState();

    HitListModel* lengthModel_;
    HitListModel* setOffModel_;
    const QString firstOpenFolder_;
    // The file the lists were found in, and the pointer picked from them:
    // "Change" acts on nothing else.
    std::optional<varnis::FileIdentity> searchedRom_;
    std::optional<varnis::PickedPointer> picked_;
    // What the searched addresses give a table window: the first address
    // and how many there were.
    std::int32_t searchedFirst_ = 0;
    std::size_t searchedCount_ = 0;
    // A table file dropped on the window for this ROM; empty for the one
    // beside it.
    QString droppedTable_;
    std::vector<QPointer<TableWindow>> tableWindows_;
    // The ROM held open and locked from the first "Change" until the file
    // holds its own bytes again.
    std::unique_ptr<varnis::SwapSession> swap_;
    bool openDialogUsed_ = false;
    bool shownOnce_ = false;
};

extern TForm1* Form1;

} // namespace varnis::ui
