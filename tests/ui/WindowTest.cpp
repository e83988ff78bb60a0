// The main window: start-up state, address entry, opening a ROM, the error
// report and the About box.
#include "WindowTest.h"

#include "ErrorReport.h"
#include "HitListModel.h"
#include "HitListView.h"
#include "OffsetList.h"
#include "RomFixture.h"
#include "Unit1.h"
#include "Unit3.h"

#include "search/RomImage.h"

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace varnis::test {

using namespace varnis::ui;

void WindowTest::init() {
    window_.Start();
}

void WindowTest::cleanup() {
    window_.Stop();
}

void WindowTest::startsWithEveryControlInItsInitialState() {
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis"));
    QCOMPARE(Form1->centralWidget()->size(), QSize(452, 481));
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form1->N1->text(), QStringLiteral("&Open"));
    QCOMPARE(Form1->About1->text(), QStringLiteral("&About"));
    QCOMPARE(Form1->MainMenu1->actions(), (QList<QAction*>{Form1->N1, Form1->About1}));
    QVERIFY(Form1->N1->isEnabled());
    QCOMPARE(Form1->focusWidget(), Form1->Edit2);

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
        if (auto* button = qobject_cast<QPushButton*>(control.widget)) {
            QCOMPARE(button->text(), control.text);
        }
    }
    QCOMPARE(Form1->Edit2->text(), QString());
    QCOMPARE(Form1->Edit2->maxLength(), 5);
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
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        const QWidget* next = order[i]->nextInFocusChain();
        // Skip what Tab never stops at, such as a list's own viewport.
        while (!(next->focusPolicy() & Qt::TabFocus) || order[i]->isAncestorOf(next)) {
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
    QTest::newRow("digit") << "12" << int(Qt::Key_7) << none << "127";
    QTest::newRow("lower-case letter") << "12" << int(Qt::Key_F) << none << "12f";
    QTest::newRow("upper-case letter") << "12" << int('A') << none << "12A";
    QTest::newRow("G") << "12" << int(Qt::Key_G) << none << "12";
    QTest::newRow("space") << "12" << int(Qt::Key_Space) << none << "12";
    QTest::newRow("minus") << "12" << int(Qt::Key_Minus) << none << "12";
    QTest::newRow("Enter") << "12" << int(Qt::Key_Return) << none << "12";
    QTest::newRow("Escape") << "12" << int(Qt::Key_Escape) << none << "12";
    QTest::newRow("Backspace") << "12" << int(Qt::Key_Backspace) << none << "1";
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
    QCOMPARE(Form1->Edit2->text(), before);
    if (modifiers == Qt::ControlModifier) {
        Form1->Edit2->selectAll();
    }
    if (key == 'A') {
        QTest::keyClicks(Form1->Edit2, QStringLiteral("A"));
    } else {
        QTest::keyClick(Form1->Edit2, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    }
    QCOMPARE(Form1->Edit2->text(), after);
}

void WindowTest::pasteIsHeldToHexDigits_data() {
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("shiftInsert");
    QTest::addColumn<QString>("after");

    QTest::newRow("hex, context menu") << "1aF" << false << "1aF";
    QTest::newRow("hex, Shift+Insert") << "1aF" << true << "1aF";
    QTest::newRow("not hex, context menu") << "1G" << false << "";
    QTest::newRow("not hex, Shift+Insert") << "1G" << true << "";
    QTest::newRow("with a prefix") << "0x10" << false << "";
    // Like typing, a paste stops at the fifth character.
    QTest::newRow("six digits") << "123456" << true << "12345";
}

void WindowTest::pasteIsHeldToHexDigits() {
    QFETCH(QString, clipboard);
    QFETCH(bool, shiftInsert);
    QFETCH(QString, after);

    QGuiApplication::clipboard()->setText(clipboard);
    Form1->Edit2->setFocus();
    if (shiftInsert) {
        QTest::keyClick(Form1->Edit2, Qt::Key_Insert, Qt::ShiftModifier);
    } else {
        Form1->Edit2->paste(); // what the context menu's Paste calls
    }
    QCOMPARE(Form1->Edit2->text(), after);
}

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
    window_.AddAddress(QStringLiteral("1a2c4"));
    QCOMPARE(window_.Addresses(), (QStringList{"1a2B0", "1A2C4", "1a2c4"}));
    QVERIFY(Form1->Button2->isEnabled());
}

void WindowTest::removeDeletesTheSelectedOrTheLastEntry_data() {
    QTest::addColumn<int>("selected");
    QTest::addColumn<QStringList>("left");

    QTest::newRow("middle selected") << 1 << QStringList{"100", "300"};
    QTest::newRow("first selected") << 0 << QStringList{"200", "300"};
    QTest::newRow("none selected") << -1 << QStringList{"100", "200"};
}

void WindowTest::removeDeletesTheSelectedOrTheLastEntry() {
    QFETCH(int, selected);
    QFETCH(QStringList, left);

    for (const char* address : {"100", "200", "300"}) {
        window_.AddAddress(address);
    }
    if (selected >= 0) {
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
        window_.AddAddress(QString::number(0x10 + i, 16));
    }
    QCOMPARE(Form1->Button2->isEnabled(), !romFile.isEmpty());
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QCOMPARE(Form1->ListBox1->count(), added - 1);
    QCOMPARE(Form1->Button2->isEnabled(), searchAfterRemove);

    // Remove on an empty list deletes nothing and shows nothing.
    while (Form1->ListBox1->count() > 0) {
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
    QCOMPARE(QDir::current().canonicalPath(), QDir(folder.path()).canonicalPath());
    QVERIFY(Form1->Button2->isEnabled());
    // The core reaches the ROM by its bare name from here.
    QCOMPARE(varnis::LoadRomImage(RomName.toStdString()).size(), std::size_t{16400});
}

void WindowTest::cancelledOpenKeepsTheRomButClearsTheResults() {
    QTemporaryDir folder;
    const QString path = WriteRom(folder, "game.nes",
                                  RomBytes(1).Put(0x2010, {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0}));
    window_.AddAddress(QStringLiteral("4010"));
    window_.AddAddress(QStringLiteral("4018"));
    window_.OpenRom(path);
    window_.ClickSearch();
    window_.ClickRow(Form1->ListBox2, 0);
    QVERIFY(Form1->Button5->isEnabled());
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2010"));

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
    QVERIFY(Form1->Button2->isEnabled());
}

void WindowTest::cancelledFirstOpenChoosesNothing() {
    window_.AddAddress(QStringLiteral("10"));
    window_.Open();
    QCOMPARE(window_.opens, 1);
    QVERIFY(RomPath.isEmpty() && RomName.isEmpty());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis"));
    QVERIFY(!Form1->Button2->isEnabled());
}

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
    Form1->ListBox1->addItem(QStringLiteral("1G"));
    Form1->Button2->setEnabled(true);
    window_.ClickSearch();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("'G' is not a valid integer value."));
    QCOMPARE(window_.errors[0].title, ApplicationTitle());
    QCOMPARE(Form1->Label3->text(), QString());

    // The window still works.
    Form1->ListBox1->item(0)->setText(QStringLiteral("4010"));
    window_.ClickSearch();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(Form1->Label3->text(), QStringLiteral("   Possible results: 0"));
}

namespace {
// An object whose event handling throws, as a handler outside the wrapper
// would.
class ThrowingObject final : public QObject {
public:
    bool event(QEvent*) override { throw varnis::RomError("Read beyond end of file"); }
};
} // namespace

void WindowTest::applicationReportsWhatEscapesAnEvent() {
    ThrowingObject object;
    QEvent event(QEvent::User);
    QCoreApplication::sendEvent(&object, &event);
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("Read beyond end of file."));
}

void WindowTest::aboutBoxOpensModallyAndCloses() {
    bool checked = false;
    QTimer::singleShot(0, [&checked] {
        QVERIFY(AboutBox->isVisible());
        QVERIFY(AboutBox->isModal());
        QCOMPARE(QApplication::activeModalWidget(), AboutBox);
        QCOMPARE(AboutBox->windowTitle(), QStringLiteral("About"));
        QCOMPARE(AboutBox->size(), QSize(314, 307));
        QCOMPARE(AboutBox->ProductName->text(),
                 QStringLiteral("Program for searching for pointers in NES games."));
        QCOMPARE(AboutBox->Version->text(), QStringLiteral("v 0.9 [25.03.2007]"));
        QCOMPARE(AboutBox->OKButton->text(), QStringLiteral("\u041E\u041A"));
        QVERIFY(AboutBox->OKButton->isDefault());
        QVERIFY(!AboutBox->ProgramIcon->pixmap().isNull());
        checked = true;
        QTest::mouseClick(AboutBox->OKButton, Qt::LeftButton);
    });
    Form1->About1->trigger();
    QVERIFY(checked);
    QVERIFY(!AboutBox->isVisible());
    QCOMPARE(AboutBox->result(), int(QDialog::Accepted));

    // Enter closes it too, as its default button.
    QTimer::singleShot(0, [] { QTest::keyClick(AboutBox, Qt::Key_Return); });
    Form1->About1->trigger();
    QVERIFY(!AboutBox->isVisible());
}

} // namespace varnis::test
