/*
 * Opens table windows from the main window's two hit lists and compares their entries, titles,
 * readings and hex bytes with ROMs whose contents are known. For the menu ROM, WriteMenuRom()
 * builds the file, SearchMenu() searches it and DoubleClickFirstRow() opens the window, in that
 * order, since the lists get their rows from the search. Further tests drop or choose table files,
 * save scripts, swap the ROM under an open window and list the tables of generated ROMs. The main
 * window and the dialog answers are shared by the whole program, so init() and cleanup() start and
 * stop the window around each test.
 */
#include "TableWindowTest.h"

#include "Dialogs.h"
#include "HexView.h"
#include "HitListView.h"
#include "OffsetList.h"
#include "RomFixture.h"
#include "TableModel.h"
#include "TableWindow.h"
#include "Unit1.h"

#include "search/rom/RomImage.h"
#include "search/table/TableDump.h"
#include "search/table/TableView.h"
#include "search/text/TextTable.h"

#include "testroms/LabelledRom.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <span>

namespace varnis::test {

using namespace varnis::ui;

namespace {

// A menu of four strings and its table of pointers at 0x810, either in
// ASCII ending at 00 or in the encoding of MenuTableText:
//   0x1010 "NEW GAME"  0x1019 "CONTINUE"  0x1022 "OPTIONS"  0x102A "CREDITS"
//   0x0810 the table: $9000 $9009 $9012 $901A
// and 8 KB of CHR ROM after the PRG bank.
const QStringList MenuAddresses{"1010", "1019", "1022", "102A"};
const QStringList MenuStrings{"NEW GAME", "CONTINUE", "OPTIONS", "CREDITS"};
constexpr int ChrBytes = 8192;

// Each line gives a byte and its character; the line with the slash names the byte that ends a
// string and the text shown for it. The space after C0= is the character itself and must stay.
// Letters run from 80 to 99, so NEW is 8D 84 96.
const char* const MenuTableText = "/FF=<end>\nC0= \n80=A\n81=B\n82=C\n83=D\n84=E\n85=F\n86=G\n"
                                  "87=H\n88=I\n89=J\n8A=K\n8B=L\n8C=M\n8D=N\n8E=O\n8F=P\n90=Q\n"
                                  "91=R\n92=S\n93=T\n94=U\n95=V\n96=W\n97=X\n98=Y\n99=Z\n";

// File offsets and pointers differ by the 16-byte header and the 0x8000 where the bank is mapped:
// 0x1010 - 0x10 + 0x8000 = $9000, stored low byte first as 00 90. Each string starts right after
// the end byte of the one before, 0x1010 + 8 + 1 = 0x1019, so a string of another length needs new
// starts, pointers and MenuAddresses.
QString WriteMenuRom(const QTemporaryDir& folder, const QString& name, bool encoded) {
    RomBytes rom(1, 0x00);
    const int starts[] = {0x1010, 0x1019, 0x1022, 0x102A};
    for (int i = 0; i < MenuStrings.size(); ++i) {
        int at = starts[i];
        for (const QChar c : MenuStrings[i]) {
            const char ascii = c.toLatin1();
            // N comes 13 letters after A, so it is encoded as 0x80 + 13 = 0x8D; the space lies
            // outside that run and has its own byte, C0.
            rom.Put(at++, {static_cast<std::uint8_t>(!encoded       ? ascii
                                                     : ascii == ' ' ? 0xC0
                                                                    : 0x80 + (ascii - 'A'))});
        }
        rom.Put(at, {static_cast<std::uint8_t>(encoded ? 0xFF : 0x00)});
    }
    rom.Put(0x810, {0x00, 0x90, 0x09, 0x90, 0x12, 0x90, 0x1A, 0x90});
    // 55 is U in ASCII, so the CHR bytes can be told from the zero fill of the bank in the hex
    // view.
    return WriteFile(folder, name, rom.Bytes() + QByteArray(ChrBytes, '\x55'));
}

// Searches the menu's four strings in the ROM.
void SearchMenu(WindowFixture& window, const QString& romPath) {
    for (const QString& address : MenuAddresses) {
        window.AddAddress(address);
    }
    window.OpenRom(romPath);
    window.ClickSearch();
}

// Opens the table window of a list's first row with a double click.
TableWindow* DoubleClickFirstRow(HitListView* list) {
    const QRect rect = list->visualRect(list->model()->index(0, 0));
    // Item views take mouse events on their viewport, and visualRect() gives its coordinates
    // there.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
    const std::vector<TableWindow*> open = Form1->TableWindows();
    // The last window in the list is taken as the one just opened; null means that the double
    // click opened none, so callers check the result before using it.
    return open.empty() ? nullptr : open.back();
}

QStringList Strings(const TableWindow& window) {
    QStringList strings;
    const TableModel* model = window.Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        strings << model->index(row, TableModel::String).data().toString();
    }
    return strings;
}

// ASCII strings are shown with <END> and strings read through MenuTableText with its own <end>, so
// the caller passes the end text in.
QStringList WithEnd(const QStringList& strings, const QString& end) {
    QStringList ended;
    for (const QString& string : strings) {
        ended << string + end;
    }
    return ended;
}

// Drops one file on a window; whether it took the drop.
bool DropFile(QWidget* target, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The event starts refused, so acceptance can come from the window's handler alone.
    enter.ignore();
    QCoreApplication::sendEvent(target, &enter);
    // As in a real drag, a target that refuses the enter event gets no drop.
    if (!enter.isAccepted()) {
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

// The table window's file dialogs answer with this file and name filter.
void AnswerTableDialogs(const QString& path, const QString& filter = {}) {
    // The dialog runs later, during the click that opens it, so path and filter are captured by
    // value; references would dangle once this function returned.
    Dialogs().RunTableWindowDialog = [path, filter](QFileDialog& dialog) {
        if (!filter.isEmpty()) {
            dialog.selectNameFilter(filter);
        }
        dialog.selectFile(path);
        return true;
    };
}

} // namespace

void TableWindowTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    window_.Start();
}

void TableWindowTest::cleanup() {
    // The windows are stopped while the ROM and table files they were opened on still exist.
    window_.Stop();
    folder_.reset();
}

void TableWindowTest::opensFromEitherListWithoutChangingTheMainWindow_data() {
    QTest::addColumn<bool>("setOffList");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QList<bool>>("given");

    // A length hit stands for all four strings, a set-off hit for the first.
    const QList<bool> all{true, true, true, true};
    QTest::newRow("double click, lengths") << false << false << all;
    QTest::newRow("Enter, lengths") << false << true << all;
    QTest::newRow("double click, set-offs")
        << true << false << QList<bool>{true, false, false, false};
    QTest::newRow("Enter, set-offs") << true << true << QList<bool>{true, false, false, false};
}

void TableWindowTest::opensFromEitherListWithoutChangingTheMainWindow() {
    QFETCH(bool, setOffList);
    QFETCH(bool, byEnter);
    QFETCH(QList<bool>, given);

    const QString rom = WriteMenuRom(*folder_, "menu.nes", false);
    SearchMenu(window_, rom);
    // The same table is the single row of either list, so the data rows differ in how it is opened
    // and in which entries are marked as given, while the strings shown are the same.
    HitListView* list = setOffList ? Form1->ListBox3 : Form1->ListBox2;
    QCOMPARE(list->model()->rowCount(), 1);
    // A single click does what it always did, and opens nothing.
    window_.ClickRow(list, 0);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("810"));
    QVERIFY(Form1->TableWindows().empty());

    TableWindow* table = nullptr;
    if (byEnter) {
        window_.PressKey(list, Qt::Key_Return);
        QCOMPARE(Form1->TableWindows().size(), std::size_t{1});
        table = Form1->TableWindows().front();
    } else {
        table = DoubleClickFirstRow(list);
    }
    QVERIFY(table != nullptr);
    QVERIFY(table->isVisible());
    // A top-level window that is not modal lets the user go on working in the main window beside
    // it.
    QVERIFY(table->isWindow());
    QVERIFY(!table->isModal());
    QCOMPARE(table->windowTitle(), QString::fromUtf8("Table at 0x810 \u2013 menu.nes"));
    QCOMPARE(Strings(*table), WithEnd(MenuStrings, QStringLiteral("<END>")));
    QList<bool> marked;
    for (int row = 0; row < table->Model()->rowCount(); ++row) {
        marked << table->Model()->index(row, 0).data(TableModel::GivenRole).toBool();
    }
    QCOMPARE(marked, given);

    // The main window is as the click left it, and still takes input.
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> menu.nes"));
    QCOMPARE(Form1->Label1->text(), QStringLiteral("810"));
    QVERIFY(Form1->Button5->isEnabled());
    QVERIFY(Form1->Button2->isEnabled());
    QCOMPARE(window_.errors.size(), std::size_t{0});
    // Opening the same candidate again brings its window back, read again.
    DoubleClickFirstRow(list);
    // A second window for the same table would make this 2. The first one is reused, so the
    // pointer held here stays valid.
    QCOMPARE(Form1->TableWindows().size(), std::size_t{1});
    QCOMPARE(Form1->TableWindows().front(), table);
    // Another Open closes nothing and keeps the table window's ROM.
    window_.OpenRom(rom);
    QCOMPARE(Form1->TableWindows().size(), std::size_t{1});
}

void TableWindowTest::modelListsEveryEntryTheDumpTakes() {
    // Given by its last three strings, the table goes one entry back.
    const QString rom = WriteMenuRom(*folder_, "menu.nes", false);
    // These three addresses lead to a hit at 0x812, on the pointer 09 90. The window still lists
    // the entry before it, while its title names the position that was found.
    for (const char* address : {"1019", "1022", "102A"}) {
        window_.AddAddress(address);
    }
    window_.OpenRom(rom);
    window_.ClickSearch();
    TableWindow* table = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(table != nullptr);
    // The tester checks the model's indexes, counts and parents by itself and reports a breach as
    // a test failure.
    QAbstractItemModelTester tester(table->Model(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(table->windowTitle(), QString::fromUtf8("Table at 0x812 \u2013 menu.nes"));

    // The columns are the entry's number, the mark of a given entry, the pointer's place, its
    // bytes, its value, the string's file offset and the string. In row 2, 12 90 is $9012, and
    // 0x9012 - 0x8000 + 0x10 = 0x1022. Row 0 has no mark because its address was not searched for.
    const QStringList expected[] = {
        {"0", "", "0x810", "00 90", "$9000", "0x1010", "NEW GAME<END>"},
        {"1", "\u25CF", "0x812", "09 90", "$9009", "0x1019", "CONTINUE<END>"},
        {"2", "\u25CF", "0x814", "12 90", "$9012", "0x1022", "OPTIONS<END>"},
        {"3", "\u25CF", "0x816", "1A 90", "$901A", "0x102A", "CREDITS<END>"},
    };
    TableModel* model = table->Model();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->columnCount(), int{TableModel::ColumnCount});
    for (int row = 0; row < 4; ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            cells << model->index(row, column).data().toString();
        }
        QCOMPARE(cells, expected[row]);
    }
    // The first given entry is chosen at the start.
    QCOMPARE(table->Entries->currentIndex().row(), 1);
    QCOMPARE(table->Reading->text(), QStringLiteral("Strings read as ASCII, each ending at 00"));
}

void TableWindowTest::generatedRomsListTheirWholeTable_data() {
    QTest::addColumn<unsigned>("seed");
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        // Naming the row by its seed tells which generated ROM failed.
        QTest::addRow("seed %u", seed) << seed;
    }
}

// A generated ROM of the window's layout whose table leads to strings a
// dump must get right, its table file beside it: the window lists the whole
// table, no entry more or less, and marks the three the offsets gave.
void TableWindowTest::generatedRomsListTheirWholeTable() {
    QFETCH(unsigned, seed);
    const testroms::TrapRom trap = testroms::MakeTrapRom(seed, varnis::Layout{});
    const QString rom = folder_->filePath("trap.nes");
    {
        // The inner block closes the file before the window opens it, which also writes out what
        // QFile still buffers.
        QFile file(rom);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const auto size = static_cast<qint64>(trap.bytes.size());
        QCOMPARE(file.write(reinterpret_cast<const char*>(trap.bytes.data()), size), size);
    }
    // With the ROM's base name and folder, this table file is taken up without being chosen.
    WriteFile(*folder_, "trap.tbl",
              QByteArray::fromStdString(std::string(testroms::TrapTableText())));
    QStringList addresses;
    for (const auto& address : trap.table.query.addresses) {
        QVERIFY(address.has_value());
        addresses << QString::number(*address, 16).toUpper();
        window_.AddAddress(addresses.constLast());
    }
    window_.OpenRom(rom);
    window_.ClickSearch();
    // A generated ROM can give other hits too, so the known table is looked up by its position.
    // Its index among the hits serves as the row to click, which holds as long as the list shows
    // the hits in this order.
    const varnis::HitList& hits = LengthOffsets->Hits();
    const auto hit = std::find_if(hits.begin(), hits.end(), [&](const varnis::PointerHit& h) {
        return h.position == trap.table.position;
    });
    QVERIFY(hit != hits.end());
    const int row = static_cast<int>(hit - hits.begin());
    window_.ClickRow(Form1->ListBox2, row);
    window_.PressKey(Form1->ListBox2, Qt::Key_Return);
    QCOMPARE(Form1->TableWindows().size(), std::size_t{1});
    const TableWindow* window = Form1->TableWindows().front();

    QCOMPARE(window->Reading->text(), QStringLiteral("Strings read through trap.tbl"));
    const std::vector<varnis::ListedEntry>& entries = window->Model()->Entries();
    QCOMPARE(entries.size(), trap.entries);
    QCOMPARE(entries.front().entryAt, trap.table.tableStart);
    std::vector<std::int64_t> givenTargets;
    for (const varnis::ListedEntry& entry : entries) {
        if (entry.given) {
            // givenTargets holds the given entries met so far, so the next one has to lie two
            // bytes further for each: position, position + 2, position + 4. A gap or a wrong mark
            // fails here.
            QCOMPARE(entry.entryAt, trap.table.position + 2 * givenTargets.size());
            // An entry without a target is recorded as 0, to be caught by the comparison with the
            // addresses below.
            givenTargets.push_back(entry.target.value_or(0));
        }
    }
    QCOMPARE(givenTargets.size(), trap.table.query.addresses.size());
    for (std::size_t k = 0; k < givenTargets.size(); ++k) {
        QCOMPARE(givenTargets[k], *trap.table.query.addresses[k]);
    }
    QCOMPARE(window_.errors.size(), std::size_t{0});
}

void TableWindowTest::stringsReadThroughTheTableFileInUse_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("reading");

    const QString ascii = QStringLiteral("Strings read as ASCII, each ending at 00");
    const QString plain = QString::fromUtf8("Table at 0x810 \u2013 game.nes");
    QTest::newRow("none") << "none" << plain << ascii;
    QTest::newRow("beside the ROM") << "beside" << plain + " with game.tbl"
                                    << "Strings read through game.tbl";
    QTest::newRow("chosen with the button") << "button" << plain + " with menu.tbl"
                                            << "Strings read through menu.tbl";
    QTest::newRow("dropped on the table window") << "drop on table" << plain + " with menu.tbl"
                                                 << "Strings read through menu.tbl";
    QTest::newRow("dropped on the main window") << "drop on main" << plain + " with menu.tbl"
                                                << "Strings read through menu.tbl";
    QTest::newRow("dropped on the main window before opening")
        << "drop first" << plain + " with menu.tbl"
        << "Strings read through menu.tbl";
}

void TableWindowTest::stringsReadThroughTheTableFileInUse() {
    QFETCH(QString, how);
    QFETCH(QString, title);
    QFETCH(QString, reading);

    const QString rom = WriteMenuRom(*folder_, "game.nes", true);
    if (how == "beside") {
        WriteFile(*folder_, "game.tbl", MenuTableText);
    }
    // In another folder and under another name than the ROM, menu.tbl is not found beside it and
    // comes into use by being chosen or dropped.
    QTemporaryDir elsewhere;
    const QString table = WriteFile(elsewhere, "menu.tbl", MenuTableText);
    SearchMenu(window_, rom);
    window_.ClickRow(Form1->ListBox2, 0);
    const QString caption = Form1->windowTitle();
    // No table window exists yet at this drop, so the main window has to keep the file for the one
    // opened next.
    if (how == "drop first") {
        QVERIFY(DropFile(Form1, table));
    }
    TableWindow* window = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(window != nullptr);
    if (how == "button") {
        AnswerTableDialogs(table);
        QTest::mouseClick(window->ChooseTableFile, Qt::LeftButton);
    } else if (how == "drop on table") {
        QVERIFY(DropFile(window, table));
    } else if (how == "drop on main") {
        QVERIFY(DropFile(Form1, table));
    }

    QCOMPARE(window->windowTitle(), title);
    QCOMPARE(window->Reading->text(), reading);
    // The bytes show as the reading's characters too.
    const QString bytes = window->Bytes->RowText(0x101);
    if (how == "none") {
        // Read as ASCII, the encoded strings are unknown bytes up to the
        // 00 after the last: each entry's string runs up to the next one.
        QVERIFY(Strings(*window).constFirst().startsWith("<$8D><$84><$96><$C0>"));
        QVERIFY2(bytes.endsWith("  ................"), qPrintable(bytes));
    } else {
        QCOMPARE(Strings(*window), WithEnd(MenuStrings, QStringLiteral("<end>")));
        // Row 0x101 covers 0x1010 to 0x101F: the eight characters of NEW GAME, the end byte shown
        // as a dot, and the first seven letters of CONTINUE, 16 in all.
        QVERIFY2(bytes.endsWith("  NEW GAME.CONTINU"), qPrintable(bytes));
    }
    // The main window's caption and controls stay as they were.
    QCOMPARE(Form1->windowTitle(), caption);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("810"));
    QVERIFY(Form1->Button5->isEnabled());
    QCOMPARE(window_.errors.size(), std::size_t{0});
}

void TableWindowTest::unreadableTableFileIsReportedAndChangesNothing() {
    const QString rom = WriteMenuRom(*folder_, "game.nes", true);
    // A bad line beside the ROM: reported, and the strings read as ASCII.
    WriteFile(*folder_, "game.tbl", "80=A\nnonsense\n");
    SearchMenu(window_, rom);
    TableWindow* window = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(window != nullptr);
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QVERIFY2(window_.errors[0].text.contains("game.tbl:2:"), qPrintable(window_.errors[0].text));
    QCOMPARE(window->Reading->text(), QStringLiteral("Strings read as ASCII, each ending at 00"));

    // A chosen one that cannot be read leaves the reading as it was.
    const QString good = WriteFile(*folder_, "menu.tbl", MenuTableText);
    // With menu.tbl in use first, a fall back to ASCII after the failed choice would show in the
    // label.
    QVERIFY(DropFile(window, good));
    AnswerTableDialogs(folder_->filePath("missing.tbl"));
    QTest::mouseClick(window->ChooseTableFile, Qt::LeftButton);
    QCOMPARE(window_.errors.size(), std::size_t{2});
    QCOMPARE(window->Reading->text(), QStringLiteral("Strings read through menu.tbl"));
    QCOMPARE(window->windowTitle(),
             QString::fromUtf8("Table at 0x810 \u2013 game.nes with menu.tbl"));
}

void TableWindowTest::hexViewMarksThePointersAndTheChosenString() {
    const QString rom = WriteMenuRom(*folder_, "menu.nes", false);
    SearchMenu(window_, rom);
    TableWindow* window = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(window != nullptr);
    // The size of a window is settled once it is shown, and the rows in sight depend on it.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    HexView* bytes = window->Bytes;

    // The table in sight, every pointer marked, the chosen entry's most.
    QCOMPARE(bytes->RowText(0x81).left(31), QStringLiteral("000810  00 90 09 90 12 90 1A 90"));
    // A row holds 16 bytes, so row 0x81 begins at 0x810.
    QVERIFY(bytes->TopRow() <= 0x81 && 0x81 < bytes->TopRow() + bytes->VisibleRows());
    // Four pointers of two bytes fill 0x810 to 0x817; the bytes on either side must stay unmarked.
    QCOMPARE(bytes->MarkOf(0x80F), HexView::Mark::None);
    QCOMPARE(bytes->MarkOf(0x810), HexView::Mark::ChosenPointer);
    QCOMPARE(bytes->MarkOf(0x811), HexView::Mark::ChosenPointer);
    QCOMPARE(bytes->MarkOf(0x812), HexView::Mark::Pointer);
    QCOMPARE(bytes->MarkOf(0x817), HexView::Mark::Pointer);
    QCOMPARE(bytes->MarkOf(0x818), HexView::Mark::None);
    QCOMPARE(bytes->MarkOf(0x1010), HexView::Mark::String);

    // Choosing "OPTIONS" marks its 8 bytes, its end included, and shows them.
    const QRect row2 = window->Entries->visualRect(window->Model()->index(2, 0));
    QTest::mouseClick(window->Entries->viewport(), Qt::LeftButton, {}, row2.center());
    // OPTIONS is seven letters and the 00, so its mark runs from 0x1022 to 0x1029 and stops short
    // of both neighbours.
    QCOMPARE(bytes->MarkOf(0x1021), HexView::Mark::None);
    QCOMPARE(bytes->MarkOf(0x1022), HexView::Mark::String);
    QCOMPARE(bytes->MarkOf(0x1029), HexView::Mark::String);
    QCOMPARE(bytes->MarkOf(0x102A), HexView::Mark::None);
    QCOMPARE(bytes->MarkOf(0x814), HexView::Mark::ChosenPointer);
    // The pointer chosen before falls back to the plain mark.
    QCOMPARE(bytes->MarkOf(0x810), HexView::Mark::Pointer);
    QCOMPARE(bytes->Cursor(), std::int64_t{0x1022});
    QVERIFY(bytes->TopRow() <= 0x102 && 0x102 < bytes->TopRow() + bytes->VisibleRows());

    // The keys move the cursor over the whole file, CHR ROM included.
    bytes->setFocus();
    QTest::keyClick(bytes, Qt::Key_Down);
    // One row down is 16 bytes on, 0x1022 + 0x10; Home then goes to the start of that row.
    QCOMPARE(bytes->Cursor(), std::int64_t{0x1032});
    QTest::keyClick(bytes, Qt::Key_Home);
    QCOMPARE(bytes->Cursor(), std::int64_t{0x1030});
    // 16 + 16384 + 8192 = 24592 bytes make 1537 full rows of 16, so the last row is full and holds
    // CHR bytes alone.
    const std::int64_t size = 16 + 16384 + ChrBytes;
    QTest::keyClick(bytes, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(bytes->Cursor(), size - 1);
    QCOMPARE(bytes->TopRow() + bytes->VisibleRows(), bytes->RowCount());
    QVERIFY(bytes->RowText(bytes->RowCount() - 1).endsWith("UUUUUUUUUUUUUUUU"));
    QTest::keyClick(bytes, Qt::Key_PageUp);
    // A page is as many rows as are in sight, and the cursor keeps its column.
    QCOMPARE(bytes->Cursor(), size - 1 - 16 * bytes->VisibleRows());
    QTest::keyClick(bytes, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(bytes->Cursor(), std::int64_t{0});
    QCOMPARE(bytes->TopRow(), std::int64_t{0});

    // A click on a pointer's byte chooses its entry, and the bytes stay.
    bytes->ShowByte(0x816);
    const std::int64_t top = bytes->TopRow();
    const QString text = bytes->RowText(0x81);
    const int column = static_cast<int>(text.indexOf("1A 90"));
    const QFontMetricsF metrics(bytes->font());
    // The point is worked out from the view's text layout: 1A stands at character 26, since the
    // offset and two spaces take 8 and each of the six bytes before it takes 3. Half a character
    // more aims at the middle of the 1, and the row is counted from the top one. A change to the
    // view's margin, font or line height has to be followed here.
    const QPoint at(4 + qRound((column + 0.5) * metrics.horizontalAdvance('0')),
                    static_cast<int>(0x81 - top) * bytes->fontMetrics().height() + 2);
    QTest::mouseClick(bytes->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(bytes->Cursor(), std::int64_t{0x816});
    QCOMPARE(window->Entries->currentIndex().row(), 3);
    // Choosing an entry in the list brings its string into sight; choosing it from the bytes must
    // not scroll, or the byte just clicked would move away from under the mouse.
    QCOMPARE(bytes->TopRow(), top);
    QCOMPARE(bytes->MarkOf(0x102A), HexView::Mark::String);
}

void TableWindowTest::saveScriptWritesWhatTheFinderDumps_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("name");

    QTest::newRow("Atlas") << "Atlas script (*.txt)"
                           << "atlas.txt";
    QTest::newRow("Cartographer") << "Cartographer block (*.txt)"
                                  << "cartographer.txt";
    QTest::newRow("JSON") << "JSON (*.json)"
                          << "dump.json";
}

void TableWindowTest::saveScriptWritesWhatTheFinderDumps() {
    QFETCH(QString, filter);
    QFETCH(QString, name);

    const QString rom = WriteMenuRom(*folder_, "game.nes", true);
    WriteFile(*folder_, "game.tbl", MenuTableText);
    SearchMenu(window_, rom);
    TableWindow* window = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(window != nullptr);
    const QString script = folder_->filePath(name);
    // Atlas and Cartographer scripts share the .txt ending, so the name filter has to decide the
    // format.
    AnswerTableDialogs(script, filter);
    QTest::mouseClick(window->SaveScript, Qt::LeftButton);
    QCOMPARE(window_.errors.size(), std::size_t{0});

    // What the core's dump gives for the same table, read the same way.
    const varnis::RomImage image = varnis::LoadRomImage(rom.toStdString());
    const varnis::TextTable table = varnis::ParseTextTable(MenuTableText, "game.tbl");
    // The expected text is made without the window: the hit lies at 0x810 with the pointer bytes
    // 00 and 90, leads to 0x1010 and stands for four strings.
    const varnis::TableDump dump =
        varnis::MakeTableDump(varnis::ViewOfHit({0x810, 0x00, 0x90}, 0x1010, 4), image, table);
    // The filter picks the writer; a filter that starts with neither of the two names is taken as
    // JSON.
    const std::string expected =
        filter.startsWith("Atlas")          ? varnis::DumpAtlas(dump, table, "game.tbl")
        : filter.startsWith("Cartographer") ? varnis::DumpCartographer(dump, "game.nes", "game.tbl")
                                            : varnis::DumpJson(dump);
    QCOMPARE(ReadFile(script), QByteArray::fromStdString(expected));
    QVERIFY(!QFile::exists(script + ".part"));
    QCOMPARE(window->Note->text(), "Wrote " + QDir::toNativeSeparators(script) + ".");
}

void TableWindowTest::saveScriptIntoAMissingFolderWritesNothing() {
    const QString rom = WriteMenuRom(*folder_, "game.nes", false);
    SearchMenu(window_, rom);
    TableWindow* window = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(window != nullptr);
    // The save must fail rather than create the missing folder, which the last check confirms.
    const QString script = folder_->filePath("missing/game.txt");
    AnswerTableDialogs(script, QStringLiteral("Atlas script (*.txt)"));
    QTest::mouseClick(window->SaveScript, Qt::LeftButton);
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, script + ": cannot be written.");
    QVERIFY(!QFileInfo::exists(folder_->filePath("missing")));
}

void TableWindowTest::swappedRomShowsTheBytesTheFileHolds() {
    const QString rom = WriteMenuRom(*folder_, "menu.nes", false);
    const QByteArray original = ReadFile(rom);
    SearchMenu(window_, rom);
    // The click picks the table's position for "Change"; the double click after it opens the view.
    window_.ClickRow(Form1->ListBox2, 0);
    TableWindow* window = DoubleClickFirstRow(Form1->ListBox2);
    QVERIFY(window != nullptr);
    const QStringList strings = WithEnd(MenuStrings, QStringLiteral("<END>"));
    QCOMPARE(Strings(*window), strings);

    window_.ClickChange();
    QVERIFY(RomChanged);
    // The first two pointers exchanged in the file, and so in the view.
    QCOMPARE(window->Model()->index(0, TableModel::Bytes).data().toString(),
             QStringLiteral("09 90"));
    // 00 90 and 09 90 have changed places, so entry 0 leads to CONTINUE and entry 1 to NEW GAME,
    // without the window having been opened again.
    QCOMPARE(Strings(*window).mid(0, 2), (QStringList{strings[1], strings[0]}));
    QCOMPARE(window->Bytes->RowText(0x81).left(19), QStringLiteral("000810  09 90 00 90"));
    // A script saved now would describe the exchanged pointers, so saving is barred until the swap
    // is undone.
    QVERIFY(!window->SaveScript->isEnabled());
    QVERIFY(window->Note->text().startsWith("The ROM is swapped"));

    window_.ClickChange();
    QVERIFY(!RomChanged);
    QCOMPARE(Strings(*window), strings);
    QVERIFY(window->SaveScript->isEnabled());
    // The view read the file and never wrote it.
    QCOMPARE(ReadFile(rom), original);
    // Escape closes the table window and leaves the main window as it was.
    const QPointer<TableWindow> closing(window);
    window->Entries->setFocus();
    QTest::keyClick(window->Entries, Qt::Key_Escape);
    // The closed window is deleted by a deferred event, which is run here instead of waiting for
    // the event loop. After this line window dangles, and closing, which turns null by itself, is
    // the one to ask.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(closing.isNull());
    QVERIFY(Form1->TableWindows().empty());
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> menu.nes"));
}

} // namespace varnis::test
