#pragma once

// The fixture of the tests that run the real varnis-find binary: a folder
// of its own for each test, ROMs and texts written there, and a run that
// keeps stdout, stderr and the exit status.
#include "demo/DemoRom.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace varnis::finder::test {

namespace fs = std::filesystem;

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
    long peakKilobytes = 0; // the child's largest resident size
};

[[nodiscard]] inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A ROM image with the given number of PRG banks, all zeros but the header.
[[nodiscard]] inline std::vector<std::uint8_t> BlankRom(std::uint8_t prgBanks) {
    std::vector<std::uint8_t> rom(varnis::ImageLength(prgBanks), 0);
    rom[0] = 'N';
    rom[1] = 'E';
    rom[2] = 'S';
    rom[3] = 0x1A;
    rom[varnis::PrgBanksOffset] = prgBanks;
    return rom;
}

inline void Put(std::vector<std::uint8_t>& rom, std::size_t at,
                std::initializer_list<std::uint8_t> bytes) {
    std::copy(bytes.begin(), bytes.end(), rom.begin() + static_cast<std::ptrdiff_t>(at));
}

// A test that cannot apply to the Windows build run under Wine: there it is
// registered under a name that says why, after "_NotUnderWine_", and skipped
// with that reason; on Linux it runs under its own name.
#ifdef VARNIS_FIND_UNDER_WINE
#define FINDER_TEST_NOT_UNDER_WINE(name, why) TEST_F(FinderTest, name##_NotUnderWine_##why)
#else
#define FINDER_TEST_NOT_UNDER_WINE(name, why) TEST_F(FinderTest, name)
#endif

class FinderTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef VARNIS_FIND_UNDER_WINE
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string marker = "_NotUnderWine_";
        if (const auto at = name.find(marker); at != std::string::npos) {
            GTEST_SKIP() << name.substr(at + marker.size());
        }
#endif
        std::string pattern = (fs::temp_directory_path() / "varnis-finder-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    [[nodiscard]] std::string WriteText(const std::string& name, const std::string& text) const {
        const fs::path path = dir_ / name;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
        return path.string();
    }

    [[nodiscard]] std::string WriteRom(const std::vector<std::uint8_t>& bytes) const {
        return WriteRomAt(dir_ / "test.nes", bytes);
    }

    [[nodiscard]] static std::string WriteRomAt(const fs::path& path,
                                                const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    // Runs varnis-find with stdout and stderr sent to files, so neither pipe
    // can fill up and stall the child however much it prints.
    [[nodiscard]] RunResult Run(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& launcher = {}) const {
        const fs::path outPath = dir_ / "stdout";
        const fs::path errPath = dir_ / "stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);

        // A launcher (such as prlimit and its options) runs varnis-find in
        // turn.
        std::vector<std::string> argvText = launcher;
        argvText.push_back(VARNIS_FIND_PATH);
        argvText.insert(argvText.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : argvText) {
            argv.push_back(text.data());
        }
        argv.push_back(nullptr);

        RunResult result;
        pid_t child = 0;
        const int spawned =
            posix_spawnp(&child, argvText.front().c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            ADD_FAILURE() << "cannot start " << VARNIS_FIND_PATH;
            return result;
        }
        int status = 0;
        rusage usage{};
        wait4(child, &status, 0, &usage);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.peakKilobytes = usage.ru_maxrss;
        result.out = ReadText(outPath);
        result.err = ReadText(errPath);
        return result;
    }

    // Bad command lines, each with its reason: exit 2, nothing on stdout,
    // and on stderr the reason, then the hint to the help.
    using BadArguments = std::vector<std::pair<std::vector<std::string>, std::string>>;
    void ExpectRefused(const BadArguments& cases) const {
        for (const auto& [arguments, reason] : cases) {
            SCOPED_TRACE(reason);
            const RunResult result = Run(arguments);
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "varnis-find: " + reason + "\nTry 'varnis-find --help'.\n");
        }
    }

    fs::path dir_;
};

// True when braces and brackets outside strings pair up: enough to catch an
// unclosed or stray bracket without a JSON library.
[[nodiscard]] inline bool Balanced(const std::string& json) {
    std::string open;
    bool inString = false;
    for (std::size_t i = 0; i < json.size(); ++i) {
        const char c = json[i];
        if (inString) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            open += c;
        } else if (c == '}' || c == ']') {
            if (open.empty() || open.back() != (c == '}' ? '{' : '[')) {
                return false;
            }
            open.pop_back();
        }
    }
    return open.empty() && !inString;
}

// The demo's menu table at 0x810, found by both searches.
inline constexpr const char* DemoMenuFoundByBoth = "By String Lengths\n"
                                                   "  Pointer: $0090  /  Bias: 0x810\n"
                                                   "   Possible results: 1\n"
                                                   "By SetOff X000\n"
                                                   "  Pointer: $0090  /  Bias: 0x810\n"
                                                   "   Possible results: 1\n"
                                                   "Found by both\n"
                                                   "  Pointer: $0090  /  Bias: 0x810\n";

// Whether every fragment stands in the text, each after the one before.
template <class Fragments>
[[nodiscard]] ::testing::AssertionResult HoldsInOrder(const std::string& text,
                                                      const Fragments& fragments) {
    std::size_t from = 0;
    for (const std::string& fragment : fragments) {
        const std::size_t at = text.find(fragment, from);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "missing or out of order: " << fragment << "\n"
                                                 << text;
        from = at + fragment.size();
    }
    return ::testing::AssertionSuccess();
}

// A search that ran: exit 0, nothing on stderr, exactly this on stdout.
inline void ExpectResults(const RunResult& result, const std::string& expected) {
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, expected);
}

} // namespace varnis::finder::test
