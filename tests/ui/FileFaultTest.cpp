// Faults on the ROM file at the two moments "Change" opens it: after the
// search and pick, and while the file is swapped. Faults before the first
// swap other than a move are in SwapTest.
#include "FileFaultTest.h"

#include "ErrorReport.h"
#include "HitListView.h"
#include "RomFixture.h"
#include "SearchTest.h"
#include "Unit1.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <unistd.h>

namespace varnis::test {

using namespace varnis::ui;

namespace {

constexpr int Position = 0x2010; // the table picked in the ROM of SearchTest

QByteArray SwappedAt(QByteArray bytes, int position) {
    const QByteArray first = bytes.mid(position, 2);
    bytes.replace(position, 2, bytes.mid(position + 2, 2));
    bytes.replace(position + 2, 2, first);
    return bytes;
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        qFatal("cannot write %s", qPrintable(path));
    }
}

// Everything "Change" may alter in the window, one line each, so that a
// difference shows by name.
QStringList WindowState() {
    QStringList state{QStringLiteral("RomChanged %1").arg(RomChanged),
                      "caption " + Form1->windowTitle(), "Label1 " + Form1->Label1->text(),
                      "Label3 " + Form1->Label3->text(), "Label4 " + Form1->Label4->text(),
                      QStringLiteral("N1 %1").arg(Form1->N1->isEnabled())};
    for (const QWidget* control :
         {static_cast<QWidget*>(Form1->Button2), static_cast<QWidget*>(Form1->Button3),
          static_cast<QWidget*>(Form1->Button4), static_cast<QWidget*>(Form1->Button5),
          static_cast<QWidget*>(Form1->Edit2), static_cast<QWidget*>(Form1->ListBox1),
          static_cast<QWidget*>(Form1->ListBox2), static_cast<QWidget*>(Form1->ListBox3)}) {
        state << QStringLiteral("%1 %2").arg(control->objectName()).arg(control->isEnabled());
    }
    state << WindowFixture::Rows(Form1->ListBox2) << WindowFixture::Rows(Form1->ListBox3);
    return state;
}

} // namespace

void FileFaultTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    romPath_ = WriteRom(*folder_, "t.nes", BothMethodsRom());
    window_.Start();
}

void FileFaultTest::cleanup() {
    window_.Stop();
    // A read-only file in a folder of its own user still goes; a folder in
    // place of the file is removed with the rest.
    folder_.reset();
}

void FileFaultTest::faultOnChangeLeavesStateAndFile_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("swapped");
    QTest::addColumn<QString>("error");

    QTest::newRow("moved, before the swap") << "moved" << false << "File not found.";
    QTest::newRow("deleted, while swapped") << "deleted" << true << "File not found.";
    QTest::newRow("read-only, while swapped") << "read-only" << true << "File access denied.";
    QTest::newRow("truncated below the position, while swapped")
        << "truncated" << true << "Read beyond end of file.";
    QTest::newRow("replaced by a folder, while swapped")
        << "folder" << true << "File access denied.";
    QTest::newRow("moved, while swapped") << "moved" << true << "File not found.";
}

void FileFaultTest::faultOnChangeLeavesStateAndFile() {
    QFETCH(QString, fault);
    QFETCH(bool, swapped);
    QFETCH(QString, error);

    if (fault == "read-only" && ::geteuid() == 0) {
        // Root may write a read-only file: the row runs again as an
        // unprivileged user, the way SwapTest runs its read-only check.
        WindowFixture::RerunUnprivileged(QStringLiteral("FileFaultTest"),
                                         QStringLiteral("faultOnChangeLeavesStateAndFile"),
                                         QString::fromLatin1(QTest::currentDataTag()));
        return;
    }

    window_.SearchAndPick(romPath_);
    const QByteArray original = ReadFile(romPath_);
    const QByteArray swappedBytes = SwappedAt(original, Position);
    if (swapped) {
        window_.ClickChange();
        QVERIFY(window_.errors.empty());
        QVERIFY(RomChanged);
        QCOMPARE(ReadFile(romPath_), swappedBytes);
    }
    // What the file holds when the fault strikes.
    const QByteArray held = swapped ? swappedBytes : original;
    const QStringList state = WindowState();

    const QString movedPath = folder_->filePath("elsewhere/t.nes");
    if (fault == "deleted") {
        QVERIFY(QFile::remove(romPath_));
    } else if (fault == "read-only") {
        QVERIFY(QFile::setPermissions(romPath_,
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        QFile probe(romPath_);
        QVERIFY2(!probe.open(QIODevice::ReadWrite), "the ROM must not be writable for this user");
    } else if (fault == "truncated") {
        QVERIFY(QFile::resize(romPath_, Position - 0x10));
    } else if (fault == "folder") {
        QVERIFY(QFile::remove(romPath_));
        QVERIFY(QDir().mkdir(romPath_));
    } else if (fault == "moved") {
        QVERIFY(QDir(folder_->path()).mkdir("elsewhere"));
        QVERIFY(QFile::rename(romPath_, movedPath));
    }

    window_.ClickChange();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, error);
    QCOMPARE(window_.errors[0].title, ApplicationTitle());
    QCOMPARE(WindowState(), state);

    // Nothing was written, and nothing was made in the file's place.
    if (fault == "deleted") {
        QVERIFY(!QFileInfo::exists(romPath_));
    } else if (fault == "read-only") {
        QCOMPARE(ReadFile(romPath_), held);
    } else if (fault == "truncated") {
        QCOMPARE(ReadFile(romPath_), held.left(Position - 0x10));
    } else if (fault == "folder") {
        QVERIFY(QFileInfo(romPath_).isDir());
        QVERIFY(QDir(romPath_).isEmpty());
    } else if (fault == "moved") {
        QVERIFY(!QFileInfo::exists(romPath_));
        QCOMPARE(ReadFile(movedPath), held);
    }

    // The user puts the file right; the next "Change" completes the swap
    // when it is the same file.
    if (fault == "deleted" || fault == "truncated") {
        WriteBytes(romPath_, held);
    } else if (fault == "read-only") {
        QVERIFY(QFile::setPermissions(romPath_, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
    } else if (fault == "folder") {
        QVERIFY(QDir().rmdir(romPath_));
        WriteBytes(romPath_, held);
    } else if (fault == "moved") {
        QVERIFY(QFile::rename(movedPath, romPath_));
    }
    window_.ClickChange();
    if (fault == "deleted" || fault == "folder") {
        // A file written in the ROM's place is another file, whatever it
        // holds: the swap back stays undone, and the window swapped.
        QCOMPARE(window_.errors.size(), std::size_t{2});
        QCOMPARE(window_.errors[1].text, QStringLiteral("File was replaced since the swap."));
        QCOMPARE(WindowState(), state);
        QCOMPARE(ReadFile(romPath_), held);
        return;
    }
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(RomChanged, !swapped);
    QCOMPARE(ReadFile(romPath_), swapped ? original : swappedBytes);
    QCOMPARE(Form1->windowTitle(),
             swapped ? QStringLiteral("Varnis --> t.nes") : QStringLiteral("Varnis --> t.nes*"));
    for (const QWidget* control :
         {static_cast<QWidget*>(Form1->Button2), static_cast<QWidget*>(Form1->Button3),
          static_cast<QWidget*>(Form1->Button4), static_cast<QWidget*>(Form1->Edit2),
          static_cast<QWidget*>(Form1->ListBox1), static_cast<QWidget*>(Form1->ListBox2),
          static_cast<QWidget*>(Form1->ListBox3)}) {
        QVERIFY2(control->isEnabled() == swapped, qPrintable(control->objectName()));
    }
    QCOMPARE(Form1->N1->isEnabled(), swapped);
    QVERIFY(Form1->Button5->isEnabled());
}

} // namespace varnis::test
