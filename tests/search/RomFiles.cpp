/*
 * Provides the file helpers the tests share: temporary folders, generated ROMs, whole-file reads
 * and writes, and a way to run a check without root's rights. RunUnprivileged forks, drops its
 * privileges in the child and sends the answer back through a pipe.
 */
#include "RomFiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace varnis::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnis-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable buffer, and it creates
    // the folder for its owner alone.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // Readable by the unprivileged user of RunUnprivileged.
    std::filesystem::permissions(
        path_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                   std::filesystem::perms::others_exec);
}

TempFolder::~TempFolder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::uint8_t> MakeRom(std::uint8_t prgBanks, std::uint8_t fill) {
    std::vector<std::uint8_t> rom(16 + 16384 * std::size_t{prgBanks}, fill);
    const std::array<std::uint8_t, 16> header = {'N', 'E', 'S', 0x1A, prgBanks, 0, 0, 0,
                                                 0,   0,   0,   0,    0,        0, 0, 0};
    std::copy(header.begin(), header.end(), rom.begin());
    return rom;
}

// Truncates and rewrites an existing file in place, so it stays the same file to whoever has it
// open.
void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened reads as empty.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RunUnprivileged(const std::function<std::string()>& check) {
    std::array<int, 2> channel{};
    if (::pipe(channel.data()) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string answer;
        // Groups go first and the user last, because giving up root also gives up the right to
        // change groups. A refused setgroups is tolerated when the process is not root.
        if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0)
            answer = "setgroups failed";
        else if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            answer = "setuid failed";
        else
            answer = check();
        // _exit skips the exit handlers and buffered output inherited from the parent.
        [[maybe_unused]] const auto written = ::write(channel[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    // With the parent's write end closed, read returns 0 once the child is gone. Reading before
    // waitpid keeps a long answer from blocking the child on a full pipe.
    std::string answer;
    std::array<char, 256> buffer{};
    for (ssize_t got; (got = ::read(channel[0], buffer.data(), buffer.size())) > 0;)
        answer.append(buffer.data(), static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    return answer;
}

} // namespace varnis::testing
