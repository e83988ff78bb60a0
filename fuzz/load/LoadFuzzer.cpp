// LoadRomImage on any file bytes, up to the largest image: it yields exactly
// the header and the PRG banks that byte 4 announces, or "Read beyond end of
// file" exactly when the file is too short for them.

#include "fuzz/Require.h"
#include "search/rom/RomImage.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

using varnis::fuzz::Require;

// One scratch file for the whole process, rewritten for every input; it is
// removed at exit.
class ScratchFile final {
public:
    ScratchFile() {
        const char* folder = std::getenv("TMPDIR");
        path_ = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                "/varnis-load-fuzz-XXXXXX";
        descriptor_ = ::mkstemp(path_.data());
        Require(descriptor_ >= 0, "a scratch file can be made");
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() {
        ::close(descriptor_);
        ::unlink(path_.c_str());
    }

    void Write(const std::uint8_t* data, std::size_t size) {
        Require(::ftruncate(descriptor_, 0) == 0, "the scratch file can be emptied");
        std::size_t done = 0;
        while (done < size) {
            const ::ssize_t written =
                ::pwrite(descriptor_, data + done, size - done, static_cast<::off_t>(done));
            Require(written > 0, "the scratch file can be written");
            done += static_cast<std::size_t>(written);
        }
    }

    [[nodiscard]] const std::string& path() const { return path_; }

private:
    std::string path_;
    int descriptor_ = -1;
};

// The file for an input: its bytes as they are, or, when the last byte's low
// three bits are all set, the bytes before it repeated to the length their
// byte 4 announces, give or take a few bytes from the byte before: so that
// images up to the largest, 255 banks, are loaded now and then, complete or
// just short.
std::vector<std::uint8_t> FileBytes(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size < 8 || (data[size - 1] & 7) != 7)
        return bytes;
    bytes.resize(size - 2);
    const std::size_t announced = varnis::ImageLength(bytes[varnis::PrgBanksOffset]);
    const int delta = static_cast<std::int8_t>(data[size - 2]) % 8;
    const std::size_t length = static_cast<std::size_t>(static_cast<long long>(announced) + delta);
    // Doubling copies: byte by byte, 4 MB would dominate the run.
    std::size_t filled = bytes.size();
    bytes.resize(length);
    while (filled < length) {
        const std::size_t count = std::min(filled, length - filled);
        std::copy_n(bytes.begin(), count, bytes.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += count;
    }
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ScratchFile file;
    const std::vector<std::uint8_t> bytes = FileBytes(data, size);
    file.Write(bytes.data(), bytes.size());

    const bool hasBankCount = bytes.size() > varnis::PrgBanksOffset;
    const std::size_t length =
        hasBankCount ? varnis::ImageLength(bytes[varnis::PrgBanksOffset]) : 0;
    const bool complete = hasBankCount && bytes.size() >= length;

    try {
        const varnis::RomImage image = varnis::LoadRomImage(file.path());
        Require(complete, "only a file holding every announced bank loads");
        Require(image.size() == length, "the image has 16 + 16384 * byte 4 elements");
        Require(std::equal(image.begin(), image.end(), bytes.begin()),
                "the image holds the file's first bytes");
    } catch (const varnis::RomError& error) {
        Require(!complete, "a file holding every announced bank loads");
        Require(std::string_view(error.what()) == "Read beyond end of file",
                "a short file fails with \"Read beyond end of file\"");
    }
    return 0;
}
