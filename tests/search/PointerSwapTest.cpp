/*
 * Exercises the swap of two neighbouring 16-bit words in a ROM file on disk. A test writes a
 * one-bank ROM into a temporary folder of its own, calls the swap with a path and a file position,
 * then reads the file back, so the bytes on disk are what is judged. For failures, SwapError turns
 * the thrown error into text that can be compared with the message expected.
 */
#include "search/rom/PointerSwap.h"

#include "search/rom/RomImage.h"

#include "RomFiles.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace varnis {
namespace {

using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Returns "swapped" when nothing was thrown, so a swap that should have failed shows up as a text
// mismatch. Exceptions other than RomError are not caught here.
std::string SwapError(const std::string& path, std::int64_t position) {
    try {
        SwapPointers(path, position);
    } catch (const RomError& error) {
        return error.what();
    }
    return "swapped";
}

// The ROM is 16 + 16384 = 16400 bytes long, so the table at 0x2000 (8192) lies well inside its
// bank. Each word is stored low byte first.
std::vector<std::uint8_t> RomWithTable() {
    auto rom = testing::MakeRom(1);
    const std::uint8_t table[] = {
        0x10, 0x80, // $8010
        0x18, 0x80, // $8018
    };
    std::copy(std::begin(table), std::end(table), rom.begin() + 0x2000);
    return rom;
}

TEST(SwapPointers, ExchangesTheTwoWordsAndBackAgain) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    const auto original = RomWithTable();
    WriteFile(path, original);

    SwapPointers(path, 0x2000);
    auto swapped = original;
    const std::uint8_t expected[] = {0x18, 0x80, 0x10, 0x80};
    std::copy(std::begin(expected), std::end(expected), swapped.begin() + 0x2000);
    EXPECT_EQ(ReadFile(path), swapped);

    // The swap is its own inverse: the same call at the same position must restore every byte.
    SwapPointers(path, 0x2000);
    EXPECT_EQ(ReadFile(path), original);
}

TEST(SwapPointers, EqualWordsLeaveTheFileAsItWas) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    auto rom = testing::MakeRom(1);
    const std::uint8_t table[] = {0x10, 0x80, 0x10, 0x80};
    std::copy(std::begin(table), std::end(table), rom.begin() + 0x30);
    WriteFile(path, rom);
    SwapPointers(path, 0x30);
    EXPECT_EQ(ReadFile(path), rom);
}

TEST(SwapPointers, FailsWithTheUsersTextAndLeavesTheFileUntouched) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    const auto original = RomWithTable();
    WriteFile(path, original);
    std::filesystem::create_directory(folder.path() / "folder.nes");

    // A swap needs four bytes from its position. In this 16400-byte file, position 16397 leaves
    // three, 16399 leaves one and 16500 starts past the end.
    const struct {
        std::string path;
        std::int64_t position;
        std::string error;
    } cases[] = {
        {path, static_cast<std::int64_t>(original.size()) - 3, "Read beyond end of file"},
        {path, static_cast<std::int64_t>(original.size()) - 1, "Read beyond end of file"},
        {path, static_cast<std::int64_t>(original.size()) + 100, "Read beyond end of file"},
        {folder.file("missing.nes"), 0x2000, "File not found"},
        {folder.file("gone/rom.nes"), 0x2000, "Invalid filename"},
        {folder.file("folder.nes"), 0x2000, "File access denied"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SwapError(c.path, c.position), c.error) << c.path << " at " << c.position;
    EXPECT_EQ(ReadFile(path), original);
    // A failed swap must not create the file it was asked to open.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.nes"));
}

TEST(SwapPointers, RefusesAReadOnlyRom) {
    TempFolder folder;
    const auto path = folder.file("readonly.nes");
    const auto original = RomWithTable();
    WriteFile(path, original);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    EXPECT_EQ(testing::RunUnprivileged([&] { return SwapError(path, 0x2000); }),
              "File access denied");
    EXPECT_EQ(ReadFile(path), original);
}

TEST(SwapPointers, TheLastFourBytesCanBeSwapped) {
    TempFolder folder;
    const auto path = folder.file("rom.nes");
    auto rom = testing::MakeRom(1);
    const std::uint8_t tail[] = {1, 2, 3, 4};
    std::copy(std::begin(tail), std::end(tail), rom.end() - 4);
    WriteFile(path, rom);
    // Position 16396 is the highest that still leaves four bytes. The words move whole, so 1 2 3 4
    // becomes 3 4 1 2 and the order inside a word stays.
    SwapPointers(path, static_cast<std::int64_t>(rom.size()) - 4);
    const auto after = ReadFile(path);
    ASSERT_EQ(after.size(), rom.size());
    EXPECT_EQ(std::vector<std::uint8_t>(after.end() - 4, after.end()),
              (std::vector<std::uint8_t>{3, 4, 1, 2}));
}

} // namespace
} // namespace varnis
