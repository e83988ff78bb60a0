#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace varnis::testing {

// A fresh folder under the system's temporary directory, removed with its
// contents when the object goes.
class TempFolder final {
public:
    TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder();

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    [[nodiscard]] std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// A 16-byte iNES header announcing prgBanks, then prgBanks * 16 KB of fill.
[[nodiscard]] std::vector<std::uint8_t> MakeRom(std::uint8_t prgBanks, std::uint8_t fill = 0xEA);

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
[[nodiscard]] std::vector<std::uint8_t> ReadFile(const std::string& path);

// Runs check as user and group 65534 (nobody) in a child process, so that a
// file's permissions hold as they do for a user: root ignores them. Returns
// what check returned, or fails the test if the child could not run it.
[[nodiscard]] std::string RunUnprivileged(const std::function<std::string()>& check);

} // namespace varnis::testing
