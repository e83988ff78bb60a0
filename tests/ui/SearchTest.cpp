// The search run: both result lists, their counts, the rows both methods
// found, the drawing of selected rows and the position shown for a pick.
#include "SearchTest.h"

#include "HitListModel.h"
#include "HitListView.h"
#include "HitRowDelegate.h"
#include "OffsetList.h"
#include "Unit1.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

namespace varnis::test {

using namespace varnis::ui;

// Pointers are stored low byte first, so the bytes 00 A0 are $A000. The first two tables step by
// 8, like the addresses 4010, 4018 and 4020 the tests search for, which is what the length method
// matches. The 0xFF fill around them reads as $FFFF pairs, which give no hit by either method, so
// each expected row comes from a pointer placed here.
RomBytes BothMethodsRom() {
    RomBytes rom(1);
    rom.Put(0x2010, {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0}); // $A000 $A008 $A010: both methods
    rom.Put(0x2800, {0x20, 0x90, 0x28, 0x90, 0x30, 0x90}); // $9020 $9028 $9030: lengths only
    rom.Put(0x3000, {0x00, 0xC0});                         // $C000: set-off only
    return rom;
}

namespace {
// The row text shows the two pointer bytes in file order, $00A0 for $A000, and the bias is the
// file offset where the table starts.
const QString Line2010 = QStringLiteral("  Pointer: $00A0  /  Bias: 0x2010");
const QString Line2800 = QStringLiteral("  Pointer: $2090  /  Bias: 0x2800");
const QString Line3000 = QStringLiteral("  Pointer: $00C0  /  Bias: 0x3000");
} // namespace

// Runs before each test and each data row. Every run gets its own folder and ROM, because
// failedLoadKeepsThePreviousResults deletes the file or puts a folder in its place.
void SearchTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    romPath_ = WriteRom(*folder_, "t.nes", BothMethodsRom());
    window_.Start();
}

// The window is stopped while its ROM still exists; resetting the pointer then deletes the folder
// with everything in it.
void SearchTest::cleanup() {
    window_.Stop();
    folder_.reset();
}

// Common start of most tests here: two rows in each list, with row 0, the table at 0x2010,
// selected in both. The file is 16 + 16384 = 0x4010 bytes long, so the three addresses lie just
// past its end; the hits come from the pointers and not from text stored at those addresses.
void SearchTest::SearchBothMethodsRom() {
    for (const char* address : {"4010", "4018", "4020"}) {
        window_.AddAddress(address);
    }
    window_.OpenRom(romPath_);
    window_.ClickSearch();
    QVERIFY(window_.errors.empty());
}

void SearchTest::tableFoundByBothMethodsIsListedAndSelected() {
    SearchBothMethodsRom();
    QCOMPARE(window_.Rows(Form1->ListBox2), (QStringList{Line2010, Line2800}));
    QCOMPARE(window_.Rows(Form1->ListBox3), (QStringList{Line2010, Line3000}));
    // The offset lists hold the same positions as the rows, but as decimal text: 0x2010 is 8208,
    // 0x2800 is 10240 and 0x3000 is 12288. Index i there belongs to row i of the list box.
    QCOMPARE(LengthOffsets->Strings(0), std::string("8208"));
    QCOMPARE(LengthOffsets->Strings(1), std::string("10240"));
    QCOMPARE(SetOffOffsets->Strings(1), std::string("12288"));
    QCOMPARE(window_.SelectedRows(Form1->ListBox2), std::vector<int>{0});
    QCOMPARE(window_.SelectedRows(Form1->ListBox3), std::vector<int>{0});
    // Label4 counts the length hits of ListBox2 and Label3 the set-off hits of ListBox3.
    QCOMPARE(Form1->Label4->text(), QStringLiteral("   Possible results: 2"));
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 2"));
    QVERIFY(Form1->ListBox2->isEnabled());
    QVERIFY(Form1->ListBox3->isEnabled());
    // The cross-match is not a pick: no position is shown yet.
    QCOMPARE(Form1->Label1->text(), QString());
    QVERIFY(!Form1->Button5->isEnabled());
}

void SearchTest::commonRowsAreDrawnInRed() {
    SearchBothMethodsRom();
    for (HitListView* list : {Form1->ListBox2, Form1->ListBox3}) {
        const QImage image = list->viewport()->grab().toImage();
        // The sample is taken 4 pixels in from the right edge at mid-height. It has to miss both
        // the row text and the focus frame, since it is compared with the plain background colour.
        const auto colourOfRow = [&](int row) {
            const QRect rect = list->visualRect(list->model()->index(row, 0));
            return image.pixelColor(rect.right() - 4, rect.center().y());
        };
        QCOMPARE(list->visualRect(list->model()->index(1, 0)).height(), 16);
        // Row 0 is red because the search selected it; row 1 is unselected and keeps the list's
        // base colour.
        QCOMPARE(colourOfRow(0), QColor(192, 0, 0));
        QCOMPARE(colourOfRow(1), list->palette().color(QPalette::Base));
    }
    // A plain click on the other row moves the red there, in that list only.
    window_.ClickRow(Form1->ListBox2, 1);
    QCOMPARE(window_.SelectedRows(Form1->ListBox2), std::vector<int>{1});
    QCOMPARE(window_.SelectedRows(Form1->ListBox3), std::vector<int>{0});
    const QImage image = Form1->ListBox2->viewport()->grab().toImage();
    const QRect second = Form1->ListBox2->visualRect(Form1->ListBox2->model()->index(1, 0));
    QCOMPARE(image.pixelColor(second.right() - 4, second.center().y()), QColor(192, 0, 0));
}

namespace {
// A gesture names a test step rather than one fixed key sequence: End is Ctrl+End followed by End
// in the position test, but Ctrl+End alone in the frame test. Tab belongs to the frame test.
enum class Gesture { Click, CtrlClick, ShiftClick, Down, ClickDown, End, CtrlSpace, CtrlA, Tab };
}

// Each case starts from fresh results with row 0 selected in both lists. "list" is 2 or 3 for
// ListBox2 or ListBox3, "row" is the row that must have the focus afterwards (and the one clicked,
// for single clicks), and "label" is that row's offset in hex.
void SearchTest::gestureShowsTheFocusedPosition_data() {
    QTest::addColumn<int>("list");
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("label");
    QTest::addColumn<std::vector<int>>("selected");

    QTest::newRow("click") << 2 << Gesture::Click << 1 << "2800" << std::vector<int>{1};
    QTest::newRow("click on the common row") << 2 << Gesture::Click << 0 << "2010"
                                             << std::vector<int>{0};
    // A Ctrl-click that deselects leaves the focus, and the label, on it.
    QTest::newRow("Ctrl-click deselects")
        << 2 << Gesture::CtrlClick << 0 << "2010" << std::vector<int>{};
    // Row 0 is already selected by the cross-match, so adding row 1 gives both.
    QTest::newRow("Ctrl-click adds")
        << 2 << Gesture::CtrlClick << 1 << "2800" << std::vector<int>{0, 1};
    // No row has been clicked before, so the range is expected to start at row 0 and reach the
    // clicked row 1.
    QTest::newRow("Shift-click extends")
        << 3 << Gesture::ShiftClick << 1 << "3000" << std::vector<int>{0, 1};
    // The first Down in fresh results goes to the first row, although the
    // list made it current on gaining focus; later ones go on from there.
    QTest::newRow("first Down") << 2 << Gesture::Down << 0 << "2010" << std::vector<int>{0};
    QTest::newRow("Down after a click")
        << 2 << Gesture::ClickDown << 1 << "2800" << std::vector<int>{1};
    QTest::newRow("End") << 3 << Gesture::End << 1 << "3000" << std::vector<int>{1};
    // Row 0 is current and already selected, so the toggle empties the selection, while the label
    // still shows the focused row.
    QTest::newRow("Ctrl+Space") << 3 << Gesture::CtrlSpace << 0 << "2010" << std::vector<int>{};
    // With every row selected, the label follows the focused row 0 and not the last selected one.
    QTest::newRow("Ctrl+A") << 2 << Gesture::CtrlA << 0 << "2010" << std::vector<int>{0, 1};
    QTest::newRow("set-off list") << 3 << Gesture::Click << 1 << "3000" << std::vector<int>{1};
}

// Performs one gesture in one list, then checks focus, label, Change button and selection
// together. The label must follow the focused row even when that row ends up unselected.
void SearchTest::gestureShowsTheFocusedPosition() {
    QFETCH(int, list);
    QFETCH(Gesture, gesture);
    QFETCH(int, row);
    QFETCH(QString, label);
    QFETCH(std::vector<int>, selected);

    SearchBothMethodsRom();
    HitListView* view = list == 2 ? Form1->ListBox2 : Form1->ListBox3;
    HitListView* other = list == 2 ? Form1->ListBox3 : Form1->ListBox2;
    switch (gesture) {
    case Gesture::Click:
        window_.ClickRow(view, row);
        break;
    case Gesture::CtrlClick:
        window_.ClickRow(view, row, Qt::ControlModifier);
        break;
    case Gesture::ShiftClick:
        window_.ClickRow(view, row, Qt::ShiftModifier);
        break;
    case Gesture::Down:
        window_.PressKey(view, Qt::Key_Down);
        break;
    case Gesture::ClickDown:
        window_.ClickRow(view, 0);
        window_.PressKey(view, Qt::Key_Down);
        break;
    case Gesture::End:
        // Ctrl+End already puts the focus on the last row, so the plain End that follows does not
        // move it. The position must be shown all the same, which a handler reacting to focus
        // changes alone would miss.
        window_.PressKey(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(Form1->Label1->text(), QString()); // Ctrl moves the focus only
        window_.PressKey(view, Qt::Key_End);
        break;
    case Gesture::CtrlSpace:
        window_.PressKey(view, Qt::Key_Space, Qt::ControlModifier);
        break;
    case Gesture::CtrlA:
        window_.PressKey(view, Qt::Key_A, Qt::ControlModifier);
        break;
    case Gesture::Tab:
        QFAIL("Tab selects nothing");
    }
    QCOMPARE(view->ItemIndex(), row);
    QCOMPARE(Form1->Label1->text(), label);
    QVERIFY(Form1->Button5->isEnabled());
    QCOMPARE(window_.SelectedRows(view), selected);
    // The other list must keep its cross-match selection, whatever was done in this one.
    QCOMPARE(window_.SelectedRows(other), std::vector<int>{0});
}

void SearchTest::focusedRowShowsAFrameAfterAnyGesture_data() {
    QTest::addColumn<Gesture>("gesture");
    QTest::addColumn<int>("row");

    // Row 0 is red (found by both methods), row 1 is not; the frame shows
    // on either.
    QTest::newRow("click on a red row") << Gesture::Click << 0;
    // Ctrl keeps row 0 selected, so both rows are red after this click, and the frame alone tells
    // the focused row 1 from row 0.
    QTest::newRow("click on a white row") << Gesture::CtrlClick << 1;
    QTest::newRow("Down") << Gesture::Down << 0;
    // Here row 1 has the focus without being selected, so its frame is expected in the normal text
    // colour instead of the highlighted one.
    QTest::newRow("Ctrl+End moves the focus only") << Gesture::End << 1;
    QTest::newRow("Tab") << Gesture::Tab << 0;
}

// Finds the frame by counting pixels in the grabbed image, so it checks what is painted and not
// just which row is current.
void SearchTest::focusedRowShowsAFrameAfterAnyGesture() {
    QFETCH(Gesture, gesture);
    QFETCH(int, row);

    SearchBothMethodsRom();
    HitListView* list = Form1->ListBox2;
    switch (gesture) {
    case Gesture::Click:
        window_.ClickRow(list, row);
        break;
    case Gesture::CtrlClick:
        window_.ClickRow(list, row, Qt::ControlModifier);
        break;
    case Gesture::Down:
        window_.PressKey(list, Qt::Key_Down);
        break;
    case Gesture::End:
        window_.PressKey(list, Qt::Key_End, Qt::ControlModifier);
        break;
    case Gesture::Tab:
        // From "Remove", the control before the list, which makes the first
        // row current.
        Form1->Button4->setFocus();
        QTest::keyClick(Form1->Button4, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), list);
        break;
    default:
        QFAIL("not a gesture of this table");
    }
    QCOMPARE(list->ItemIndex(), row);

    // The frame is drawn in the row's text colour along its edges; the
    // other row has no frame.
    const QImage image = list->viewport()->grab().toImage();
    // Counts pixels in the row's text colour along its top and bottom lines, at most 2 * width.
    // The colour depends on the selection, so it is looked up for each row. Widget coordinates
    // index the image directly, which needs a device pixel ratio of 1.
    const auto framePixels = [&](int r) {
        const QRect rect = list->visualRect(list->model()->index(r, 0));
        const QColor text = list->palette().color(
            list->HitModel()->IsSelected(r) ? QPalette::HighlightedText : QPalette::Text);
        int count = 0;
        for (int x = rect.left(); x <= rect.right(); ++x) {
            count += image.pixelColor(x, rect.top()) == text;
            count += image.pixelColor(x, rect.bottom()) == text;
        }
        return count;
    };
    const int width = list->visualRect(list->model()->index(row, 0)).width();
    // A quarter of the tested pixels is enough, so a dotted frame passes as well as a solid one:
    // for a row 200 wide, 400 pixels are tested and 100 must match.
    QVERIFY2(framePixels(row) >= width / 2, qPrintable(QString::number(framePixels(row))));
    // 1 - row is the other row only because this ROM gives exactly two rows in ListBox2.
    QCOMPARE(framePixels(1 - row), 0);
}

// The label doubles as the end of the expected row text: hex without padding, from two digits up
// to an offset that no longer fits in 16 bits.
void SearchTest::oneAddressSearchesOnlyBySetOff_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("label");

    QTest::newRow("0x20") << 0x20 << "20";
    QTest::newRow("0x10000") << 0x10000 << "10000";
}

// The length method compares gaps between addresses, and a single address has none, so its list
// stays empty and disabled with a message in place of a count. Set-off still works and lists the
// table once, at its first pointer $A000; $A008 adds no row.
void SearchTest::oneAddressSearchesOnlyBySetOff() {
    QFETCH(int, position);
    QFETCH(QString, label);

    // Five banks make the file 0x14010 bytes long, so the table at 0x10000 lies inside it.
    RomBytes rom(5);
    rom.Put(position, {0x00, 0xA0, 0x08, 0xA0}); // $A000 $A008: a table, and a set-off hit
    window_.AddAddress(QStringLiteral("4010"));
    window_.OpenRom(WriteRom(*folder_, "one.nes", rom));
    window_.ClickSearch();

    QCOMPARE(Form1->Label4->text(), QStringLiteral("Need more addresses"));
    QVERIFY(!Form1->ListBox2->isEnabled());
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);
    QCOMPARE(LengthOffsets->Count(), 0);
    QCOMPARE(window_.Rows(Form1->ListBox3),
             QStringList{"  Pointer: $00A0  /  Bias: 0x" + label});
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 1"));
    QVERIFY(Form1->ListBox3->isEnabled());
    // With no length hits there is nothing to cross-match, so no row is selected until the click
    // below.
    QCOMPARE(window_.SelectedRows(Form1->ListBox3), std::vector<int>{});

    window_.ClickRow(Form1->ListBox3, 0);
    QCOMPARE(Form1->Label1->text(), label);
    QVERIFY(Form1->Button5->isEnabled());
}

// Two addresses are enough for the length method to run, so Label4 must show a count of 0 here and
// not the request for more addresses.
void SearchTest::noHitsDisablesBothLists() {
    window_.AddAddress(QStringLiteral("4010"));
    window_.AddAddress(QStringLiteral("4018"));
    window_.OpenRom(WriteRom(*folder_, "empty.nes", RomBytes(1)));
    window_.ClickSearch();
    QCOMPARE(Form1->Label4->text(), QStringLiteral("   Possible results: 0"));
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 0"));
    QVERIFY(!Form1->ListBox2->isEnabled());
    QVERIFY(!Form1->ListBox3->isEnabled());
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 0);
}

// A second search must replace the rows and offsets, not append to them, and set the selection
// back to the common row. Before it, ListBox2 has row 1 selected and ListBox3 has rows 0 and 1.
void SearchTest::searchingTwiceGivesTheSameLists() {
    SearchBothMethodsRom();
    window_.ClickRow(Form1->ListBox2, 1);
    window_.ClickRow(Form1->ListBox3, 1, Qt::ControlModifier);
    window_.ClickSearch();
    QCOMPARE(window_.Rows(Form1->ListBox2), (QStringList{Line2010, Line2800}));
    QCOMPARE(window_.Rows(Form1->ListBox3), (QStringList{Line2010, Line3000}));
    QCOMPARE(LengthOffsets->Count(), 2);
    QCOMPARE(SetOffOffsets->Count(), 2);
    QCOMPARE(window_.SelectedRows(Form1->ListBox2), std::vector<int>{0});
    QCOMPARE(window_.SelectedRows(Form1->ListBox3), std::vector<int>{0});
    QCOMPARE(Form1->Label4->text(), QStringLiteral("   Possible results: 2"));
    // The search leaves the picked position and Change alone.
    QCOMPARE(Form1->Label1->text(), QStringLiteral("3000"));
    QVERIFY(Form1->Button5->isEnabled());
}

// The two cases fail differently: in one the path no longer exists, in the other it exists but
// cannot be opened as a file. Each has its own message.
void SearchTest::failedLoadKeepsThePreviousResults_data() {
    QTest::addColumn<bool>("replaceByFolder");
    QTest::addColumn<QString>("error");

    QTest::newRow("deleted") << false << "File not found.";
    QTest::newRow("replaced by a folder") << true << "File access denied.";
}

// Search reads the ROM again from disk, so removing the file after a good search makes the next
// one fail. The failure must be reported once and leave rows, counts, selection and position as
// they were.
void SearchTest::failedLoadKeepsThePreviousResults() {
    QFETCH(bool, replaceByFolder);
    QFETCH(QString, error);

    SearchBothMethodsRom();
    window_.ClickRow(Form1->ListBox2, 1);
    // The file has to go first, since mkdir fails while something else has that name.
    QVERIFY(QFile::remove(romPath_));
    if (replaceByFolder) {
        QVERIFY(QDir().mkdir(romPath_));
    }
    window_.ClickSearch();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, error);
    QCOMPARE(window_.Rows(Form1->ListBox2), (QStringList{Line2010, Line2800}));
    QCOMPARE(window_.Rows(Form1->ListBox3), (QStringList{Line2010, Line3000}));
    // Row 1 is the user's pick. A new cross-match would have put the selection back on row 0, so
    // this shows that the old results were left untouched.
    QCOMPARE(window_.SelectedRows(Form1->ListBox2), std::vector<int>{1});
    QCOMPARE(Form1->Label4->text(), QStringLiteral("   Possible results: 2"));
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 2"));
    QVERIFY(Form1->ListBox2->isEnabled());
    QVERIFY(Form1->ListBox3->isEnabled());
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2800"));
}

} // namespace varnis::test
