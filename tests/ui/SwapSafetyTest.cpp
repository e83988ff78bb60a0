#include "SwapSafetyTest.h"

#include "ErrorReport.h"
#include "HitListView.h"
#include "RomFixture.h"
#include "SearchTest.h"
#include "Unit1.h"

#include "search/rom/FileCallTable.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cerrno>
#include <deque>
#include <new>

#include <sys/stat.h>
#include <unistd.h>

namespace varnis::test {

using namespace varnis::ui;

namespace {

constexpr int Position = 0x2010; // the table SearchAndPick picks

// Another program writes another pointer where the picked one was, in the
// file and in the bytes the test expects it to hold.
bool WriteOtherPointer(const QString& path, QByteArray& expected) {
    const QByteArray other("\x10\xA0", 2);
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite) || !file.seek(Position) || file.write(other) != 2)
        return false;
    file.close();
    expected.replace(Position, 2, other);
    return true;
}

QByteArray SwappedAt(QByteArray bytes, int position) {
    const QByteArray first = bytes.mid(position, 2);
    bytes.replace(position, 2, bytes.mid(position + 2, 2));
    bytes.replace(position + 2, 2, first);
    return bytes;
}

// Failures for the next writes and flushes, in order (an errno, or 0 for the
// real call); the real calls once they run out.
std::deque<int> writeFailures;
std::deque<int> flushFailures;

int NextFailure(std::deque<int>& failures) {
    if (failures.empty()) {
        return 0;
    }
    const int error = failures.front();
    failures.pop_front();
    return error;
}

ssize_t FailingPwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
    if (const int error = NextFailure(writeFailures)) {
        errno = error;
        return -1;
    }
    return ::pwrite(descriptor, buffer, size, offset);
}

int FailingFdatasync(int descriptor) {
    if (const int error = NextFailure(flushFailures)) {
        errno = error;
        return -1;
    }
    return ::fdatasync(descriptor);
}

// Another program: flock(1) holding an exclusive lock on the ROM until its
// standard input closes.
class LockingProgram final {
public:
    explicit LockingProgram(const QString& path) {
        process_.start(QStringLiteral("flock"), {QStringLiteral("-x"), path, QStringLiteral("-c"),
                                                 QStringLiteral("echo locked; cat >/dev/null")});
    }
    [[nodiscard]] bool WaitUntilLocked() {
        return process_.waitForStarted() && process_.waitForReadyRead(10000) &&
               process_.readAll().startsWith("locked");
    }
    [[nodiscard]] bool Release() {
        process_.closeWriteChannel();
        return process_.waitForFinished(10000) && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

// Whether another program can take the ROM's lock now, without waiting.
bool AnotherProgramCanLock(const QString& path) {
    QProcess probe;
    probe.start(QStringLiteral("flock"),
                {QStringLiteral("-n"), QStringLiteral("-x"), path, QStringLiteral("true")});
    probe.waitForFinished(10000);
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

} // namespace

void SwapSafetyTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    romPath_ = WriteRom(*folder_, "t.nes", BothMethodsRom());
    writeFailures.clear();
    flushFailures.clear();
    window_.Start();
}

void SwapSafetyTest::cleanup() {
    window_.Stop();
    detail::SetFileCallsForTesting(detail::RealFileCalls());
    folder_.reset();
}

void SwapSafetyTest::failedWriteShowsWhatTheFileHolds_data() {
    QTest::addColumn<QList<int>>("writes");
    QTest::addColumn<QList<int>>("flushes");
    QTest::addColumn<bool>("swapped");

    QTest::newRow("write fails") << QList<int>{EIO} << QList<int>{} << false;
    QTest::newRow("flush fails, restored") << QList<int>{} << QList<int>{EIO} << false;
    QTest::newRow("flush fails, restore fails")
        << QList<int>{0, EIO, EIO, EIO} << QList<int>{EIO} << true;
}

void SwapSafetyTest::failedWriteShowsWhatTheFileHolds() {
    QFETCH(QList<int>, writes);
    QFETCH(QList<int>, flushes);
    QFETCH(bool, swapped);

    window_.SearchAndPick(romPath_);
    const QByteArray original = ReadFile(romPath_);
    writeFailures.assign(writes.begin(), writes.end());
    flushFailures.assign(flushes.begin(), flushes.end());
    auto calls = detail::RealFileCalls();
    calls.pwrite = FailingPwrite;
    calls.fdatasync = FailingFdatasync;
    detail::SetFileCallsForTesting(calls);
    window_.ClickChange();
    detail::SetFileCallsForTesting(detail::RealFileCalls());

    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("I/O error 5."));
    QCOMPARE(ReadFile(romPath_), swapped ? SwappedAt(original, Position) : original);
    QCOMPARE(RomChanged, swapped);
    QCOMPARE(Form1->windowTitle(),
             swapped ? QStringLiteral("Varnis --> t.nes*") : QStringLiteral("Varnis --> t.nes"));
    QCOMPARE(Form1->N1->isEnabled(), !swapped);
    QCOMPARE(Form1->Button2->isEnabled(), !swapped);

    // Closing asks exactly when the file is left changed.
    window_.AnswerConfirmation(false);
    QCOMPARE(Form1->close(), !swapped);
    QCOMPARE(window_.confirmations.size(), std::size_t{swapped ? 1u : 0u});
    if (swapped) {
        // And Change undoes it.
        window_.ClickChange();
        QCOMPARE(window_.errors.size(), std::size_t{1});
        QCOMPARE(ReadFile(romPath_), original);
        QVERIFY(!RomChanged);
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes"));
    }
}

void SwapSafetyTest::typedPathInAMissingFolderReadsNoOtherFile() {
    QDir folder(folder_->path());
    QVERIFY(folder.mkdir("jp"));
    const QString jpPath = WriteRom(*folder_, "jp/t.nes", BothMethodsRom());
    const QByteArray jp = ReadFile(jpPath);
    window_.SearchAndPick(jpPath);

    window_.OpenRom(folder.filePath("us/t.nes"));
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes"));
    window_.ClickSearch();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("Invalid filename."));
    QCOMPARE(Form1->ListBox2->model()->rowCount(), 0);
    QCOMPARE(Form1->ListBox3->model()->rowCount(), 0);
    // "Change" is disabled by the Open; its handler refuses all the same.
    QVERIFY(!Form1->Button5->isEnabled());
    RunHandler([] { Form1->Button5Click(); });
    QCOMPARE(window_.errors.size(), std::size_t{2});
    QCOMPARE(window_.errors[1].text, QStringLiteral("Invalid filename."));
    QVERIFY(!RomChanged);
    QCOMPARE(ReadFile(jpPath), jp);
    QVERIFY(!QFileInfo::exists(folder.filePath("us")));
}

void SwapSafetyTest::changeActsOnlyOnTheSearchedFile_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("error");

    QTest::newRow("replaced by a link to another file") << "link"
                                                        << "File was replaced since the search.";
    QTest::newRow("another file saved over it") << "saved over"
                                                << "File was replaced since the search.";
    QTest::newRow("another pointer written in place") << "rewritten"
                                                      << "File was changed since the search.";
}

void SwapSafetyTest::changeActsOnlyOnTheSearchedFile() {
    QFETCH(QString, change);
    QFETCH(QString, error);

    window_.SearchAndPick(romPath_);
    const QByteArray searched = ReadFile(romPath_);
    // Another ROM with the same bytes: only its identity tells it apart.
    const QString otherPath = WriteRom(*folder_, "other.nes", BothMethodsRom());
    const QString movedPath = folder_->filePath("searched.nes");
    QByteArray expected = searched;
    if (change == "link") {
        QVERIFY(QFile::rename(romPath_, movedPath));
        QVERIFY(QFile::link(otherPath, romPath_));
    } else if (change == "saved over") {
        QVERIFY(QFile::rename(romPath_, movedPath));
        QVERIFY(QFile::copy(otherPath, romPath_));
    } else {
        QVERIFY(WriteOtherPointer(romPath_, expected));
    }

    window_.ClickChange();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, error);
    QVERIFY(!RomChanged);
    QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes"));
    QCOMPARE(ReadFile(otherPath), searched);
    QCOMPARE(ReadFile(romPath_), expected);
    if (change != "rewritten") {
        QCOMPARE(ReadFile(movedPath), searched);
    }
}

void SwapSafetyTest::keptPositionKeepsItsCheckAcrossASearch_data() {
    QTest::addColumn<bool>("rewritten");
    QTest::addColumn<QString>("error");

    QTest::newRow("same bytes") << false << QString();
    QTest::newRow("another pointer written in place")
        << true << QStringLiteral("File was changed since the search.");
}

void SwapSafetyTest::keptPositionKeepsItsCheckAcrossASearch() {
    QFETCH(bool, rewritten);
    QFETCH(QString, error);

    window_.SearchAndPick(romPath_);
    QByteArray expected = ReadFile(romPath_);
    if (rewritten) {
        QVERIFY(WriteOtherPointer(romPath_, expected));
    }
    // A new search keeps the picked position and "Change" as they were.
    window_.ClickSearch();
    QCOMPARE(Form1->Label1->text(), QStringLiteral("2010"));
    QVERIFY(Form1->Button5->isEnabled());

    window_.ClickChange();
    if (rewritten) {
        QCOMPARE(window_.errors.size(), std::size_t{1});
        QCOMPARE(window_.errors[0].text, error);
        QVERIFY(!RomChanged);
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Varnis --> t.nes"));
        QCOMPARE(ReadFile(romPath_), expected);
    } else {
        QCOMPARE(window_.errors.size(), std::size_t{0});
        QVERIFY(RomChanged);
        QCOMPARE(ReadFile(romPath_), SwappedAt(expected, Position));
    }
}

void SwapSafetyTest::anotherProgramHoldingTheRomStopsChange() {
    window_.SearchAndPick(romPath_);
    const QByteArray original = ReadFile(romPath_);
    LockingProgram other(romPath_);
    QVERIFY(other.WaitUntilLocked());

    window_.ClickChange();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("I/O error %1.").arg(EWOULDBLOCK));
    QVERIFY(!RomChanged);
    QCOMPARE(ReadFile(romPath_), original);

    QVERIFY(other.Release());
    window_.ClickChange();
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QVERIFY(RomChanged);
    QCOMPARE(ReadFile(romPath_), SwappedAt(original, Position));
}

void SwapSafetyTest::swappedRomStaysLockedAgainstOtherPrograms() {
    window_.SearchAndPick(romPath_);
    QVERIFY(AnotherProgramCanLock(romPath_));
    window_.ClickChange();
    QVERIFY(RomChanged);
    QVERIFY(!AnotherProgramCanLock(romPath_));
    // A refusal while swapped keeps the lock too.
    QVERIFY(QFile::setPermissions(romPath_, QFile::ReadOwner));
    if (::geteuid() != 0) {
        window_.ClickChange();
        QCOMPARE(window_.errors.size(), std::size_t{1});
        QVERIFY(!AnotherProgramCanLock(romPath_));
    }
    QVERIFY(QFile::setPermissions(romPath_, QFile::ReadOwner | QFile::WriteOwner));
    window_.ClickChange();
    QVERIFY(!RomChanged);
    QVERIFY(AnotherProgramCanLock(romPath_));

    // Closing while swapped leaves the file swapped; the lock goes with the
    // window.
    window_.ClickChange();
    QVERIFY(RomChanged);
    window_.AnswerConfirmation(true);
    QVERIFY(Form1->close());
    window_.Stop();
    window_.Start();
    QVERIFY(AnotherProgramCanLock(romPath_));
}

void SwapSafetyTest::specialFilesAreRefusedAtOnce() {
    const QString fifo = folder_->filePath("fifo.nes");
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // The dialog takes .nes names only: the device goes through a link.
    const QString device = folder_->filePath("zero.nes");
    QVERIFY(QFile::link(QStringLiteral("/dev/zero"), device));
    for (const QString& path : {fifo, device}) {
        window_.errors.clear();
        window_.AddAddress(QStringLiteral("4010"));
        window_.OpenRom(path);
        window_.ClickSearch();
        QCOMPARE(window_.errors.size(), std::size_t{1});
        QCOMPARE(window_.errors[0].text, QStringLiteral("Not a regular file."));
        RunHandler([] { Form1->Button5Click(); });
        QCOMPARE(window_.errors.size(), std::size_t{2});
        QCOMPARE(window_.errors[1].text, QStringLiteral("Not a regular file."));
        QVERIFY(!RomChanged);
    }
}

void SwapSafetyTest::outOfMemoryIsReportedAndTheWindowGoesOn() {
    RunHandler([] { throw std::bad_alloc(); });
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("Out of memory."));
    QCOMPARE(window_.errors[0].title, ApplicationTitle());
    window_.SearchAndPick(romPath_);
    QCOMPARE(window_.errors.size(), std::size_t{1});
}

} // namespace varnis::test
