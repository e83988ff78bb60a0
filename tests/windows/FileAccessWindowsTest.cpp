// The core's Windows file layer, run as a Windows program (under Wine in CI):
// the error texts from Windows' codes, the swap under LockFileEx, other
// programs' handles, and the swap's way back after a failed write through the
// Windows calls.
#include "search/rom/FileCallTable.h"
#include "search/rom/PointerSwap.h"
#include "search/rom/RomImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <windows.h>

namespace varnis {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t Position = 0x2000;
constexpr std::array<std::uint8_t, 4> Table = {
    0x10, 0x80, // $8010
    0x18, 0x80, // $8018
};
constexpr std::array<std::uint8_t, 4> Swapped = {0x18, 0x80, 0x10, 0x80};

// A handle of this test's own, standing for another program's.
class OtherHandle final {
public:
    OtherHandle(const fs::path& path, DWORD sharing)
        : handle_(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, sharing, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    OtherHandle(const OtherHandle&) = delete;
    OtherHandle& operator=(const OtherHandle&) = delete;
    ~OtherHandle() {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    [[nodiscard]] HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

class FileAccessWindows : public ::testing::Test {
protected:
    void SetUp() override {
        const auto name =
            std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64());
        folder_ = fs::temp_directory_path() / (L"varnis-windows-" + name);
        fs::create_directories(folder_);
        rom_ = folder_ / "test.nes";
        std::vector<std::uint8_t> bytes(ImageLength(1), 0);
        bytes[PrgBanksOffset] = 1;
        std::copy(Table.begin(), Table.end(), bytes.begin() + Position);
        Write(rom_, bytes);
    }
    void TearDown() override {
        detail::SetFileCallsForTesting(detail::RealFileCalls());
        std::error_code ignored;
        ::SetFileAttributesW(rom_.c_str(), FILE_ATTRIBUTE_NORMAL);
        fs::remove_all(folder_, ignored);
    }

    static void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }

    [[nodiscard]] std::array<std::uint8_t, 4> BytesAtPosition() const {
        std::ifstream in(rom_, std::ios::binary);
        in.seekg(Position);
        std::array<std::uint8_t, 4> bytes{};
        in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
        return bytes;
    }

    // The core takes names as UTF-8.
    [[nodiscard]] static std::string Name(const fs::path& path) {
        const std::u8string text = path.u8string();
        return {text.begin(), text.end()};
    }

    fs::path folder_;
    fs::path rom_;
};

template <typename Action> std::string ErrorOf(Action action) {
    try {
        action();
    } catch (const RomError& error) {
        return error.what();
    }
    return "no error";
}

TEST_F(FileAccessWindows, OpenFailuresGiveTheUsersText) {
    fs::create_directory(folder_ / "folder.nes");
    const struct {
        std::string name;
        std::string error;
    } cases[] = {
        {Name(folder_ / "missing.nes"), "File not found"},
        {Name(folder_ / "no folder" / "test.nes"), "Invalid filename"},
        {Name(folder_ / "a<b.nes"), "Invalid filename"},    // a character Windows refuses
        {Name(folder_) + "\\\xC3.nes", "Invalid filename"}, // bytes no UTF-16 name gives
        {Name(folder_ / "folder.nes"), "File access denied"},
        {"NUL", "Not a regular file"},
        {"CON", "Not a regular file"}, // a device in every folder, whatever the extension
        {Name(folder_ / "com1.nes"), "Not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { static_cast<void>(LoadRomImage(c.name)); }), c.error);
        EXPECT_EQ(ErrorOf([&] { SwapPointers(c.name, Position); }), c.error);
    }
}

TEST_F(FileAccessWindows, SwapExchangesTheWordsAndASecondRestoresThem) {
    SwapPointers(Name(rom_), Position);
    EXPECT_EQ(BytesAtPosition(), Swapped);
    SwapPointers(Name(rom_), Position);
    EXPECT_EQ(BytesAtPosition(), Table);
    EXPECT_EQ(fs::file_size(rom_), ImageLength(1));
}

// The lock is LockFileEx's: while a session holds it nothing else reads or
// swaps the file, and closing the session frees it at once.
TEST_F(FileAccessWindows, SessionHoldsTheFileLockedUntilClosed) {
    const std::string lockViolation = "I/O error " + std::to_string(ERROR_LOCK_VIOLATION);
    {
        SwapSession session(Name(rom_), Position, std::nullopt);
        session.Toggle();
        EXPECT_EQ(session.state(), SwapState::Swapped);
        EXPECT_EQ(ErrorOf([&] { SwapPointers(Name(rom_), Position); }), lockViolation);
        session.Toggle();
        session.Close();
    }
    EXPECT_EQ(BytesAtPosition(), Table);
    SwapPointers(Name(rom_), Position);
    EXPECT_EQ(BytesAtPosition(), Swapped);
}

TEST_F(FileAccessWindows, OtherProgramsHandlesAndLocksAreRefusedUntouched) {
    {
        const OtherHandle unshared(rom_, 0);
        ASSERT_NE(unshared.get(), INVALID_HANDLE_VALUE);
        const std::string sharingViolation = "I/O error " + std::to_string(ERROR_SHARING_VIOLATION);
        EXPECT_EQ(ErrorOf([&] { static_cast<void>(LoadRomImage(Name(rom_))); }), sharingViolation);
        EXPECT_EQ(ErrorOf([&] { SwapPointers(Name(rom_), Position); }), sharingViolation);
    }
    {
        // Another program's lock on part of the file, as a second swap would take it.
        const OtherHandle locker(rom_, FILE_SHARE_READ | FILE_SHARE_WRITE);
        OVERLAPPED at{};
        ASSERT_TRUE(::LockFileEx(locker.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
        EXPECT_EQ(ErrorOf([&] { SwapPointers(Name(rom_), Position); }),
                  "I/O error " + std::to_string(ERROR_LOCK_VIOLATION));
    }
    EXPECT_EQ(BytesAtPosition(), Table);
}

// Where Wine is not Windows, a test of Windows' behaviour is skipped under
// Wine with the reason, which its name gives as well.
bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// Wine keeps the read-only attribute in the Unix permissions, which root,
// as CI runs, may write through: skipped under Wine.
TEST_F(FileAccessWindows, ReadOnlyFileIsSearchedButNotSwapped_SkippedUnderWine) {
    if (UnderWine())
        GTEST_SKIP() << "under Wine, root writes read-only files";
    ASSERT_TRUE(::SetFileAttributesW(rom_.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ErrorOf([&] { SwapPointers(Name(rom_), Position); }), "File access denied");
    EXPECT_EQ(LoadRomImage(Name(rom_)).size(), ImageLength(1)); // searching only reads
    EXPECT_EQ(BytesAtPosition(), Table);
}

// Windows locks are mandatory: no search reads the file half swapped.
TEST_F(FileAccessWindows, LockedFileIsNotReadElsewhere_SkippedUnderWineWhoseLocksAllowReads) {
    if (UnderWine())
        GTEST_SKIP() << "Wine's locks do not stop other handles' reads";
    SwapSession session(Name(rom_), Position, std::nullopt);
    EXPECT_EQ(ErrorOf([&] { static_cast<void>(LoadRomImage(Name(rom_))); }),
              "I/O error " + std::to_string(ERROR_LOCK_VIOLATION));
    session.Close();
}

// The identity is the volume and the file index: the same file by another
// name is the same, a file saved over the name is not.
TEST_F(FileAccessWindows, SwapActsOnlyOnTheFileSearched) {
    FileIdentity searched;
    static_cast<void>(LoadRomImage(Name(rom_), searched));
    FileIdentity again;
    const fs::path linked = folder_ / "linked.nes";
    ASSERT_TRUE(::CreateHardLinkW(linked.c_str(), rom_.c_str(), nullptr));
    static_cast<void>(LoadRomImage(Name(linked), again));
    EXPECT_EQ(again, searched);

    const fs::path other = folder_ / "other.nes";
    fs::copy_file(rom_, other);
    fs::remove(rom_);
    fs::rename(other, rom_);
    const PickedPointer picked{searched, Table[0], Table[1]};
    EXPECT_EQ(ErrorOf([&] { SwapSession session(Name(rom_), Position, picked); }),
              "File was replaced since the search");
    EXPECT_EQ(BytesAtPosition(), Table);
}

// Failing Windows calls: one write or flush fails with the system's code
// after the given number of real ones. The swap reports that code and puts
// the bytes back.
struct Failure {
    int realWrites = -1; // -1: no write fails
    int realFlushes = -1;
};
Failure failure;
const detail::FileCalls real = detail::RealFileCalls();

bool FailsNow(int& realCallsLeft) {
    if (realCallsLeft < 0)
        return false;
    if (realCallsLeft-- > 0)
        return false;
    errno = ERROR_DISK_FULL;
    return true;
}

ssize_t FailingWrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
    return FailsNow(failure.realWrites) ? -1 : real.pwrite(descriptor, buffer, size, offset);
}

int FailingFlush(int descriptor) {
    return FailsNow(failure.realFlushes) ? -1 : real.fdatasync(descriptor);
}

TEST_F(FileAccessWindows, FailedWriteOrFlushLeavesTheFileAsItWas) {
    const struct {
        const char* what;
        Failure failure;
    } cases[] = {
        // Windows cannot reserve storage, so the swap first writes the bytes
        // that are there; the second write is the exchange itself.
        {"the write of the bytes that are there", {0, -1}},
        {"the exchange's write", {1, -1}},
        {"the flush", {-1, 0}},
    };
    detail::FileCalls calls = real;
    calls.pwrite = FailingWrite;
    calls.fdatasync = FailingFlush;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        detail::SetFileCallsForTesting(calls);
        failure = c.failure;
        SwapSession session(Name(rom_), Position, std::nullopt);
        EXPECT_EQ(ErrorOf([&] { session.Toggle(); }),
                  "I/O error " + std::to_string(ERROR_DISK_FULL));
        EXPECT_EQ(session.state(), SwapState::Original);
        session.Close();
        EXPECT_EQ(BytesAtPosition(), Table);
    }
}

} // namespace
} // namespace varnis
