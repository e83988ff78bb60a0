// Files dropped on the window, and Ctrl+C in the lists.
#include "DropCopyTest.h"

#include "HitListView.h"
#include "RomFixture.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

namespace varnis::test {

using namespace varnis::ui;

namespace {

// Two tables found by both methods with one found by lengths only between
// them, for the addresses 4010, 4018 and 4020.
RomBytes TwoCommonTablesRom() {
    RomBytes rom(2);
    rom.Put(0x2010, {0x00, 0xA0, 0x08, 0xA0, 0x10, 0xA0}); // $A000 $A008 $A010: both methods
    rom.Put(0x2800, {0x20, 0x90, 0x28, 0x90, 0x30, 0x90}); // $9020 $9028 $9030: lengths only
    rom.Put(0x5120, {0x00, 0xC0, 0x08, 0xC0, 0x10, 0xC0}); // $C000 $C008 $C010: both methods
    return rom;
}

const QString Line2010 = QStringLiteral("  Pointer: $00A0  /  Bias: 0x2010");
const QString Line2800 = QStringLiteral("  Pointer: $2090  /  Bias: 0x2800");
const QString Line5120 = QStringLiteral("  Pointer: $00C0  /  Bias: 0x5120");

// What a file manager hands over: the dragged files as URLs.
QMimeData* Files(const QStringList& paths) {
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& path : paths) {
        urls << QUrl::fromLocalFile(path);
    }
    data->setUrls(urls);
    return data;
}

// Drags data over the window and lets go. Returns whether the window took
// the drag when it entered.
bool Drop(const QMimeData& data) {
    const QPoint at = Form1->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    enter.ignore();
    QCoreApplication::sendEvent(Form1, &enter);
    if (!enter.isAccepted()) {
        return false;
    }
    // A source told "moved" may delete the file.
    if (enter.dropAction() != Qt::CopyAction) {
        qWarning("drag taken as action %d", int(enter.dropAction()));
        return false;
    }
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &drop);
    return drop.isAccepted();
}

void PressCopy(QWidget* list) {
    list->setFocus();
    QTest::keySequence(list, QKeySequence::Copy);
}

} // namespace

void DropCopyTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    romPath_ = WriteRom(*folder_, "t.nes", TwoCommonTablesRom());
    window_.Start();
}

void DropCopyTest::cleanup() {
    window_.Stop();
    folder_.reset();
}

void DropCopyTest::droppedRomOpensAsIfChosen_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("lower case") << "game.nes";
    QTest::newRow("upper case") << "GAME.NES";
}

void DropCopyTest::droppedRomOpensAsIfChosen() {
    QFETCH(QString, name);
    window_.SearchAndPick(romPath_);
    QTemporaryDir other;
    const QString dropped = WriteRom(other, name, RomBytes(1));

    std::unique_ptr<QMimeData> data(Files({dropped}));
    QVERIFY(Drop(*data));

    QCOMPARE(window_.opens, 1); // the dialog ran for t.nes only
    QCOMPARE(RomPath, dropped);
    QCOMPARE(RomName, name);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> ") + name);
    QCOMPARE(QDir::current().canonicalPath(), QDir(other.path()).canonicalPath());
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 0);
    QVERIFY(!Form1->ListBox2->isEnabled());
    QVERIFY(!Form1->ListBox3->isEnabled());
    for (const QLabel* label : {Form1->Label1, Form1->Label3, Form1->Label4}) {
        QCOMPARE(label->text(), QString());
    }
    QVERIFY(!Form1->Button5->isEnabled());
    QVERIFY(Form1->Button2->isEnabled());
    // The next Open starts where the dropped file lies.
    QCOMPARE(Form1->OpenDialog1->selectedFiles(), QStringList{dropped});

    // Over any control the drop reaches the window, the field included:
    // a path dropped there is not typed into it.
    for (QWidget* control : Form1->centralWidget()->findChildren<QWidget*>()) {
        const QWidget* taker = control;
        while (taker != nullptr && !taker->acceptDrops()) {
            taker = taker->parentWidget();
        }
        QVERIFY2(taker == Form1, qPrintable(control->objectName()));
    }
}

void DropCopyTest::anythingElseDroppedIsIgnored_data() {
    QTest::addColumn<QString>("what");
    QTest::newRow("not a .nes file") << "text";
    QTest::newRow("two .nes files") << "two";
    QTest::newRow("a folder named .nes") << "folder";
    QTest::newRow("a remote .nes file") << "remote";
    QTest::newRow("plain text") << "plain";
}

void DropCopyTest::anythingElseDroppedIsIgnored() {
    QFETCH(QString, what);
    window_.SearchAndPick(romPath_);
    QTemporaryDir other;
    auto data = std::make_unique<QMimeData>();
    if (what == "text") {
        data.reset(Files({WriteRom(other, "notes.txt", RomBytes(1))}));
    } else if (what == "two") {
        data.reset(Files({WriteRom(other, "a.nes", RomBytes(1)), WriteRom(other, "b.nes", RomBytes(1))}));
    } else if (what == "folder") {
        QVERIFY(QDir(other.path()).mkdir("roms.nes"));
        data.reset(Files({other.filePath("roms.nes")}));
    } else if (what == "remote") {
        data->setUrls({QUrl(QStringLiteral("https://example.org/game.nes"))});
    } else {
        data->setText(WriteRom(other, "game.nes", RomBytes(1)));
    }

    QVERIFY(!Drop(*data));
    QCOMPARE(RomPath, romPath_);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes"));
    QCOMPARE(QDir::current().canonicalPath(), QDir(folder_->path()).canonicalPath());
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 3);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2010"));
    QVERIFY(Form1->Button5->isEnabled());
}

void DropCopyTest::dropIsRefusedWhileSwapped() {
    window_.SearchAndPick(romPath_);
    window_.ClickChange();
    QVERIFY(RomChanged);
    QTemporaryDir other;
    std::unique_ptr<QMimeData> data(Files({WriteRom(other, "game.nes", RomBytes(1))}));

    QVERIFY(!Drop(*data));
    // Nor does a drop that skips the drag's entry get through.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(Form1, &drop);
    QVERIFY(!drop.isAccepted());

    QVERIFY(RomChanged);
    QCOMPARE(RomName, QStringLiteral("t.nes"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes*"));
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2010"));
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 3);
}

void DropCopyTest::copyFromAResultListGivesTheSelectedLinesInRowOrder() {
    for (const char* address : {"4010", "4018", "4020"}) {
        window_.AddAddress(address);
    }
    window_.OpenRom(romPath_);
    window_.ClickSearch();
    QCOMPARE(window_.Rows(Form1->ListBox2), (QStringList{Line2010, Line2800, Line5120}));
    QClipboard* clipboard = QGuiApplication::clipboard();

    // The cross-match selected the first and the last row.
    PressCopy(Form1->ListBox2);
    QCOMPARE(clipboard->text(), Line2010 + '\n' + Line5120);
    // Rows picked from the bottom up still come in row order.
    window_.ClickRow(Form1->ListBox2, 2);
    window_.ClickRow(Form1->ListBox2, 0, Qt::ControlModifier);
    window_.ClickRow(Form1->ListBox2, 1, Qt::ControlModifier);
    PressCopy(Form1->ListBox2);
    QCOMPARE(clipboard->text(), Line2010 + '\n' + Line2800 + '\n' + Line5120);
    // One row is its line alone, with no line break.
    window_.ClickRow(Form1->ListBox3, 1);
    PressCopy(Form1->ListBox3);
    QCOMPARE(clipboard->text(), Line5120);
    // With nothing selected the clipboard keeps what it had.
    window_.ClickRow(Form1->ListBox3, 1, Qt::ControlModifier);
    PressCopy(Form1->ListBox3);
    QCOMPARE(clipboard->text(), Line5120);
    // Copying is no pick.
    QCOMPARE(Form1->Label1->text(), QStringLiteral("5120"));
}

void DropCopyTest::copyFromTheAddressListGivesTheSelectedAddress() {
    for (const char* address : {"1a2B0", "1A2C4", "300"}) {
        window_.AddAddress(address);
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText(QStringLiteral("before"));
    QListWidget* list = Form1->ListBox1;
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    PressCopy(list);
    QCOMPARE(clipboard->text(), QStringLiteral("1A2C4"));

    // A Ctrl-click keeps the entry selected, so it still copies.
    clipboard->setText(QStringLiteral("before"));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    PressCopy(list);
    QCOMPARE(clipboard->text(), QStringLiteral("1A2C4"));

    // After a Remove nothing is selected: there is no address to copy.
    clipboard->setText(QStringLiteral("before"));
    QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    QVERIFY(list->selectedItems().isEmpty());
    PressCopy(list);
    QCOMPARE(clipboard->text(), QStringLiteral("before"));
}

void DropCopyTest::windowsCarryTheProgramIcon() {
    const QList<QSize> sizes = Form1->windowIcon().availableSizes();
    for (const int size : {16, 32, 48, 64, 256}) {
        QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
    }
}

} // namespace varnis::test
