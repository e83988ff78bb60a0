/*
 * Shows one candidate's table as a list of entries above a hex view of the ROM, and saves it as a
 * script. List is the centre: it builds listing_ from the candidate, the ROM bytes and the
 * optional text table, then refreshes every control, so whatever changes one of those inputs must
 * call it. Selection runs in a loop: SelectRow changes the current row, whose signal calls
 * ShowEntry to mark the bytes, and a cursor move in the hex view calls SelectRow in turn.
 * SaveScriptClick writes from listing_, so the script matches what is shown.
 */
#include "TableWindow.h"

#include "Dialogs.h"
#include "Drops.h"
#include "ErrorReport.h"
#include "FilePath.h"
#include "HexView.h"
#include "TableModel.h"

#include "search/rom/FileName.h"
#include "search/rom/HexText.h"
#include "search/rom/WholeFile.h"
#include "search/table/TableDump.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <string>
#include <utility>
#include <vector>

namespace varnis::ui {

namespace {

const QString AtlasFilter = QStringLiteral("Atlas script (*.txt)");
const QString CartographerFilter = QStringLiteral("Cartographer block (*.txt)");
const QString JsonFilter = QStringLiteral("JSON (*.json)");

// What each byte value stands for alone in the reading: the text of a
// one-byte key when it is one character, else '.'.
QString ByteCharacters(const varnis::TextTable& table) {
    // One character for each of the 256 byte values, so any byte can be looked up directly.
    QString characters(256, QLatin1Char('.'));
    for (const varnis::TableEntry& entry : table.entries) {
        // Longer keys, entries with linked bytes and tokens of other kinds mean nothing for a byte
        // on its own, so they leave the dot.
        if (entry.key.size() != 1 || entry.linkedBytes != 0 ||
            entry.kind != varnis::TokenKind::Text) {
            continue;
        }
        const QString text = QString::fromStdString(entry.text);
        // The size counts UTF-16 units, so a character that needs two of them keeps the dot as
        // well. When a key occurs twice, the later entry wins.
        if (text.size() == 1) {
            characters[entry.key.front()] = text.front();
        }
    }
    return characters;
}

} // namespace

QString TableFileBeside(const QString& romPath) {
    const QFileInfo rom(romPath);
    // Only the last suffix is replaced: game.v1.sfc looks for game.v1.tbl. A folder of that name
    // does not count.
    const QFileInfo table(rom.dir().filePath(rom.completeBaseName() + QStringLiteral(".tbl")));
    return table.isFile() ? table.absoluteFilePath() : QString();
}

std::optional<QString> DroppedTableFile(const QMimeData* data) {
    return DroppedFile(data, QStringLiteral(".tbl"));
}

QString TableWindowTitle(std::uint32_t position, const QString& romPath, const QString& tableFile) {
    QString title = QStringLiteral("Table at 0x") + QString::fromStdString(varnis::Hex2(position)) +
                    QStringLiteral(" \u2013 ") + FileNamePart(romPath);
    if (!tableFile.isEmpty()) {
        title += QStringLiteral(" with ") + FileNamePart(tableFile);
    }
    return title;
}

// The argument is moved into candidate_, so everything after that, the read of the ROM included,
// must use the member. This needs candidate_ declared ahead of rom_, since members are initialised
// in order of declaration.
TableWindow::TableWindow(TableCandidate candidate, const QString& tableFile, QWidget* parent)
    : QWidget(parent, Qt::Window), candidate_(std::move(candidate)),
      rom_(varnis::ReadWholeRom(BytesOfPath(candidate_.romPath))), model_(new TableModel(this)) {
    setObjectName(QStringLiteral("TableWindow"));
    // Closing the window deletes it, so a pointer kept elsewhere is dead from then on.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    // The main window's font, as its controls have it.
    setAttribute(Qt::WA_WindowPropagation);

    Reading = new QLabel(this);
    Reading->setObjectName(QStringLiteral("Reading"));
    ChooseTableFile = new QPushButton(QStringLiteral("Table file\u2026"), this);
    ChooseTableFile->setObjectName(QStringLiteral("ChooseTableFile"));
    SaveScript = new QPushButton(QStringLiteral("Save script\u2026"), this);
    SaveScript->setObjectName(QStringLiteral("SaveScript"));

    Entries = new QTableView(this);
    Entries->setObjectName(QStringLiteral("Entries"));
    Entries->setModel(model_);
    Entries->setSelectionBehavior(QAbstractItemView::SelectRows);
    Entries->setSelectionMode(QAbstractItemView::SingleSelection);
    Entries->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Entries->setTabKeyNavigation(false);
    Entries->setWordWrap(false);
    Entries->verticalHeader()->hide();
    Entries->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Entries->verticalHeader()->setDefaultSectionSize(Entries->fontMetrics().height() + 4);
    Entries->horizontalHeader()->setStretchLastSection(true);
    Entries->horizontalHeader()->setHighlightSections(false);

    Bytes = new HexView(this);
    Bytes->setObjectName(QStringLiteral("Bytes"));
    Note = new QLabel(this);
    Note->setObjectName(QStringLiteral("Note"));
    Note->setWordWrap(true);

    auto* top = new QHBoxLayout;
    top->addWidget(Reading, 1);
    top->addWidget(ChooseTableFile);
    top->addWidget(SaveScript);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Entries, 1);
    layout->addWidget(Bytes, 1);
    layout->addWidget(Note);
    resize(Bytes->sizeHint().width() + 2 * layout->contentsMargins().left() + 60, 560);

    connect(ChooseTableFile, &QPushButton::clicked, this,
            [this] { RunHandler([this] { ChooseTableFileClick(); }); });
    connect(SaveScript, &QPushButton::clicked, this,
            [this] { RunHandler([this] { SaveScriptClick(); }); });
    // Connected before the first List and SelectRow below, so that choosing the first given entry
    // already marks its bytes. The current index is invalid when no row is current.
    connect(Entries->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                if (current.isValid()) {
                    ShowEntry(current.row());
                }
            });
    connect(Bytes, &HexView::CursorMoved, this, &TableWindow::CursorMoved);

    // A file named by the caller goes before one found beside the ROM.
    const QString file = tableFile.isEmpty() ? TableFileBeside(candidate_.romPath) : tableFile;
    if (!file.isEmpty()) {
        // A table file beside the ROM that cannot be read still leaves the
        // table to see, read as ASCII.
        RunHandler([this, &file] {
            // The name is set only after the load has succeeded, so a failed load leaves both
            // members empty and the title and reading name no file.
            table_ = varnis::LoadTextTable(BytesOfPath(file));
            tableFile_ = file;
        });
    }
    List();
    // The bytes around the table, the first given entry chosen.
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->Entries()[static_cast<std::size_t>(row)].given) {
            SelectRow(row);
            break;
        }
    }
    // Selecting a row above may have scrolled the hex view to that entry's string, so the view is
    // brought back to the table's start afterwards. With no entries the hit's own position serves.
    const std::uint32_t first =
        model_->rowCount() > 0 ? model_->Entries().front().entryAt : candidate_.hit.position;
    Bytes->ShowByte(first);
    Bytes->SetCursor(candidate_.hit.position);
    // The keys go to the entries first; Tab goes on to the bytes.
    Entries->setFocus();
}

TableWindow::~TableWindow() = default;

// Rebuilds everything shown from the candidate, rom_ and table_. The current row is kept by number
// where it still exists.
void TableWindow::List() {
    const varnis::TableView view =
        varnis::ViewOfHit(candidate_.hit, candidate_.firstAddress, candidate_.givenCount);
    // A null table means that no table file is in use. The result is kept as a member because
    // saving needs its dump and table later.
    listing_ = varnis::ListTable(view, rom_.Image(), table_ ? &*table_ : nullptr);
    // Read before Assign, whose model reset clears the current index; it is -1 when no row was
    // current.
    const int current = Entries->currentIndex().row();
    model_->Assign(listing_.entries);
    Entries->resizeColumnsToContents();
    // The offsets of all entries' pointer bytes in one list, so the hex view can mark the whole
    // table at once.
    std::vector<std::uint32_t> pointerBytes;
    for (const varnis::ListedEntry& entry : listing_.entries) {
        pointerBytes.insert(pointerBytes.end(), entry.bytePositions.begin(),
                            entry.bytePositions.end());
    }
    Bytes->SetBytes(rom_.bytes);
    // The listing's own table is used and not table_, which is empty when no file was loaded.
    Bytes->SetCharacters(ByteCharacters(listing_.table));
    Bytes->SetPointerBytes(std::move(pointerBytes));
    // The old marks belong to the former listing. If the row is still there, SelectRow sets new
    // ones through ShowEntry; otherwise none remain.
    Bytes->SetChosen({}, 0, 0);
    if (current >= 0 && current < model_->rowCount()) {
        SelectRow(current);
    }
    setWindowTitle(TableWindowTitle(candidate_.hit.position, candidate_.romPath, tableFile_));
    Reading->setText(listing_.ascii
                         ? QStringLiteral("Strings read as ASCII, each ending at 00")
                         : QStringLiteral("Strings read through ") + FileNamePart(tableFile_));
    // Disabled while the pointers are swapped; SaveScriptClick checks the same flag itself.
    SaveScript->setEnabled(!swapped_);
    Note->setText(swapped_ ? QStringLiteral("The ROM is swapped: the bytes shown are the ones the "
                                            "file holds now. Change again puts them back.")
                           : QString::fromStdString(varnis::ExtentNote(listing_.dump)));
}

void TableWindow::UseTableFile(const QString& path) {
    // The file is loaded before any member changes, so a load that throws leaves the window with
    // its former table.
    UseTableFile(path, varnis::LoadTextTable(BytesOfPath(path)));
}

void TableWindow::UseTableFile(const QString& path, varnis::TextTable table) {
    table_ = std::move(table);
    // Made absolute so that later uses do not depend on the working directory.
    tableFile_ = QFileInfo(path).absoluteFilePath();
    List();
}

// The window shows its own copy of the ROM, so after the file has changed on disk it must be read
// again. The flag says whether the file now holds swapped pointers, and List turns it into the
// note and the button's state.
void TableWindow::Reload(bool swapped) {
    swapped_ = swapped;
    rom_ = varnis::ReadWholeRom(BytesOfPath(candidate_.romPath));
    List();
}

void TableWindow::ShowEntry(int row) {
    if (row < 0 || row >= model_->rowCount()) {
        return;
    }
    // Selecting the row emits currentRowChanged, which calls this method again with the row now
    // current, so the second call passes this test and does the marking.
    if (Entries->currentIndex().row() != row) {
        SelectRow(row);
        return; // the selection's change comes back here
    }
    const varnis::ListedEntry& entry = model_->Entries()[static_cast<std::size_t>(row)];
    // An entry without a target gets length 0, so the 0 given as its address marks nothing.
    Bytes->SetChosen(entry.bytePositions, entry.target.value_or(0),
                     entry.target ? entry.length : 0);
    // The flag is off while CursorMoved selects a row; otherwise a click on a pointer would make
    // the view jump away to its string.
    if (entry.target && followTarget_) {
        Bytes->ShowByte(*entry.target);
        Bytes->SetCursor(*entry.target);
    }
}

void TableWindow::CursorMoved(std::int64_t position) {
    // A click on an entry's pointer chooses that entry.
    const int row = model_->RowOfPointerByte(static_cast<std::uint32_t>(position));
    if (row >= 0 && row != Entries->currentIndex().row()) {
        // The bytes stay where the user is looking; the string is marked.
        followTarget_ = false;
        SelectRow(row);
        followTarget_ = true;
    }
}

void TableWindow::ChooseTableFileClick() {
    QFileDialog dialog(this, QStringLiteral("Table file"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(QStringLiteral("Table files (*.tbl)"));
    // Starts in the folder of the table file in use, or beside the ROM when there is none.
    dialog.setDirectory(tableFile_.isEmpty() ? QFileInfo(candidate_.romPath).absolutePath()
                                             : QFileInfo(tableFile_).absolutePath());
    // A cancelled dialog changes nothing.
    if (!Dialogs().RunTableWindowDialog(dialog) || dialog.selectedFiles().isEmpty()) {
        return;
    }
    UseTableFile(dialog.selectedFiles().constFirst());
}

void TableWindow::SaveScriptClick() {
    if (swapped_) {
        return; // a script of swapped pointers would insert the trial swap
    }
    QFileDialog dialog(this, QStringLiteral("Save script"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters({AtlasFilter, CartographerFilter, JsonFilter});
    dialog.setDefaultSuffix(QStringLiteral("txt"));
    // Qt adds the default suffix to a name typed without one, so it must follow the chosen format.
    // The dialog is also the connection's context, which ends the connection with it.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString& filter) {
        dialog.setDefaultSuffix(filter == JsonFilter ? QStringLiteral("json")
                                                     : QStringLiteral("txt"));
    });
    const QFileInfo rom(candidate_.romPath);
    dialog.setDirectory(rom.absolutePath());
    // The hit's position in the suggested name keeps scripts of different tables in one ROM apart.
    dialog.selectFile(rom.completeBaseName() + QLatin1Char('-') +
                      QString::fromStdString(varnis::Hex2(candidate_.hit.position)) +
                      QStringLiteral(".txt"));
    if (!Dialogs().RunTableWindowDialog(dialog) || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().constFirst();
    const QString filter = dialog.selectedNameFilter();
    // The table file as the script names it: from the script's folder,
    // where the inserter is run.
    const QString tableName =
        tableFile_.isEmpty() ? QStringLiteral("ascii.tbl")
                             : QDir(QFileInfo(path).absolutePath()).relativeFilePath(tableFile_);
    const std::string tableFile = BytesOfPath(tableName);
    std::string script;
    // JSON takes no table name, which is why the note about ascii.tbl leaves it out.
    if (filter == JsonFilter) {
        script = varnis::DumpJson(listing_.dump);
    } else if (filter == CartographerFilter) {
        script = varnis::DumpCartographer(
            listing_.dump, varnis::FileNameOf(BytesOfPath(candidate_.romPath)), tableFile);
    } else {
        // Also the case for any filter text that matches neither of the others. The listing's
        // table is passed because it exists for an ASCII reading too.
        script = varnis::DumpAtlas(listing_.dump, listing_.table, tableFile);
    }
    varnis::WriteWholeFile(BytesOfPath(path), script);
    QString note = QStringLiteral("Wrote ") + QDir::toNativeSeparators(path) + QLatin1Char('.');
    if (filter != JsonFilter && tableFile_.isEmpty()) {
        note += QStringLiteral(" It names ascii.tbl, which is not written: varnis-find "
                               "--save-tbl ascii.tbl writes it.");
    }
    // Set after the write, so it reports only a file that was written. The next List puts the
    // usual note back.
    Note->setText(note);
}

void TableWindow::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, as it would a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TableWindow::dragEnterEvent(QDragEnterEvent* event) {
    // The order matters: a drag without a table file is refused before AcceptAsCopy touches the
    // event.
    if (!DroppedTableFile(event->mimeData()) || !AcceptAsCopy(*event)) {
        event->ignore();
    }
}

void TableWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> dropped = DroppedTableFile(event->mimeData());
    // The drop is checked afresh, since its data must yield the path in any case.
    if (!dropped || !AcceptAsCopy(*event)) {
        event->ignore();
        return;
    }
    RunHandler([this, &dropped] { UseTableFile(*dropped); });
}

// Goes through the current index and not the selection alone, because ShowEntry hangs on the
// change of current row. The row is not checked here, so callers must pass one that exists.
void TableWindow::SelectRow(int row) {
    Entries->selectionModel()->setCurrentIndex(
        model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

} // namespace varnis::ui
