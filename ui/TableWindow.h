#pragma once

#include "search/kernels/PointerHit.h"
#include "search/rom/WholeRom.h"
#include "search/table/TableListing.h"
#include "search/text/TextTable.h"

#include <QString>
#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <optional>

class QLabel;
class QMimeData;
class QPushButton;
class QTableView;

namespace varnis::ui {

class HexView;
class TableModel;

// A candidate of a result list, as the table window reads it.
struct TableCandidate {
    QString romPath; // the file searched, a full path
    varnis::PointerHit hit;
    std::int32_t firstAddress = 0; // the string the hit's first pointer leads to
    std::size_t givenCount = 1;    // entries the user's offsets account for
};

// The window of one candidate's table: its entries as far as a dump takes
// them, with their strings, and below them the file's bytes with the
// pointers and the chosen entry's string marked, each byte also shown as
// the character the reading gives it. Escape closes it. It reads the file when it
// opens (and again when told the file changed) and never writes it.
class TableWindow final : public QWidget {
    Q_OBJECT

public:
    // Reads the ROM and lists the table through tableFile, or when that is
    // empty through the table file beside the ROM, or as ASCII when there is
    // none. A ROM that cannot be read throws RomError with the user's text;
    // a table file beside it that cannot be read is reported and the strings
    // read as ASCII.
    TableWindow(TableCandidate candidate, const QString& tableFile, QWidget* parent = nullptr);
    ~TableWindow() override;

    // Reads the strings through this table file from now on. A file that
    // cannot be read throws RomError, and the reading stays as it was.
    void UseTableFile(const QString& path);
    // The same with the file already read into table.
    void UseTableFile(const QString& path, varnis::TextTable table);
    // Reads the ROM again, for what the file holds now; swapped says the
    // main window has the file's pointers swapped.
    void Reload(bool swapped);

    // The buttons' handlers: choose a .tbl, save the table as a script.
    void ChooseTableFileClick();
    void SaveScriptClick();

    // Chooses the entry of this row: selects it and shows its bytes.
    void ShowEntry(int row);

    [[nodiscard]] const TableCandidate& Candidate() const { return candidate_; }
    [[nodiscard]] const QString& TableFile() const { return tableFile_; }
    [[nodiscard]] TableModel* Model() const { return model_; }

    QLabel* Reading;
    QPushButton* ChooseTableFile;
    QPushButton* SaveScript;
    QTableView* Entries;
    HexView* Bytes;
    QLabel* Note;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Lists the table from the bytes read and the reading in use, and sets
    // the title, the reading's text and the marks.
    void List();
    void CursorMoved(std::int64_t position);
    // Makes the entry row the current and only selected one.
    void SelectRow(int row);

    TableCandidate candidate_;
    varnis::WholeRom rom_;
    std::optional<varnis::TextTable> table_;
    QString tableFile_;
    varnis::TableListing listing_;
    TableModel* model_;
    bool swapped_ = false;
    // Choosing an entry scrolls the bytes to its string, unless the choice
    // came from a click on its pointer there.
    bool followTarget_ = true;
};

// The table file a ROM's strings are read through when none is chosen:
// game.tbl beside game.nes, when it is a file; empty when there is none.
[[nodiscard]] QString TableFileBeside(const QString& romPath);

// The one local .tbl file a drop carries.
[[nodiscard]] std::optional<QString> DroppedTableFile(const QMimeData* data);

// The window's title: "Table at 0x810 – demo.nes", and " with demo.tbl"
// when a table file is in use.
[[nodiscard]] QString TableWindowTitle(std::uint32_t position, const QString& romPath,
                                       const QString& tableFile);

} // namespace varnis::ui
