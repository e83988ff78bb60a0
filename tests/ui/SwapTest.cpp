// "Change": the swap in the file, the locked state while swapped, the swap
// back, and the confirmation on closing a swapped ROM.
#include "SwapTest.h"

#include "HitListModel.h"
#include "HitListView.h"
#include "SearchTest.h"
#include "Unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace varnis::test {

using namespace varnis::ui;

// The window starts last, when the ROM already exists. Each test and each data row gets its own
// folder, so a swap left in the file can't reach the next one.
void SwapTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    romPath_ = WriteRom(*folder_, "t.nes", BothMethodsRom());
    window_.Start();
}

void SwapTest::cleanup() {
    window_.Stop();
    folder_.reset();
}

// Expects the state of a window whose file isn't swapped, with a table still picked. searchEnabled
// is separate because Button2 also depends on whether any address is listed. A failed check
// returns from this helper alone: Qt Test records the failure, but the calling test runs on.
void SwapTest::CheckUnlocked(bool searchEnabled) const {
    QVERIFY(!RomChanged);
    QVERIFY(Form1->N1->isEnabled());
    QCOMPARE(Form1->Button2->isEnabled(), searchEnabled);
    // The casts give the list a single element type; the controls have different classes, and the
    // loop couldn't deduce one from them.
    for (const QWidget* control : {static_cast<QWidget*>(Form1->Button3),
                                   static_cast<QWidget*>(Form1->Button4),
                                   static_cast<QWidget*>(Form1->Edit2),
                                   static_cast<QWidget*>(Form1->ListBox1),
                                   static_cast<QWidget*>(Form1->ListBox2),
                                   static_cast<QWidget*>(Form1->ListBox3),
                                   static_cast<QWidget*>(Form1->Button5)}) {
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
    }
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes"));
}

void SwapTest::changeSwapsThePointersAndLocksTheWindow() {
    window_.SearchAndPick(romPath_);
    const QByteArray before = ReadFile(romPath_);
    window_.ClickChange();
    QVERIFY(window_.errors.empty());

    QByteArray expected = before;
    // The pointers 00 A0 and 08 A0 trade places. The explicit length 4 matters: without it
    // QByteArray would stop at the zero byte and insert just two bytes.
    expected.replace(0x2010, 4, QByteArray("\x08\xA0\x00\xA0", 4));
    QCOMPARE(ReadFile(romPath_), expected);
    QVERIFY(RomChanged);
    QVERIFY(!Form1->N1->isEnabled());
    for (const QWidget* control :
         {static_cast<QWidget*>(Form1->Button2), static_cast<QWidget*>(Form1->Button3),
          static_cast<QWidget*>(Form1->Button4), static_cast<QWidget*>(Form1->Edit2),
          static_cast<QWidget*>(Form1->ListBox1), static_cast<QWidget*>(Form1->ListBox2),
          static_cast<QWidget*>(Form1->ListBox3)}) {
        QVERIFY(!control->isEnabled());
    }
    // Button5 is the one control that must stay enabled, since it is the way back out of the
    // swapped state.
    QVERIFY(Form1->Button5->isEnabled());
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes*"));
}

void SwapTest::changeAgainRestoresTheFileAndTheWindow() {
    // One address: the length list stays empty and disabled, and the swap
    // back enables it all the same.
    window_.AddAddress(QStringLiteral("4010"));
    window_.OpenRom(romPath_);
    window_.ClickSearch();
    QVERIFY(!Form1->ListBox2->isEnabled());
    window_.ClickRow(Form1->ListBox3, 1);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("3000"));

    const QByteArray before = ReadFile(romPath_);
    window_.ClickChange();
    // Shows that the first click really changed the file; otherwise two clicks that did nothing
    // would pass the comparison after the second.
    QVERIFY(ReadFile(romPath_) != before);
    window_.ClickChange();
    QVERIFY(window_.errors.empty());
    QCOMPARE(ReadFile(romPath_), before);
    CheckUnlocked(true);
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);

    // A click in the empty list picks nothing and fails nothing.
    window_.ClickRow(Form1->ListBox2, 0);
    window_.PressKey(Form1->ListBox2, Qt::Key_Down);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("3000"));
    QVERIFY(window_.errors.empty());
}

// The search lists three addresses, so removing 2 leaves one to search for and removing 3 leaves
// none. Button2 must then stay disabled even after the swap back.
void SwapTest::swappedStateAllowsNoSearchAndNoOtherPick_data() {
    QTest::addColumn<int>("removed");
    QTest::addColumn<bool>("searchAfterSwapBack");

    QTest::newRow("nothing removed") << 0 << true;
    QTest::newRow("some addresses removed") << 2 << true;
    QTest::newRow("every address removed") << 3 << false;
}

void SwapTest::swappedStateAllowsNoSearchAndNoOtherPick() {
    QFETCH(int, removed);
    QFETCH(bool, searchAfterSwapBack);

    const QByteArray original = ReadFile(romPath_);
    window_.SearchAndPick(romPath_);
    // Each click on Button4 removes one address. This has to happen before the swap, which
    // disables the button.
    for (int i = 0; i < removed; ++i) {
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    }
    QCOMPARE(Form1->Button2->isEnabled(), searchAfterSwapBack);
    QVERIFY(Form1->Button5->isEnabled());

    window_.ClickChange();
    const QByteArray swapped = ReadFile(romPath_);
    QVERIFY(RomChanged);
    QVERIFY(!Form1->Button2->isEnabled());

    // Neither the button nor the handler itself searches now.
    window_.ClickSearch();
    // The disabled button swallows the click above, so the direct call tests the handler's own
    // refusal. Had it searched, the lists would be enabled again.
    Form1->Button2Click();
    QVERIFY(!Form1->ListBox2->isEnabled());
    QVERIFY(!Form1->ListBox3->isEnabled());
    // No other candidate can be picked.
    window_.ClickRow(Form1->ListBox2, 1);
    window_.ClickRow(Form1->ListBox3, 1);
    // Still the position picked before the swap. Another pick here would make the next Change
    // exchange bytes at the wrong place instead of undoing the swap.
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2010"));
    QCOMPARE(ReadFile(romPath_), swapped);

    window_.ClickChange();
    QVERIFY(window_.errors.empty());
    CheckUnlocked(searchAfterSwapBack);
    QCOMPARE(ReadFile(romPath_), original);
    // One new address is enough to make searching possible again.
    if (!searchAfterSwapBack) {
        window_.AddAddress(QStringLiteral("4010"));
        QVERIFY(Form1->Button2->isEnabled());
    }
}

void SwapTest::noSearchRunsOnAnEmptyAddressList() {
    window_.SearchAndPick(romPath_);
    while (Form1->ListBox1->count() > 0) {
        QTest::mouseClick(Form1->Button4, Qt::LeftButton);
    }
    QVERIFY(!Form1->Button2->isEnabled());
    // Called directly because the button is disabled. The two rows and the label checked below are
    // still those of the earlier search, so the handler left the results alone.
    Form1->Button2Click();
    QVERIFY(window_.errors.empty());
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 2);
    QCOMPARE(Form1->Label4->text(), QStringLiteral("   Possible results: 2"));
    // A pick still shows its position; Change stays as it was.
    window_.ClickRow(Form1->ListBox3, 1);
    QCOMPARE(Form1->Label1->text(), QStringLiteral("3000"));
    QVERIFY(Form1->Button5->isEnabled());
}

void SwapTest::closeAsksOnlyWhileSwapped_data() {
    QTest::addColumn<bool>("swap");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("closes");

    // The answer is No here, yet the window closes: without a swap the question isn't asked and
    // the prepared answer goes unused.
    QTest::newRow("not swapped") << false << false << true;
    QTest::newRow("swapped, No") << true << false << false;
    QTest::newRow("swapped, Yes") << true << true << true;
}

void SwapTest::closeAsksOnlyWhileSwapped() {
    QFETCH(bool, swap);
    QFETCH(bool, answer);
    QFETCH(bool, closes);

    window_.SearchAndPick(romPath_);
    if (swap) {
        window_.ClickChange();
    }
    // Read after the swap, so the comparison at the end is with the swapped bytes, not the
    // original ones.
    const QByteArray before = ReadFile(romPath_);
    window_.AnswerConfirmation(answer);
    // close returns whether the window accepted closing, and its visibility has to agree.
    QCOMPARE(Form1->close(), closes);
    QCOMPARE(Form1->isVisible(), !closes);
    if (!swap) {
        QVERIFY(window_.confirmations.empty());
        return;
    }
    QCOMPARE(window_.confirmations.size(), std::size_t{1});
    QCOMPARE(window_.confirmations[0].title, QStringLiteral("Confirm"));
    QCOMPARE(window_.confirmations[0].text,
             QStringLiteral("Файл t.nes изменён!\nПодтверждаете выход?"));
    // Nothing is restored either way: the file stays swapped.
    QCOMPARE(ReadFile(romPath_), before);
    QVERIFY(RomChanged);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes*"));
}

// Three ways for the ROM to go bad between the search and the click, each with its own error text.
void SwapTest::failedSwapChangesNoState_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");

    QTest::newRow("deleted") << "deleted" << "File not found.";
    QTest::newRow("replaced by a folder") << "folder" << "File access denied.";
    QTest::newRow("shortened") << "shortened" << "Read beyond end of file.";
}

void SwapTest::failedSwapChangesNoState() {
    QFETCH(QString, fault);
    QFETCH(QString, error);

    window_.SearchAndPick(romPath_);
    if (fault == "shortened") {
        // A size of 0x2012 keeps the first pointer at 0x2010 and 0x2011 and cuts off the second,
        // which starts at 0x2012. Reading the pair therefore runs past the end.
        QVERIFY(QFile::resize(romPath_, 0x2012));
    } else {
        QVERIFY(QFile::remove(romPath_));
        if (fault == "folder") {
            // The folder takes the ROM's own path, so the name still exists but can't be opened as
            // a file.
            QVERIFY(QDir().mkdir(romPath_));
        }
    }
    const QByteArray before = ReadFile(romPath_);
    window_.ClickChange();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, error);
    // A failed swap must not lock the window: the pick, the lists and the title are as they were
    // before the click.
    CheckUnlocked(true);
    QCOMPARE(ReadFile(romPath_), before);

    // The next press tries again rather than undoing a swap that never was.
    window_.ClickChange();
    // A second error means that the click went to the file again. Had the first failure set
    // RomChanged, this press would have been taken for an undo.
    QCOMPARE(window_.errors.size(), std::size_t{2});
    QVERIFY(!RomChanged);
}

void SwapTest::readOnlyRomIsSearchedButNotSwapped() {
    if (::geteuid() == 0) {
        // Root may write a read-only file, so the check runs again as an
        // unprivileged user, who meets the failure a user meets.
        WindowFixture::RerunUnprivileged(QStringLiteral("SwapTest"),
                                         QStringLiteral("readOnlyRomIsSearchedButNotSwapped"));
        // The rerun has made the checks below, which as root would fail at the probe.
        return;
    }
    QVERIFY(QFile::setPermissions(romPath_, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    QFile probe(romPath_);
    // Makes sure the permissions really bind this user. If the file could still be opened for
    // writing, Change would succeed and the checks below would fail for a misleading reason.
    QVERIFY2(!probe.open(QIODevice::ReadWrite), "the ROM must not be writable for this user");

    // Searching needs read access alone, so it must succeed; the refusal comes with Change, which
    // has to write.
    window_.SearchAndPick(romPath_);
    QVERIFY(window_.errors.empty());
    const QByteArray before = ReadFile(romPath_);
    window_.ClickChange();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("File access denied."));
    CheckUnlocked(true);
    QCOMPARE(ReadFile(romPath_), before);
}

} // namespace varnis::test
