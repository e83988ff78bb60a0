// The main window: start-up state, address entry, opening a ROM, the error
// report and the About box.
#include "WindowTest.h"

#include "ErrorReport.h"
#include "FilePath.h"
#include "FirstOpenFolder.h"
#include "HitListModel.h"
#include "HitListView.h"
#include "OffsetList.h"
#include "RomFixture.h"
#include "Unit1.h"
#include "Unit3.h"
#include "Varnis.h"

#include "search/rom/RomImage.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

#include <fstream>

namespace varnis::test {

using namespace varnis::ui;

// Qt Test calls this before every test function and again before every data row, so a row starts
// with its own window state. The rows rely on that: they compare whole address lists and exact
// error counts.
void WindowTest::init() {
    window_.Start();
}

// Runs after a test that failed half way as well, so tests need no teardown of their own. A test
// that calls Stop itself has to call Start again before it ends, to leave one running program for
// this call.
void WindowTest::cleanup() {
    window_.Stop();
}

// Pins the start-up state in three passes over tables: geometry, captions and enabled flags, then
// the Tab order, then the module variables that later tests expect to find empty.
void WindowTest::startsWithEveryControlInItsInitialState() {
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis"));
    QCOMPARE(Form1->centralWidget()->size(), QSize(452, 481));
    // Equal minimum and maximum sizes are what stop the user resizing the window. Comparing the
    // two with each other keeps the check independent of the height the menu bar adds.
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form1->N1->text(), QStringLiteral("&Open"));
    QCOMPARE(Form1->About1->text(), QStringLiteral("&About"));
    QCOMPARE(Form1->MainMenu1->actions(), (QList<QAction*>{Form1->N1, Form1->About1}));
    QVERIFY(Form1->N1->isEnabled());
    QCOMPARE(Form1->focusWidget(), Form1->Edit2);

    // One expected control. The text is compared just for push buttons, so rows for the field and
    // the lists leave it empty.
    struct Control {
        QWidget* widget;
        QRect geometry;
        QString text;
        bool enabled;
    };
    const Control controls[] = {
        {Form1->Edit2, {6, 0, 105, 23}, {}, true},
        {Form1->Button3, {8, 24, 105, 25}, "Add", true},
        {Form1->Button4, {8, 56, 105, 25}, "Remove", true},
        {Form1->Button2, {8, 88, 105, 25}, "Search", false},
        {Form1->ListBox1, {6, 116, 107, 357}, {}, true},
        {Form1->ListBox2, {120, 16, 321, 193}, {}, false},
        {Form1->ListBox3, {120, 232, 321, 193}, {}, false},
        {Form1->Button5, {120, 448, 73, 25}, "Change", false},
    };
    for (const Control& control : controls) {
        QCOMPARE(control.widget->geometry(), control.geometry);
        QCOMPARE(control.widget->isEnabled(), control.enabled);
        // The cast gives null for the line edit and the list widgets, which have no caption to
        // compare.
        if (auto* button = qobject_cast<QPushButton*>(control.widget)) {
            QCOMPARE(button->text(), control.text);
        }
    }
    QCOMPARE(Form1->Edit2->text(), QString());
    QCOMPARE(Form1->ListBox1->count(), 0);
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 0);

    struct Caption {
        QLabel* label;
        QPoint position;
        QString text;
    };
    const Caption captions[] = {
        {Form1->Label5, {120, 0}, "By String Lengths"},
        {Form1->Label4, {252, 0}, ""},
        {Form1->Label6, {120, 216}, "By SetOff X000"},
        {Form1->Label3, {251, 216}, ""},
        {Form1->Label2, {120, 432}, "Pointer for Address: 0x"},
        {Form1->Label1, {256, 432}, ""},
    };
    for (const Caption& caption : captions) {
        QCOMPARE(caption.label->pos(), caption.position);
        QCOMPARE(caption.label->text(), caption.text);
    }

    // Tab order: Search (disabled at start), the field, Add, the address
    // list, Remove, both result lists, Change.
    const QWidget* order[] = {Form1->Button2,  Form1->Edit2,    Form1->Button3, Form1->ListBox1,
                              Form1->Button4,  Form1->ListBox2, Form1->ListBox3, Form1->Button5};
    // Eight controls make seven neighbouring pairs, hence the bound on i + 1. The focus chain
    // holds disabled widgets too, so Search and the result lists can be checked before a ROM is
    // open.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        const QWidget* next = order[i]->nextInFocusChain();
        // Skip what Tab never stops at, such as a list's own viewport.
        while (!(next->focusPolicy() & Qt::TabFocus) || order[i]->isAncestorOf(next)) {
            // The chain is a ring, so this walk ends at the latest on the control it started from:
            // that one takes Tab focus and is not its own ancestor.
            next = next->nextInFocusChain();
        }
        QCOMPARE(next, order[i + 1]);
    }

    QVERIFY(AboutBox != nullptr);
    QVERIFY(!AboutBox->isVisible());
    QVERIFY(RomPath.isEmpty() && RomName.isEmpty() && !RomChanged);
    QCOMPARE(LengthOffsets->Count(), 0);
    QCOMPARE(SetOffOffsets->Count(), 0);
}

void WindowTest::keyFilterLetsOnlyHexDigitsThrough_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("after");
    // Printable keys are typed as their character.

    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    // Key and modifiers travel through the table as plain int and are cast back to Qt's types in
    // the test.
    QTest::newRow("digit") << "12" << int(Qt::Key_7) << none << "127";
    QTest::newRow("lower-case letter") << "12" << int(Qt::Key_F) << none << "12f";
    // 'A' has the same value as Qt::Key_A. The test uses it as a mark to type a capital letter,
    // since a key code alone types the lower-case one, as the F row shows with "12f".
    QTest::newRow("upper-case letter") << "12" << int('A') << none << "12A";
    QTest::newRow("G") << "12" << int(Qt::Key_G) << none << "12";
    QTest::newRow("space") << "12" << int(Qt::Key_Space) << none << "12";
    QTest::newRow("minus") << "12" << int(Qt::Key_Minus) << none << "12";
    QTest::newRow("Enter") << "12" << int(Qt::Key_Return) << none << "12";
    QTest::newRow("Escape") << "12" << int(Qt::Key_Escape) << none << "12";
    QTest::newRow("Backspace") << "12" << int(Qt::Key_Backspace) << none << "1";
    // The field holds at most five digits. The sixth is dropped and does not push out an earlier
    // one.
    QTest::newRow("sixth digit") << "12345" << int(Qt::Key_6) << none << "12345";
    // The edit shortcuts type control characters and are discarded: the
    // clipboard holds "3" and the whole text is selected, so any of them
    // would show if it got through.
    QTest::newRow("Ctrl+C") << "12" << int(Qt::Key_C) << ctrl << "12";
    QTest::newRow("Ctrl+V") << "12" << int(Qt::Key_V) << ctrl << "12";
    QTest::newRow("Ctrl+X") << "12" << int(Qt::Key_X) << ctrl << "12";
    QTest::newRow("Ctrl+Z") << "12" << int(Qt::Key_Z) << ctrl << "12";
}

void WindowTest::keyFilterLetsOnlyHexDigitsThrough() {
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, after);

    QGuiApplication::clipboard()->setText(QStringLiteral("3"));
    window_.TypeAddress(before);
    // Makes sure the starting text itself got through the filter, so that a difference at the end
    // comes from the key under test.
    QCOMPARE(Form1->Edit2->text(), before);
    // With "12" selected, a paste that got through would leave "3" and a cut would leave nothing;
    // both differ from the expected "12".
    if (modifiers == Qt::ControlModifier) {
        Form1->Edit2->selectAll();
    }
    if (key == 'A') {
        // keyClicks takes the character from the string and so keeps its case, while keyClick with
        // Qt::Key_A would type "a".
        QTest::keyClicks(Form1->Edit2, QStringLiteral("A"));
    } else {
        QTest::keyClick(Form1->Edit2, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(Form1->Edit2->text(), after);
}

namespace {

// One key as X11 delivers it: a name such as "Home", "Shift+Delete" or a
// single character typed, with the text X11 attaches ("\x7f" for Delete, none
// for the cursor keys).
struct X11Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // Kept beside the key because the code does not tell case: "g" and "G" both give Qt::Key_G and
    // differ just in this text.
    QString text;
};

// Turns one word of a data row into a key event. An optional "Shift+" is cut off, the rest is
// looked up by name, and what is not found counts as a typed character. The name must not be
// empty, and a longer name has to be spelt as in the table, because the fallback takes its key
// from the first letter.
X11Key ParseX11Key(const QString& name) {
    Qt::KeyboardModifiers modifiers;
    QString base = name;
    if (base.startsWith(QLatin1String("Shift+"))) {
        modifiers = Qt::ShiftModifier;
        // "Shift+" is six characters long, so "Shift+Home" leaves "Home" for the lookup.
        base = base.mid(6);
    }
    const struct {
        const char* name;
        Qt::Key key;
        const char* text;
    } named[] = {
        {"Delete", Qt::Key_Delete, "\x7f"}, {"Backspace", Qt::Key_Backspace, "\b"},
        {"Home", Qt::Key_Home, ""},         {"End", Qt::Key_End, ""},
        {"Left", Qt::Key_Left, ""},         {"Right", Qt::Key_Right, ""},
        {"Return", Qt::Key_Return, "\r"},   {"Escape", Qt::Key_Escape, "\x1b"},
    };
    for (const auto& key : named) {
        if (base == QLatin1String(key.name)) {
            return {key.key, modifiers, QString::fromLatin1(key.text)};
        }
    }
    const QChar c = base.at(0);
    // Qt's codes for letters are those of the capitals, so "g" is raised to G for the key while
    // the text keeps the "g" that would land in the field.
    return {Qt::Key(c.toUpper().unicode()), modifiers, base};
}

} // namespace

// Each row is a sequence of key names separated by single spaces; the test splits it there, and
// two spaces in a row would yield an empty name.
void WindowTest::editingKeysWorkAsX11DeliversThem_data() {
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("after");

    // Each starts from "1010" with the cursor at its end.
    QTest::newRow("Delete") << "Home Delete"
                            << "010";
    // Two steps left from the end put the cursor between "10" and "10". Delete then removes the
    // second 1, which leaves "100".
    QTest::newRow("Delete in the middle") << "Left Left Delete"
                                          << "100";
    QTest::newRow("Delete at the end") << "Delete"
                                       << "1010";
    QTest::newRow("Shift+Delete cuts the selection") << "Shift+Home Shift+Delete"
                                                     << "";
    // The two shifted steps select the last "10", and the 7 replaces it: "10" and "7" give "107".
    QTest::newRow("Shift+Left then a digit") << "Shift+Left Shift+Left 7"
                                             << "107";
    QTest::newRow("Home then a digit") << "Backspace Home F"
                                       << "F101";
    QTest::newRow("End then Backspace") << "Home End Backspace"
                                        << "101";
    // The cursor stands after the first 1, so the 2 goes in there: "1", "2", "010". The result has
    // five digits, the most the field takes.
    QTest::newRow("Right") << "Home Right 2"
                           << "12010";
    // Typed characters are still filtered, with their text.
    QTest::newRow("G") << "Home g"
                       << "1010";
    QTest::newRow("Return") << "Return"
                            << "1010";
    QTest::newRow("Escape") << "Escape"
                            << "1010";
}

void WindowTest::editingKeysWorkAsX11DeliversThem() {
    QFETCH(QString, keys);
    QFETCH(QString, after);

    window_.TypeAddress(QStringLiteral("1010"));
    for (const QString& name : keys.split(QLatin1Char(' '))) {
        const X11Key key = ParseX11Key(name);
        // sendKeyEvent passes on the text it is given, whereas keyClick works it out from the key.
        // That is how Delete arrives here with its control character, which a filter looking at
        // the text alone would throw away.
        QTest::sendKeyEvent(QTest::Click, Form1->Edit2, key.key, key.text, key.modifiers);
    }
    QCOMPARE(Form1->Edit2->text(), after);
}

// The length limit counts the text already there: "345" beside "12" makes five digits and is
// accepted, "456" beside "123" would make six and leaves the field as it was.
void WindowTest::pasteIsHeldToHexDigits_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("shiftInsert");
    QTest::addColumn<QString>("after");

    QTest::newRow("hex, context menu") << ""
                                       << "1aF" << false << "1aF";
    QTest::newRow("hex, Shift+Insert") << ""
                                       << "1aF" << true << "1aF";
    QTest::newRow("not hex, context menu") << ""
                                           << "1G" << false << "";
    QTest::newRow("not hex, Shift+Insert") << ""
                                           << "1G" << true << "";
    QTest::newRow("with a prefix") << ""
                                   << "0x10" << false << "";
    // A paste is taken whole or not at all, never cut into another number:
    // an offset as hex editors show it is refused, leading zeros and all.
    QTest::newRow("six digits") << ""
                                << "123456" << true << "";
    QTest::newRow("eight digits, leading zeros") << ""
                                                 << "00001010" << true << "";
    QTest::newRow("fits beside the text") << "12"
                                          << "345" << false << "12345";
    QTest::newRow("too long beside the text") << "123"
                                              << "456" << true << "123";
}

void WindowTest::pasteIsHeldToHexDigits() {
    QFETCH(QString, before);
    QFETCH(QString, clipboard);
    QFETCH(bool, shiftInsert);
    QFETCH(QString, after);

    QGuiApplication::clipboard()->setText(clipboard);
    window_.TypeAddress(before);
    // The two ways in differ: Shift+Insert arrives as a key event and passes the key handling,
    // while paste() is called on the field directly. The same clipboard rule has to hold on both.
    if (shiftInsert) {
        QTest::keyClick(Form1->Edit2, Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        Form1->Edit2->paste(); // what the context menu's Paste calls
    }
    QCOMPARE(Form1->Edit2->text(), after);
}

// Goes from the widgets where Enter must do nothing to the buttons it must press. The address list
// serves as the witness, since an Add or Remove that ran would show in it.
void WindowTest::enterPressesOnlyAFocusedButton() {
    QTemporaryDir folder;
    window_.OpenRom(WriteRom(folder, "a.nes", RomBytes(1)));
    // In the field and in the address list, Enter presses nothing.
    window_.TypeAddress(QStringLiteral("12"));
    QTest::keyClick(Form1->Edit2, Qt::Key_Return);
    // The field still holds "12", so an Enter that reached Add would have put an entry here.
    QCOMPARE(window_.Addresses(), QStringList());
    Form1->ListBox1->setFocus();
    QTest::keyClick(Form1->ListBox1, Qt::Key_Enter);
    QCOMPARE(window_.Addresses(), QStringList());

    // On a focused button, Enter and the keypad's Enter press it, as Space.
    Form1->Button3->setFocus();
    QTest::keyClick(Form1->Button3, Qt::Key_Return);
    QCOMPARE(window_.Addresses(), QStringList{"12"});
    window_.TypeAddress(QStringLiteral("34"));
    Form1->Button3->setFocus();
    QTest::keyClick(Form1->Button3, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(window_.Addresses(), (QStringList{"12", "34"}));
    Form1->Button4->setFocus();
    // No entry has been clicked, so Remove takes the last one, "34", and "12" stays.
    QTest::keyClick(Form1->Button4, Qt::Key_Return);
    QCOMPARE(window_.Addresses(), QStringList{"12"});
}

// Follows Add through its three situations: an empty field, a typed address with no ROM, and
// addresses added once a ROM is open. The window must keep Search in step with both conditions,
// whichever is met first.
void WindowTest::addAppendsTheTypedAddress() {
    // An empty field adds nothing.
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    QCOMPARE(window_.Addresses(), QStringList());

    // Before a ROM is chosen, Search stays disabled; the entry is kept as
    // typed and the field is emptied.
    window_.AddAddress(QStringLiteral("1a2B0"));
    QCOMPARE(window_.Addresses(), QStringList{"1a2B0"});
    QCOMPARE(Form1->Edit2->text(), QString());
    QVERIFY(!Form1->Button2->isEnabled());

    QTemporaryDir folder;
    window_.OpenRom(WriteRom(folder, "a.nes", RomBytes(1)));
    QVERIFY(Form1->Button2->isEnabled());

    window_.AddAddress(QStringLiteral("1A2C4"));
    // Same number as the entry before, in other letters. The list keeps both, in the order they
    // were added, and does not merge duplicates or change their case.
    window_.AddAddress(QStringLiteral("1a2c4"));
    QCOMPARE(window_.Addresses(), (QStringList{"1a2B0", "1A2C4", "1a2c4"}));
    QVERIFY(Form1->Button2->isEnabled());
}

void WindowTest::removeDeletesTheSelectedOrTheLastEntry_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("middle selected") << 1 << QStringList{"100", "300"};
    QTest::newRow("first selected") << 0 << QStringList{"200", "300"};
    // -1 stands for no click at all, so Remove falls back to the last entry, "300".
    QTest::newRow("none selected") << -1 << QStringList{"100", "200"};
}

void WindowTest::removeDeletesTheSelectedOrTheLastEntry() {
    QFETCH(int, selected);
    QFETCH(QStringList, left);

    for (const char* address : {"100", "200", "300"}) {
        window_.AddAddress(address);
    }
    if (selected >= 0) {
        // An item view takes its mouse events on the viewport, and visualItemRect gives the
        // rectangle in viewport coordinates, so the click goes there and not to the list widget.
        QTest::mouseClick(Form1->ListBox1->viewport(), Qt::LeftButton, {},
                          Form1->ListBox1->visualItemRect(Form1->ListBox1->item(selected)).center());
        QCOMPARE(Form1->ListBox1->currentRow(), selected);
    }
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QCOMPARE(window_.Addresses(), left);

    // Nothing is selected after a deletion: the next Remove takes the last.
    left.removeLast();
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QCOMPARE(window_.Addresses(), left);
}

// In a plain single-selection list, Ctrl with a click or with Space takes the selection off the
// selected entry. Remove would then fall back to the last entry and delete an address the user did
// not point at, which is why the address list must behave differently.
void WindowTest::ctrlClickKeepsTheAddressSelected() {
    for (const char* address : {"100", "200", "300"}) {
        window_.AddAddress(address);
    }
    QListWidget* list = Form1->ListBox1;
    const auto click = [list](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualItemRect(list->item(row)).center());
    };
    // A Ctrl-click on the selected entry keeps it; one on another moves the
    // selection there; Ctrl+Space keeps it too.
    click(1, {});
    click(1, Qt::ControlModifier);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(1)});
    click(0, Qt::ControlModifier);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});
    QTest::keyClick(list, Qt::Key_Space, Qt::ControlModifier);
    QCOMPARE(list->selectedItems(), QList<QListWidgetItem*>{list->item(0)});

    // So Remove deletes the entry touched last.
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    // "100" is gone because row 0 was still selected. Had the selection been lost, Remove would
    // have taken "300" instead.
    QCOMPARE(window_.Addresses(), (QStringList{"200", "300"}));
}

// An empty file name means that no ROM is opened. With one address added, the single Remove
// empties the list, which must disable Search even though the ROM is still chosen.
void WindowTest::removeKeepsSearchOnlyWithAddressesAndARom_data() {
    QTest::addColumn<QString>("romFile");
    QTest::addColumn<int>("added");
    QTest::addColumn<bool>("searchAfterRemove");

    // A short name such as smb.nes keeps Search as long as addresses remain.
    QTest::newRow("short ROM name, addresses left") << "smb.nes" << 2 << true;
    QTest::newRow("long ROM name, addresses left") << "longname.nes" << 2 << true;
    QTest::newRow("last address removed") << "smb.nes" << 1 << false;
    QTest::newRow("no ROM chosen") << "" << 2 << false;
}

void WindowTest::removeKeepsSearchOnlyWithAddressesAndARom() {
    QFETCH(QString, romFile);
    QFETCH(int, added);
    QFETCH(bool, searchAfterRemove);

    QTemporaryDir folder;
    if (!romFile.isEmpty()) {
        window_.OpenRom(WriteRom(folder, romFile, RomBytes(1)));
    }
    for (int i = 0; i < added; ++i) {
        // Gives distinct hexadecimal addresses, "10" and "11" for two entries.
        window_.AddAddress(QString::number(0x10 + i, 16));
    }
    // Before the removal Search depends on the ROM alone, because every row adds at least one
    // address.
    QCOMPARE(Form1->Button2->isEnabled(), !romFile.isEmpty());
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QCOMPARE(Form1->ListBox1->count(), added - 1);
    QCOMPARE(Form1->Button2->isEnabled(), searchAfterRemove);

    // Remove on an empty list deletes nothing and shows nothing.
    while (Form1->ListBox1->count() > 0) {
        // The loop ends because a click on Remove takes one entry, which the count check above has
        // already confirmed. The click after the loop is the one made on an empty list.
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    }
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QVERIFY(!Form1->Button2->isEnabled());
    QVERIFY(window_.errors.empty());
}

void WindowTest::openChoosesTheRomAndItsFolder() {
    QTemporaryDir folder;
    const QString path = WriteRom(folder, "game.nes", RomBytes(1));
    window_.AddAddress(QStringLiteral("10"));
    window_.OpenRom(path);

    QCOMPARE(window_.opens, 1);
    QCOMPARE(RomPath, path);
    QCOMPARE(RomName, QStringLiteral("game.nes"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> game.nes"));
    // The folder is compared in canonical form, since a temporary folder can be reached through a
    // symbolic link and the two spellings would then differ.
    QCOMPARE(QDir::current().canonicalPath(), QDir(folder.path()).canonicalPath());
    QVERIFY(Form1->Button2->isEnabled());
    // The core reaches the ROM by its bare name from here.
    QCOMPARE(varnis::LoadRomImage(RomName.toStdString()).size(), std::size_t{16400});
}

// Opening clears the old results before the answer of the dialog matters, so a cancel loses them
// while path, name and title survive. The test first builds a state with results and a picked row,
// as the empty lists and labels at the end would otherwise prove nothing.
void WindowTest::cancelledOpenKeepsTheRomButClearsTheResults() {
    QTemporaryDir folder;
    // Read low byte first, the six bytes are the pointers 0xA000, 0xA008 and 0xA010. Their steps
    // of 8 match the distance between the addresses 4010 and 4018, so the search lists the
    // position 0x2010.
    const QString path = WriteRom(folder, "game.nes",
                                  RomBytes(1).Put(0x2010, {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0}));
    window_.AddAddress(QStringLiteral("4010"));
    window_.AddAddress(QStringLiteral("4018"));
    window_.OpenRom(path);
    window_.ClickSearch();
    window_.ClickRow(Form1->ListBox2, 0);
    QVERIFY(Form1->Button5->isEnabled());
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2010"));

    // No path was set for this run of the dialog, which the fixture answers as a cancel.
    window_.Open(); // cancelled
    QCOMPARE(window_.opens, 2);
    QCOMPARE(RomPath, path);
    QCOMPARE(RomName, QStringLiteral("game.nes"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> game.nes"));
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 0);
    QCOMPARE(LengthOffsets->Count(), 0);
    QCOMPARE(SetOffOffsets->Count(), 0);
    QVERIFY(!Form1->ListBox2->isEnabled());
    QVERIFY(!Form1->ListBox3->isEnabled());
    QVERIFY(!Form1->Button5->isEnabled());
    for (const QLabel* label : {Form1->Label1, Form1->Label3, Form1->Label4}) {
        QCOMPARE(label->text(), QString());
    }
    // The ROM and both addresses are still there, so the user can search again at once.
    QVERIFY(Form1->Button2->isEnabled());
}

void WindowTest::cancelledFirstOpenChoosesNothing() {
    // With an address in the list, the missing ROM is the one reason left for Search to stay
    // disabled.
    window_.AddAddress(QStringLiteral("10"));
    window_.Open();
    QCOMPARE(window_.opens, 1);
    QVERIFY(RomPath.isEmpty() && RomName.isEmpty());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis"));
    QVERIFY(!Form1->Button2->isEnabled());
}

// The rows give the folder the program was started in and the one the dialog should offer. Folders
// of the system are swapped for the home folder; others are kept.
void WindowTest::firstOpenStartsWithNoNameInTheStartFolder_data() {
    QTest::addColumn<QString>("startedIn");
    QTest::addColumn<QString>("offered");

    const QString home = QStringLiteral("/home/user");
    QTest::newRow("a user's folder") << "/home/user/roms"
                                     << "/home/user/roms";
    QTest::newRow("the temporary folder") << "/tmp"
                                          << "/tmp";
    // The match has to end at a folder boundary: "/usrdata" begins with the letters of "/usr" but
    // does not lie inside it.
    QTest::newRow("a folder named like a system one") << "/usrdata"
                                                      << "/usrdata";
    QTest::newRow("where the program is installed") << "/usr/bin" << home;
    QTest::newRow("a system tree") << "/usr/share/varnis" << home;
    QTest::newRow("the root") << "/" << home;
    QTest::newRow("unknown") << "" << home;
}

void WindowTest::firstOpenStartsWithNoNameInTheStartFolder() {
    QFETCH(QString, startedIn);
    QFETCH(QString, offered);
    // The home folder is passed in as a fixed text, so the result does not depend on the account
    // that runs the tests.
    QCOMPARE(FirstOpenFolder(startedIn, QStringLiteral("/home/user")), offered);

    // The window takes the folder it was started in, with no name.
    QTemporaryDir folder;
    // init has already started a program in another folder. It is stopped, the current folder
    // changed and the program started again, in that order, so that the new window finds the
    // temporary folder as the one it was started in.
    window_.Stop();
    QDir::setCurrent(folder.path());
    window_.Start();
    window_.Open();
    QCOMPARE(QDir(window_.openFolder).canonicalPath(), QDir(folder.path()).canonicalPath());
    QCOMPARE(window_.openName, QString());
}

void WindowTest::laterOpensStartFromTheLastFile() {
    QTemporaryDir folder;
    const QString path = WriteRom(folder, "game.nes", RomBytes(1));
    window_.OpenRom(path);
    // This second dialog is cancelled, but the fixture still records the folder and the name it
    // was offered.
    window_.Open();
    QCOMPARE(QDir(window_.openFolder).canonicalPath(), QDir(folder.path()).canonicalPath());
    QCOMPARE(window_.openName, QStringLiteral("game.nes"));
}

// An empty error text marks the row that must succeed. Unlike the open dialog, which accepts a
// missing file until Search is pressed, the command line reports a bad file at once and does not
// take it as the ROM.
void WindowTest::commandLineOpensTheRom_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("error");

    QTest::newRow("a ROM") << "game.nes"
                           << "";
    QTest::newRow("missing") << "missing.nes"
                             << "File not found.";
    QTest::newRow("too short") << "short.nes"
                               << "Read beyond end of file.";
}

void WindowTest::commandLineOpensTheRom() {
    QFETCH(QString, file);
    QFETCH(QString, error);

    QTemporaryDir folder;
    WriteRom(folder, "game.nes", RomBytes(1));
    QFile shortRom(folder.filePath("short.nes"));
    // Five bytes, fewer than the ROM header needs, so reading runs into the end of the file.
    QVERIFY(shortRom.open(QIODevice::WriteOnly) && shortRom.write("NES\x1a\x01", 5) == 5);
    // Closing writes out what QFile still holds in its buffer; the program must find all five
    // bytes on the disk.
    shortRom.close();
    window_.AddAddress(QStringLiteral("10"));
    // A name relative to the folder the program runs in, as a shell gives it.
    QDir::setCurrent(folder.path());
    Form1->OpenFromCommandLine(file);

    if (error.isEmpty()) {
        QVERIFY(window_.errors.empty());
        // The bare name has become an absolute path, so the ROM is still found if the current
        // folder changes later.
        QCOMPARE(RomPath, QDir::toNativeSeparators(QDir(folder.path()).absoluteFilePath(file)));
        QCOMPARE(RomName, file);
        QCOMPARE(Form1->windowTitle(), "Varnis --> " + file);
        QVERIFY(Form1->Button2->isEnabled());
    } else {
        QCOMPARE(window_.errors.size(), std::size_t{1});
        QCOMPARE(window_.errors[0].text, error);
        QVERIFY(RomName.isEmpty());
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis"));
        QVERIFY(!Form1->Button2->isEnabled());
    }
    // A file given on the command line must not bring up the open dialog, whether it loads or
    // fails.
    QCOMPARE(window_.opens, 0);
}

// A file name that is no UTF-8 (Latin-1's e acute here) opens as its bytes,
// and the search reads that file: no name is lost on its way through the
// window.
void WindowTest::commandLineOpensANameOfAnyBytes() {
    QTemporaryDir folder;
    // The escape ends at the dot, which is no hexadecimal digit, so it stands for the single byte
    // E9. In UTF-8 that byte would have to be followed by two continuation bytes, so the name
    // cannot be decoded as text.
    const std::string bytes = BytesOfPath(folder.path()) + "/caf\xE9.nes";
    const QByteArray rom = RomBytes(1).Bytes();
    // The stream is a temporary: it is closed and its data written at the end of this statement,
    // before the window opens the file.
    std::ofstream(bytes, std::ios::binary).write(rom.data(), rom.size());
    window_.AddAddress(QStringLiteral("10"));
    Form1->OpenFromCommandLine(PathFromBytes(bytes));
    QVERIFY(window_.errors.empty());
    // Compared as bytes, because the round trip through QString and back is the thing under test.
    QCOMPARE(BytesOfPath(RomPath), bytes);
    window_.ClickSearch();
    QVERIFY(window_.errors.empty());
    // The count appears once a search has run to its end, so even a zero shows that the file was
    // found and read.
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 0"));
}

// The middle column counts the arguments left to Qt, the program name included and the dashes not:
// "varnis -style fusion" makes 3. Without dashes a file stays among Qt's arguments, and nothing is
// reported as following them.
void WindowTest::commandLineFileMayFollowDashes_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("qtArguments");
    QTest::addColumn<QString>("afterDashes");
    QTest::newRow("a file") << QStringList{"varnis", "game.nes"} << 2 << QString();
    QTest::newRow("a name Qt would take")
        << QStringList{"varnis", "--", "-reverse"} << 1 << QStringLiteral("-reverse");
    QTest::newRow("Qt's options first")
        << QStringList{"varnis", "-style", "fusion", "--", "-x.nes"} << 3 << QStringLiteral("-x.nes");
    QTest::newRow("dashes alone") << QStringList{"varnis", "--"} << 1 << QString();
}

void WindowTest::commandLineFileMayFollowDashes() {
    QFETCH(QStringList, arguments);
    QFETCH(int, qtArguments);
    QFETCH(QString, afterDashes);
    std::vector<QByteArray> texts;
    std::vector<char*> argv;
    for (const QString& argument : arguments)
        texts.push_back(argument.toUtf8());
    // The pointers are taken in a second loop, after the vector has stopped growing, so that no
    // reallocation comes between taking and using them. The texts own the characters and must
    // outlive the call.
    for (QByteArray& text : texts)
        argv.push_back(text.data());
    const ui::CommandLine line = ui::SplitCommandLine(static_cast<int>(argv.size()), argv.data());
    QCOMPARE(line.qtArgc, qtArguments);
    // A null pointer means that nothing follows the dashes; it is turned into an empty string to
    // be comparable with the table.
    QCOMPARE(line.afterDashes != nullptr ? QString::fromUtf8(line.afterDashes) : QString(),
             afterDashes);
}

// Finds the right edge of the drawn text by looking at pixels, since the geometry of the label
// does not tell where in its box the text ends.
void WindowTest::prefixStandsJustBeforeThePosition() {
    // The boxes keep their place; "0x" ends at the right of its box, just
    // before the position.
    QCOMPARE(Form1->Label2->geometry(), QRect(120, 432, 132, 15));
    const QImage image = Form1->centralWidget()->grab().toImage();
    // The box covers the rows 432 to 446, so row 447 lies just below it and gives the bare
    // background.
    const QColor background = image.pixelColor(121, 447);
    int textRight = -1;
    for (int x = 120; x < 256; ++x) {
        for (int y = 432; y < 447; ++y) {
            if (image.pixelColor(x, y) != background) {
                // Columns are visited from left to right, so the last one stored is the rightmost
                // with a differing pixel. If nothing is drawn, -1 remains and the check below
                // fails.
                textRight = x;
            }
        }
    }
    // The box ends at column 251. The bound of 248 leaves room for up to three empty columns after
    // the last glyph, as fonts differ in their side bearings.
    QVERIFY2(textRight >= 248, qPrintable(QString::number(textRight)));
    QCOMPARE(Form1->Label1->x(), 256);
}

// The dialog's choice is taken without reading the file, so a missing one comes to light when
// Search loads it. The error must be reported once and leave the window usable.
void WindowTest::openAcceptsAMissingFileAndSearchReportsIt() {
    QTemporaryDir folder;
    window_.AddAddress(QStringLiteral("10"));
    window_.OpenRom(folder.filePath("missing.nes"));
    QCOMPARE(RomName, QStringLiteral("missing.nes"));
    QVERIFY(Form1->Button2->isEnabled());

    window_.ClickSearch();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("File not found."));
    QCOMPARE(window_.errors[0].title, ApplicationTitle());
    // The search ended after enabling both lists; the window goes on.
    QVERIFY(Form1->ListBox2->isEnabled());
    QVERIFY(Form1->ListBox3->isEnabled());
    QVERIFY(Form1->isVisible());
}

void WindowTest::errorTextGetsAFullStopAfterLettersAndDigits_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("shown");

    QTest::newRow("letter") << "File not found" << "File not found.";
    QTest::newRow("digit") << "I/O error 5" << "I/O error 5.";
    QTest::newRow("quote") << "'G' is not a valid integer value" << "'G' is not a valid integer value.";
    QTest::newRow("closing parenthesis") << "List index out of bounds (3)"
                                         << "List index out of bounds (3)";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("exclamation mark") << "Stop!" << "Stop!";
    // In ASCII the slash comes directly after the full stop. It gets a stop added, while the
    // closing parenthesis, the exclamation mark and the full stop itself do not, so these rows
    // hold the border from both sides.
    QTest::newRow("slash") << "a/" << "a/.";
    QTest::newRow("empty") << "" << "";
}

void WindowTest::errorTextGetsAFullStopAfterLettersAndDigits() {
    QFETCH(QString, what);
    QFETCH(QString, shown);
    QCOMPARE(ErrorReportText(what.toStdString()), shown);
}

void WindowTest::titleComesFromTheExecutableName_data() {
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("title");

    QTest::newRow("the program") << "/usr/local/bin/varnis" << "Varnis";
    QTest::newRow("upper case") << "/opt/VARNIS.EXE" << "Varnis";
    // The folder is dropped before the name is cut, so the dot in "a.b" does not count:
    // "my.tool.bin" becomes "my" and then "My".
    QTest::newRow("cut at the first dot") << "/a.b/my.tool.bin" << "My";
    QTest::newRow("mixed case") << "TestRunner" << "Testrunner";
}

void WindowTest::titleComesFromTheExecutableName() {
    QFETCH(QString, executable);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitleFor(executable), title);
}

void WindowTest::failingHandlerIsReportedAndTheProgramGoesOn() {
    // An entry that is not hexadecimal cannot be typed or pasted, but the
    // core still refuses it if it gets into the list.
    QTemporaryDir folder;
    window_.OpenRom(WriteRom(folder, "a.nes", RomBytes(1)));
    // Put into the list directly, past the filter of the field. Add's handler has not run either,
    // so Search is enabled by hand in the next step.
    Form1->ListBox1->addItem(QStringLiteral("1G"));
    Form1->Button2->setEnabled(true);
    window_.ClickSearch();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    // The message quotes the one character that is no digit, not the whole entry "1G".
    QCOMPARE(window_.errors[0].text, QStringLiteral("'G' is not a valid integer value."));
    QCOMPARE(window_.errors[0].title, ApplicationTitle());
    // The error ended the search before a result count could be written.
    QCOMPARE(Form1->Label3->text(), QString());

    // The window still works.
    Form1->ListBox1->item(0)->setText(QStringLiteral("4010"));
    window_.ClickSearch();
    // Still the one error from before: the second search has added none.
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 0"));
}

namespace {
// An object whose event handling throws, as a handler outside the wrapper
// would.
class ThrowingObject final : public QObject {
public:
    // Throws from event() itself, so that the exception leaves through the application's event
    // delivery and not through a handler of the window.
    bool event(QEvent*) override { throw varnis::RomError("Read beyond end of file"); }
};
} // namespace

void WindowTest::applicationReportsWhatEscapesAnEvent() {
    ThrowingObject object;
    QEvent event(QEvent::User);
    // sendEvent delivers at once, so the report has already been recorded when it returns. It also
    // does not let the exception through, or the test would end here.
    QCoreApplication::sendEvent(&object, &event);
    QCOMPARE(window_.errors.size(), std::size_t{1});
    // The thrown text has no full stop; the report adds it here as it does for errors from the
    // window's own handlers.
    QCOMPARE(window_.errors[0].text, QStringLiteral("Read beyond end of file."));
}

// The dialog is modal, so triggering About does not return until it is closed. The checks are
// therefore queued first and run from the timer inside the dialog's own event loop.
void WindowTest::aboutBoxOpensModallyAndCloses() {
    bool checked = false;
    QTimer::singleShot(0, [&checked] {
        // Closed however the checks end, so a failure cannot hang the test.
        const auto close =
            qScopeGuard([] { QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton); });
        // A failing check returns from the lambda alone, not from the test. The flag set on its
        // last line lets the test function see whether the checks ran to the end.
        QVERIFY(AboutBox->isVisible());
        QVERIFY(AboutBox->isModal());
        QCOMPARE(QApplication::activeModalWidget(), AboutBox);
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("About"));
        QCOMPARE(AboutBox->size(), QSize(314, 307));
        QCOMPARE(AboutBox->ProductName->text(),
                 QStringLiteral("Program for searching for pointers in NES games."));
        QCOMPARE(AboutBox->Version->text(), QStringLiteral("v 0.9 [25.03.2007]"));
        // These are the Cyrillic letters O and Ka, which look like the Latin "OK" but do not
        // compare equal to it.
        QCOMPARE(AboutBox->OKButton->text(), QStringLiteral("\u041E\u041A"));
        QVERIFY(AboutBox->OKButton->isDefault());
        QVERIFY(!AboutBox->ProgramIcon->pixmap().isNull());
        // Panel1: a lowered outer bevel (dark top left, light bottom right)
        // around a raised inner one (the other way round).
        const QImage panel = AboutBox->Panel1->grab().toImage();
        const QPalette& colours = AboutBox->Panel1->palette();
        const int right = panel.width() - 1;
        const int bottom = panel.height() - 1;
        // The corners are read from the outside in: the outermost pixels belong to the outer
        // bevel, those one step further in to the inner one. Comparing rgb() values leaves aside
        // the other data a QColor carries.
        QCOMPARE(panel.pixelColor(0, 0).rgb(), colours.color(QPalette::Dark).rgb());
        QCOMPARE(panel.pixelColor(right, bottom).rgb(), colours.color(QPalette::Light).rgb());
        QCOMPARE(panel.pixelColor(1, 1).rgb(), colours.color(QPalette::Light).rgb());
        QCOMPARE(panel.pixelColor(right - 1, bottom - 1).rgb(),
                 colours.color(QPalette::Dark).rgb());
        checked = true;
    });
    Form1->About1->trigger();
    QVERIFY(checked);
    QVERIFY(!AboutBox->isVisible());
    // Accepted shows that the click on the button closed the dialog, as a rejected one would give
    // a different result.
    QCOMPARE(AboutBox->result(), int(QDialog::Accepted));

    // Enter closes it too, as its default button.
    QTimer::singleShot(0, [] { QTest::keyClick(AboutBox, Qt::Key_Return); });
    Form1->About1->trigger();
    QVERIFY(!AboutBox->isVisible());
}

} // namespace varnis::test
