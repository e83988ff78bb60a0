// The swap under failing writes, flushes and closes, and against other
// programs: the file holds exactly its own bytes or exactly the swapped ones,
// and the session says which.
#include "search/rom/FileCallTable.h"
#include "search/rom/PointerSwap.h"
#include "search/rom/RomImage.h"

#include "RomFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnis {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

constexpr std::int64_t Position = 0x2000;

// What one faked call does: the real call (0), a write of only this many
// bytes (> 0), or a failure with this errno (< 0).
using Fault = int;
// Zero is free to mean the real call because byte counts are positive and Fail turns the positive
// errno values negative.
constexpr Fault Real = 0;
// FakePwrite alone acts on a positive value; the other fakes treat it like Real.
constexpr Fault Short(int bytes) {
    return bytes;
}
constexpr Fault Fail(int error) {
    return -error;
}

// The faults still to come for each call, in order; the real call once a
// list runs out.
struct FaultSchedule {
    // The case table fills these lists by position, so their order here must stay writes, syncs,
    // closes, reserves.
    std::deque<Fault> writes;
    std::deque<Fault> syncs;
    std::deque<Fault> closes;
    std::deque<Fault> reserves;
};
// Global because the fakes are plain functions in a call table and have no object to keep state
// in. FaultyCalls empties it when it is created and when it goes.
FaultSchedule schedule;

// Takes the next fault off the list, so each faked call uses up one entry, Real entries included.
Fault Next(std::deque<Fault>& faults) {
    if (faults.empty())
        return Real;
    const Fault fault = faults.front();
    faults.pop_front();
    return fault;
}

// A failing write leaves the file alone. A short one really writes its part and returns that
// count: Short(3) on four bytes stores three and returns 3, and the caller has to deal with the
// rest.
ssize_t FakePwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
    const Fault fault = Next(schedule.writes);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    // Capped at size, so that a large Short value cannot read past the buffer.
    const std::size_t part = fault == Real ? size : std::min(size, std::size_t(fault));
    return ::pwrite(descriptor, buffer, part, offset);
}

// A failed sync flushes nothing, but bytes written before it stay visible in the file, so the
// tests can see whether they were rolled back.
int FakeFdatasync(int descriptor) {
    const Fault fault = Next(schedule.syncs);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return ::fdatasync(descriptor);
}

int FakeClose(int descriptor) {
    const Fault fault = Next(schedule.closes);
    ::close(descriptor); // the descriptor goes whatever close reports
    // errno is set after the real close, which could otherwise overwrite it.
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return 0;
}

int FakeFallocate(int descriptor, int mode, off_t offset, off_t length) {
    const Fault fault = Next(schedule.reserves);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return ::fallocate(descriptor, mode, offset, length);
}

// Puts the fakes in place for the length of a scope. It cannot be copied, because the end of a
// copy would bring back the real calls while the original still counts on the fakes.
class FaultyCalls {
public:
    FaultyCalls() {
        // Faults must be scheduled after construction, since this discards whatever was there.
        schedule = {};
        detail::SetFileCallsForTesting({FakePwrite, FakeFdatasync, FakeClose, FakeFallocate});
    }
    FaultyCalls(const FaultyCalls&) = delete;
    FaultyCalls& operator=(const FaultyCalls&) = delete;
    ~FaultyCalls() {
        detail::SetFileCallsForTesting(detail::RealFileCalls());
        schedule = {};
    }
};

std::vector<std::uint8_t> RomWithTable() {
    auto rom = testing::MakeRom(1);
    const std::uint8_t table[] = {
        0x00, 0xA0, // $A000
        0x08, 0xA0, // $A008
    };
    std::copy(std::begin(table), std::end(table), rom.begin() + Position);
    return rom;
}

// Works out the expected bytes without the code under test: 00 A0 08 A0 becomes 08 A0 00 A0. The
// vector is taken by value, so the caller's copy stays as it was.
std::vector<std::uint8_t> Swapped(std::vector<std::uint8_t> rom, std::int64_t at) {
    std::swap(rom[at], rom[at + 2]);
    std::swap(rom[at + 1], rom[at + 3]);
    return rom;
}

// Whatever fails, the file must end up wholly original or wholly swapped, and state() must agree
// with it. Both words have the high byte A0, so three of the four swapped bytes already make the
// file look swapped; the session must still undo them when the rest cannot be written.
TEST(SwapSession, FaultsLeaveTheFileBeforeOrAfterAndSayWhich) {
    const struct {
        const char* name;
        FaultSchedule faults;
        SwapState state;   // what the session reports and the file holds
        // On Linux ENOSPC is 28 and EIO is 5, which gives the numbers in the texts. In the case
        // where every restore fails, three failures follow the real write; a fourth attempt would
        // find the list empty, reach the real call and leave the file original.
        const char* error; // thrown by Toggle or Close, "" for none
    } cases[] = {
        {"short write of 1 byte, then a full disk",
         {{Short(1), Fail(ENOSPC)}, {}, {}, {}},
         SwapState::Original,
         "I/O error 28"},
        {"short write of 2 bytes, then a full disk",
         {{Short(2), Fail(ENOSPC)}, {}, {}, {}},
         SwapState::Original,
         "I/O error 28"},
        {"short write of 3 bytes, then a full disk",
         {{Short(3), Fail(ENOSPC)}, {}, {}, {}},
         SwapState::Original,
         "I/O error 28"},
        {"short writes that go on",
         {{Short(1), Short(1), Short(1)}, {}, {}, {}},
         SwapState::Swapped,
         ""},
        {"write error", {{Fail(EIO)}, {}, {}, {}}, SwapState::Original, "I/O error 5"},
        {"write error, then one failed restore",
         {{Fail(EIO), Fail(EIO)}, {}, {}, {}},
         SwapState::Original,
         "I/O error 5"},
        {"sync error after a full write",
         {{}, {Fail(EIO)}, {}, {}},
         SwapState::Original,
         "I/O error 5"},
        {"sync error, and every restore fails",
         {{Real, Fail(EIO), Fail(EIO), Fail(EIO)}, {Fail(EIO)}, {}, {}},
         SwapState::Swapped,
         "I/O error 5"},
        {"close error after the swap",
         {{}, {}, {Fail(EIO)}, {}},
         SwapState::Swapped,
         "I/O error 5"},
        {"no room to reserve", {{}, {}, {}, {Fail(ENOSPC)}}, SwapState::Original, "I/O error 28"},
        {"reserving not supported", {{}, {}, {}, {Fail(EOPNOTSUPP)}}, SwapState::Swapped, ""},
        {"reserving not supported, and the disk full",
         {{Short(2), Fail(ENOSPC)}, {}, {}, {Fail(EOPNOTSUPP)}},
         SwapState::Original,
         "I/O error 28"},
    };
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    const auto original = RomWithTable();
    const auto swapped = Swapped(original, Position);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the original bytes again, since the one before may have left the
        // file swapped.
        WriteFile(path, original);
        std::string error;
        std::optional<SwapState> state;
        {
            // The session is opened before the fakes go in, so the faults meet Toggle and Close
            // and not the opening. Being declared later, faulty is destroyed first, and the real
            // calls are back when the session's destructor runs.
            SwapSession session(path, Position, std::nullopt);
            const FaultyCalls faulty;
            schedule = c.faults;
            try {
                session.Toggle();
                session.Close();
            } catch (const RomError& failure) {
                error = failure.what();
            }
            // Read after Close or after the failure, while the session still exists: state() has
            // to stay valid in both cases.
            state = session.state();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(ReadFile(path), c.state == SwapState::Swapped ? swapped : original);
    }
}

TEST(SwapSession, FromTheSwappedStateAFailureAlsoSaysWhatTheFileHolds) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    const auto original = RomWithTable();
    WriteFile(path, original);
    SwapSession session(path, Position, std::nullopt);
    // This first swap uses the real calls, so the faults below strike on the way back.
    session.Toggle();
    {
        const FaultyCalls faulty;
        // Three bytes of the way back already make the file equal to the original, 00 A0 08 A0,
        // yet the failed call must return it to the swapped bytes.
        schedule.writes = {Short(3), Fail(ENOSPC)};
        EXPECT_THROW(session.Toggle(), RomError);
    }
    EXPECT_EQ(session.state(), SwapState::Swapped);
    EXPECT_EQ(ReadFile(path), Swapped(original, Position));
    // A failed Toggle leaves the session usable: with the real calls back, the same object
    // completes the swap.
    session.Toggle();
    EXPECT_EQ(session.state(), SwapState::Original);
    EXPECT_EQ(ReadFile(path), original);
}

// Covers both the constructor and Toggle, so callers learn the refusal's text but not which of the
// two gave it.
std::string SessionError(const std::string& path, std::int64_t position,
                         const std::optional<PickedPointer>& picked) {
    try {
        SwapSession session(path, position, picked);
        session.Toggle();
    } catch (const RomError& error) {
        return error.what();
    }
    return "swapped";
}

TEST(SwapSession, ActsOnlyOnTheSearchedFileWhileItHoldsThePickedPointer) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    const auto other = folder.file("other.nes");
    const auto original = RomWithTable();
    WriteFile(path, original);
    WriteFile(other, original);
    // The identity is taken while the file is loaded, just as a search would get it; the lambda
    // allows the result to be const.
    const FileIdentity searched = [&] {
        FileIdentity identity;
        (void)LoadRomImage(path, identity);
        return identity;
    }();
    const PickedPointer picked{searched, 0x00, 0xA0};

    // The table starts with 00 A0, so a picked pointer of 08 A0 no longer matches what stands at
    // Position.
    EXPECT_EQ(SessionError(path, Position, PickedPointer{searched, 0x08, 0xA0}),
              "File was changed since the search");
    // The same bytes in another file, under the searched name or through a
    // link, are not the searched file.
    EXPECT_EQ(SessionError(other, Position, picked), "File was replaced since the search");
    const auto link = folder.file("link.nes");
    std::filesystem::create_symlink(other, link);
    EXPECT_EQ(SessionError(link, Position, picked), "File was replaced since the search");
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(ReadFile(other), original);

    // While swapped: another program's change, or another file saved in the
    // ROM's place, stops the swap back.
    SwapSession session(path, Position, picked);
    session.Toggle();
    const auto swapped = Swapped(original, Position);
    {
        // This writer does not ask for the lock, and the open session does not keep it out; the
        // change has to be noticed by comparing bytes.
        const int descriptor = ::open(path.c_str(), O_WRONLY);
        ASSERT_GE(descriptor, 0);
        const std::uint8_t changed = 0x55;
        ASSERT_EQ(::pwrite(descriptor, &changed, 1, Position + 3), 1);
        ::close(descriptor);
    }
    auto changed = swapped;
    changed[Position + 3] = 0x55;
    try {
        session.Toggle();
        ADD_FAILURE() << "swapped back over a change";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(), "File was changed since the swap");
    }
    EXPECT_EQ(ReadFile(path), changed);
    // Puts the expected bytes back, so that the next refusal comes from the file's identity and
    // not from the changed byte.
    WriteFile(path, swapped);
    // The name now leads to the other file, while the session was opened on the one that had the
    // name before.
    std::filesystem::rename(other, path);
    try {
        session.Toggle();
        ADD_FAILURE() << "swapped back in another file";
    } catch (const RomError& error) {
        EXPECT_STREQ(error.what(), "File was replaced since the swap");
    }
    // These are the other file's bytes, untouched by the refused swap. The state below still
    // describes the session's own file, which stays swapped.
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(session.state(), SwapState::Swapped);
}

// A second program holding the swap lock on path until the returned pipe's
// write end is closed; the child reports through its exit status.
struct LockHolder {
    // The caller closes release to let the child finish and then waits for child, or the process
    // is left behind.
    pid_t child = -1;
    int release = -1;
};

// Uses two pipes: over ready the child reports that it has swapped and holds the lock, over
// release the parent lets it go on. The function returns after that report, so the caller finds
// the file locked and swapped.
LockHolder HoldLockInAnotherProcess(const std::string& path) {
    std::array<int, 2> ready{};
    std::array<int, 2> release{};
    if (::pipe(ready.data()) != 0 || ::pipe(release.data()) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    // The child closes its own copy of the release pipe's write end; otherwise its read below
    // would never see the end of the pipe. It leaves through _exit on every path, so it never runs
    // on into the parent's tests.
    if (child == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        try {
            SwapSession session(path, Position, std::nullopt);
            session.Toggle();
            const char signal = 'L';
            if (::write(ready[1], &signal, 1) != 1)
                ::_exit(2);
            char ignored = 0;
            // Blocks until the parent closes its end. The end of the pipe is the signal, so the
            // result does not matter.
            [[maybe_unused]] const auto got = ::read(release[0], &ignored, 1);
            session.Toggle();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char signal = 0;
    // The parent has closed its copy of the write end, so a child that dies early ends this read
    // with 0 instead of leaving it waiting.
    if (::read(ready[0], &signal, 1) != 1)
        ADD_FAILURE() << "the other program never took the lock";
    ::close(ready[0]);
    return {child, release[1]};
}

TEST(SwapSession, AFileAnotherProgramHoldsIsNotSwapped) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    const auto original = RomWithTable();
    WriteFile(path, original);

    const LockHolder holder = HoldLockInAnotherProcess(path);
    const auto swapped = Swapped(original, Position);
    EXPECT_EQ(ReadFile(path), swapped);
    // The second position overlaps the held words by just two bytes and is refused as well.
    for (const std::int64_t position : {Position, Position + 2}) {
        try {
            SwapPointers(path, position);
            ADD_FAILURE() << "swapped a locked file at " << position;
        } catch (const RomError& error) {
            // EWOULDBLOCK shows that the lock was tried without waiting for its holder.
            EXPECT_EQ(std::string(error.what()), "I/O error " + std::to_string(EWOULDBLOCK));
        }
    }
    EXPECT_EQ(ReadFile(path), swapped);

    ::close(holder.release);
    // Closing the pipe lets the child swap back and exit. Waiting for it first makes sure the file
    // is original again when it is read, and exit status 0 shows that both of its swaps went
    // through.
    int status = 0;
    ASSERT_EQ(::waitpid(holder.child, &status, 0), holder.child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(path), original);
    // Once it is done, the file is free again.
    SwapPointers(path, Position);
    EXPECT_EQ(ReadFile(path), swapped);
}

} // namespace
} // namespace varnis
