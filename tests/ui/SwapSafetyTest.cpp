/*
 * Drives the main window through a search, a pick and a click on "Change" while the ROM file, or
 * the calls that write it, go wrong, then compares the error shown, the window's state and the
 * bytes on disk. The ROM is written fresh into a temporary folder before each test, and its table
 * lies at Position. Planned failures wait in two global queues that the replaced write and flush
 * calls use up, so init() empties them and cleanup() puts the real calls back. The flock command
 * plays the other program wherever a lock matters.
 */
#include "SwapSafetyTest.h"

#include "ErrorReport.h"
#include "HitListView.h"
#include "RomFixture.h"
#include "SearchTest.h"
#include "Unit1.h"

#include "search/rom/FileCallTable.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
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
    // ReadWrite opens the existing file without emptying it, so it stays the same file with the
    // same length, and only the two bytes at Position differ. That separates this case from a
    // replaced file.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(Position) || file.write(other) != 2)
        return false;
    file.close();
    expected.replace(Position, 2, other);
    return true;
}

// Exchanges the pointer at position with the one right behind it, two bytes each: 00 A0 08 A0
// becomes 08 A0 00 A0. The array is taken by value, so the caller's bytes stay as they were, and
// doing it twice gives the first bytes again.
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

// Takes the next planned result off the queue. A 0 is used up like any other entry, so {0, EIO}
// lets one call through and fails the second; an empty queue also gives 0.
int NextFailure(std::deque<int>& failures) {
    if (failures.empty()) {
        return 0;
    }
    const int error = failures.front();
    failures.pop_front();
    return error;
}

// Has the signature of pwrite, so that it can take its place in the file call table. A planned
// failure sets errno and returns -1 without touching the file.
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
        // The shell command runs once flock has the lock, so the word "locked" on its output is
        // the sign that the lock is held. Then cat waits for the end of its input, which keeps the
        // lock until Release().
        process_.start(QStringLiteral("flock"), {QStringLiteral("-x"), path, QStringLiteral("-c"),
                                                 QStringLiteral("echo locked; cat >/dev/null")});
    }
    [[nodiscard]] bool WaitUntilLocked() {
        return process_.waitForStarted() && process_.waitForReadyRead(10000) &&
               process_.readAll().startsWith("locked");
    }
    [[nodiscard]] bool Release() {
        // End of input ends cat, flock exits and its lock goes with it. Waiting for the exit makes
        // sure the lock is gone when this returns true.
        process_.closeWriteChannel();
        return process_.waitForFinished(10000) && process_.exitCode() == 0;
    }

private:
    QProcess process_;
};

// Whether another program can take the ROM's lock now, without waiting.
bool AnotherProgramCanLock(const QString& path) {
    QProcess probe;
    // With -n flock gives up at once with a nonzero exit code when the lock is held elsewhere.
    // Otherwise it runs true, exits with 0 and drops the lock again, so the probe leaves nothing
    // locked.
    probe.start(QStringLiteral("flock"),
                {QStringLiteral("-n"), QStringLiteral("-x"), path, QStringLiteral("true")});
    probe.waitForFinished(10000);
    return probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Everything "Change" may alter in the window, one line each, so that a
// difference shows by name.
QStringList WindowState() {
    QStringList state{QStringLiteral("RomChanged %1").arg(RomChanged),
                      "caption " + Form1->windowTitle(), "Label1 " + Form1->Label1->text(),
                      "Label3 " + Form1->Label3->text(), "Label4 " + Form1->Label4->text(),
                      QStringLiteral("N1 %1").arg(Form1->N1->isEnabled())};
    // The casts give the braced list one element type, without which the loop could not deduce it
    // from the different control classes.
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

// QTest runs this before each test function and each data row, so each starts with an unswapped
// ROM. The queues are global and could still hold failures from a row that stopped early.
void SwapSafetyTest::init() {
    folder_ = std::make_unique<QTemporaryDir>();
    romPath_ = WriteRom(*folder_, "t.nes", BothMethodsRom());
    writeFailures.clear();
    flushFailures.clear();
    window_.Start();
}

void SwapSafetyTest::cleanup() {
    // The window goes first, while the ROM and its folder still exist, since it can hold the
    // file's lock when a test ends swapped. The real calls return here whatever a test has
    // installed.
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
    // Starting from the real table and replacing two entries leaves the other file calls working.
    // They are put back right after the click, so the close and the second "Change" below reach
    // the disk as normal.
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
    // A refused confirmation keeps the window open, so close() returns false for the swapped row.
    // The other rows close without a question.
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

// Opens one ROM, then names a file of the same name in a folder that does not exist. The window
// title is the same for both paths, so the error and the untouched jp file have to show that the
// first ROM is not used in place of the second.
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
    // A click on a disabled button does nothing, so the handler is called directly to reach its
    // own check.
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
        // The path now leads to other.nes, whose bytes equal the searched ones. A check of the
        // pointers alone would pass, and the swap would land in a file that was never searched.
        QVERIFY(QFile::link(otherPath, romPath_));
    } else if (change == "saved over") {
        QVERIFY(QFile::rename(romPath_, movedPath));
        QVERIFY(QFile::copy(otherPath, romPath_));
    } else {
        // The file is the same one here, but the pointer at Position now reads 10 A0, so the
        // refusal has to come from comparing bytes.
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

// Searches a second time after the pick, in one row with the pointer rewritten in between.
// "Change" must still compare with the bytes seen at the pick; taking the check anew from each
// search would let it swap a pointer the user did not pick.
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
    // The attempt to lock does not wait for the other program. On Linux EWOULDBLOCK is 11, so the
    // text is "I/O error 11."
    QCOMPARE(window_.errors[0].text, QStringLiteral("I/O error %1.").arg(EWOULDBLOCK));
    QVERIFY(!RomChanged);
    QCOMPARE(ReadFile(romPath_), original);

    QVERIFY(other.Release());
    // The pick survives the refusal: with the lock free, the same click swaps without a new
    // search, and the error count stays at one.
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
    // Root can write a read-only file, so for root the click would undo the swap instead of being
    // refused, and the steps below would start from the wrong state.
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
    // The test program lives on, so the free lock below comes from closing the window and not from
    // the end of the process.
    window_.Start();
    QVERIFY(AnotherProgramCanLock(romPath_));
}

void SwapSafetyTest::specialFilesAreRefusedAtOnce() {
    const QString fifo = folder_->filePath("fifo.nes");
    // Opening a FIFO to read waits for a writer, and none comes; /dev/zero never reaches an end. A
    // search that opened and read them like a ROM would hang rather than fail.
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
    // RunHandler turns the exception into one message. The search after it adds none, which shows
    // that the window still works.
    RunHandler([] { throw std::bad_alloc(); });
    QCOMPARE(window_.errors.size(), std::size_t{1});
    QCOMPARE(window_.errors[0].text, QStringLiteral("Out of memory."));
    QCOMPARE(window_.errors[0].title, ApplicationTitle());
    window_.SearchAndPick(romPath_);
    QCOMPARE(window_.errors.size(), std::size_t{1});
}

// Faults on the ROM file at the two moments "Change" opens it: after the
// search and pick, and while the file is swapped. Faults before the first
// swap other than a move are in SwapTest.
void SwapSafetyTest::faultOnChangeLeavesStateAndFile_data() {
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

void SwapSafetyTest::faultOnChangeLeavesStateAndFile() {
    QFETCH(QString, fault);
    QFETCH(bool, swapped);
    QFETCH(QString, error);

    if (fault == "read-only" && ::geteuid() == 0) {
        // Root may write a read-only file: the row runs again as an
        // unprivileged user, the way SwapTest runs its read-only check.
        WindowFixture::RerunUnprivileged(QStringLiteral("SwapSafetyTest"),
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
    // Taken after the first swap and before the fault, so the comparison after the click sees what
    // the refusal changed and nothing else.
    const QStringList state = WindowState();

    const QString movedPath = folder_->filePath("elsewhere/t.nes");
    if (fault == "deleted") {
        QVERIFY(QFile::remove(romPath_));
    } else if (fault == "read-only") {
        QVERIFY(QFile::setPermissions(romPath_,
                                      QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        // Checks that the permissions really bar this user; otherwise the click would succeed and
        // the row would test nothing.
        QFile probe(romPath_);
        QVERIFY2(!probe.open(QIODevice::ReadWrite), "the ROM must not be writable for this user");
    } else if (fault == "truncated") {
        // 0x2010 - 0x10 leaves 0x2000 bytes, so both pointers lie past the end and cannot be read.
        QVERIFY(QFile::resize(romPath_, Position - 0x10));
    } else if (fault == "folder") {
        // The folder needs the file's name, so the file goes first.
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
        // For the truncated row this rewrites the file that is still there, which stays the same
        // file. For the deleted row it creates a new one, and that difference decides which branch
        // below applies.
        WriteBytes(romPath_, held);
    } else if (fault == "read-only") {
        QVERIFY(QFile::setPermissions(romPath_, QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther));
    } else if (fault == "folder") {
        QVERIFY(QDir().rmdir(romPath_));
        WriteBytes(romPath_, held);
    } else if (fault == "moved") {
        // Renaming keeps the file itself, so once moved back it is again the one the window knows.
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
    // The second click added no error. It undoes the swap where there was one; in the row moved
    // before the swap it makes the swap for the first time. RomChanged therefore ends as the
    // opposite of swapped.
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
        // These controls are disabled while the ROM is swapped, so they are enabled again in the
        // rows that end unswapped, which are those with swapped set.
        QVERIFY2(control->isEnabled() == swapped, qPrintable(control->objectName()));
    }
    QCOMPARE(Form1->N1->isEnabled(), swapped);
    QVERIFY(Form1->Button5->isEnabled());
}

} // namespace varnis::test
