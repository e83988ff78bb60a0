/*
 * Checks which files are loaded as a ROM image, how much of them is kept and which text a refusal
 * carries. LoadError and SwapError run the reading and the writing side on a path and reduce the
 * outcome to a string, so that one table of paths can be held against both. The remaining tests
 * load ROMs directly, one of them in an unprivileged child process and one by a name relative to
 * the current folder.
 */
#include "search/rom/RomImage.h"

#include "search/rom/PointerSwap.h"

#include "RomFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace varnis {
namespace {

using testing::MakeRom;
using testing::TempFolder;
using testing::WriteFile;

// Returns "loaded" when no error came, which matches none of the expected texts.
std::string LoadError(const std::string& path) {
    try {
        static_cast<void>(LoadRomImage(path));
    } catch (const RomError& error) {
        return error.what();
    }
    return "loaded";
}

TEST(LoadRomImage, HoldsHeaderAndEveryPrgBankAndNothingAfter) {
    struct Case {
        std::uint8_t banks;
        std::size_t extraBytes; // CHR ROM or anything else after the PRG banks
        std::size_t length;
    };
    // The length is 16 + banks * 16384, whatever follows the banks: 255 banks give 4177920 + 16 =
    // 4177936. The counts 0x80 and 255 would come out wrong if byte 4 were taken as signed.
    constexpr Case cases[] = {
        {0, 0, 16}, {1, 0, 16'400}, {1, 8192, 16'400}, {0x80, 0, 2'097'168}, {255, 3, 4'177'936}};
    TempFolder folder;
    for (const auto& c : cases) {
        auto rom = MakeRom(c.banks, 0x11);
        // Set before the resize, so this marks the end of the PRG data and not the end of the
        // file. With 0 banks it lands on the last header byte instead.
        rom.back() = 0x5A; // the last PRG byte
        rom.resize(rom.size() + c.extraBytes, 0xCC);
        const auto path = folder.file("rom.nes");
        WriteFile(path, rom);

        const RomImage image = LoadRomImage(path);
        // The count is widened to int because a uint8_t would be printed as a character.
        ASSERT_EQ(image.size(), c.length) << int{c.banks};
        EXPECT_EQ(image[4], c.banks);
        EXPECT_TRUE(std::equal(image.begin(), image.end(), rom.begin()));
        if (c.banks > 0) {
            EXPECT_EQ(image.back(), 0x5A);
        }
    }
}

TEST(LoadRomImage, FailsWithTheUsersText) {
    TempFolder folder;
    WriteFile(folder.file("short.nes"), {'N', 'E', 'S', 0x1A}); // no byte 4
    // Two banks make 32784 bytes; leaving out the last one gives a file with a complete header
    // whose second bank is cut short.
    const auto twoBanks = MakeRom(2);
    WriteFile(folder.file("truncated.nes"),
              {twoBanks.begin(), twoBanks.end() - 1}); // one byte short
    std::filesystem::create_directory(folder.path() / "folder.nes");

    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {folder.file("missing.nes"), "File not found"},
        {folder.file("no-such-folder/rom.nes"), "Invalid filename"},
        {folder.file("short.nes"), "Read beyond end of file"},
        {folder.file("truncated.nes"), "Read beyond end of file"},
        {folder.file("folder.nes"), "File access denied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LoadError(c.path), c.error) << c.path;
}

// Position 0 is arbitrary: the paths passed here are expected to fail for what they name, not for
// where the swap would start.
std::string SwapError(const std::string& path) {
    try {
        SwapPointers(path, 0);
    } catch (const RomError& error) {
        return error.what();
    }
    return "swapped";
}

// Nothing but a regular file is read or written, and nothing waits for a
// writer: a FIFO, a pipe given as a /proc/self/fd entry (as /dev/stdin is),
// a socket, a device and a kernel file are refused at once.
TEST(LoadRomImage, RefusesAtOnceWhatIsNotARegularFile) {
    TempFolder folder;
    const auto fifo = folder.file("fifo.nes");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::array<int, 2> pipe{};
    // Both ends stay open and nothing is written, so a plain read from this pipe would block and
    // hang the test instead of failing it.
    ASSERT_EQ(::pipe(pipe.data()), 0);
    const auto socketPath = folder.file("socket.nes");
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The structure was zeroed and at most all but one byte is copied, so the path stays
    // zero-terminated.
    socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
    // Binding is what creates the socket's entry in the folder; no connection is needed.
    ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // The first argument is the target, so each link points to the other and resolving either
    // never ends at a file.
    std::filesystem::create_symlink(folder.file("loop-b.nes"), folder.file("loop-a.nes"));
    std::filesystem::create_symlink(folder.file("loop-a.nes"), folder.file("loop-b.nes"));

    const struct {
        std::string path;
        std::string error;
    } cases[] = {
        {fifo, "Not a regular file"},
        {"/proc/self/fd/" + std::to_string(pipe[0]), "Not a regular file"},
        {socketPath, "Not a regular file"},
        {"/dev/null", "Not a regular file"},
        {"/proc/self/status", "Not a regular file"},
        {"/proc/self/mem", "Not a regular file"},
        {folder.file("loop-a.nes"), "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadError(c.path), c.error) << c.path;
        EXPECT_EQ(SwapError(c.path), c.error) << c.path;
    }
    ::close(listener);
    ::close(pipe[0]);
    ::close(pipe[1]);
}

TEST(LoadRomImage, ReadsAReadOnlyRom) {
    TempFolder folder;
    const auto path = folder.file("readonly.nes");
    WriteFile(path, MakeRom(1));
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // The size travels as text because the child process can hand back nothing but a string. One
    // bank gives 16 + 16384 = 16400.
    const auto size =
        testing::RunUnprivileged([&] { return std::to_string(LoadRomImage(path).size()); });
    EXPECT_EQ(size, "16400");
}

TEST(LoadRomImage, ResolvesANameAgainstTheCurrentFolder) {
    TempFolder folder;
    WriteFile(folder.file("here.nes"), MakeRom(1));
    const auto previous = std::filesystem::current_path();
    // The current folder belongs to the whole process, so it is put back before the result is
    // checked and before the temporary folder is removed.
    std::filesystem::current_path(folder.path());
    const auto size = LoadRomImage("here.nes").size();
    std::filesystem::current_path(previous);
    EXPECT_EQ(size, 16'400u);
}

} // namespace
} // namespace varnis
