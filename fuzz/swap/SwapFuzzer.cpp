// The swap on any file, at any position, under any schedule of failing
// writes, flushes, closes and reservations: afterwards the file holds
// exactly its own bytes or exactly the swapped ones, its length is
// unchanged, and the session's state says which. With at most two failures
// the file is never left damaged.
//
// Input: byte 0 counts the schedule entries (modulo 16); each entry is one
// byte: bits 6-7 the call (0 write, 1 flush, 2 close, 3 reserve), bits 0-5
// what it does (0 the real call, 1-3 a short write of that many bytes, else
// a failure with an errno from a small table). Two bytes of position follow,
// little-endian, then the file's bytes.

#include "fuzz/Require.h"
#include "search/rom/FileCallTable.h"
#include "search/rom/PointerSwap.h"
#include "search/rom/RomError.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using varnis::SwapState;
using varnis::fuzz::Require;

constexpr std::array<int, 4> Errors = {EIO, ENOSPC, EOPNOTSUPP, EDQUOT};

struct Schedule {
    std::array<std::deque<int>, 4> calls; // per call: 0 real, > 0 short, < 0 -errno
    int failures = 0;
};
Schedule schedule;

int Next(int call) {
    auto& faults = schedule.calls[static_cast<std::size_t>(call)];
    if (faults.empty())
        return 0;
    const int fault = faults.front();
    faults.pop_front();
    return fault;
}

ssize_t Pwrite(int descriptor, const void* buffer, std::size_t size, off_t offset) {
    const int fault = Next(0);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return ::pwrite(descriptor, buffer, fault == 0 ? size : std::min<std::size_t>(size, fault),
                    offset);
}
int Fdatasync(int descriptor) {
    const int fault = Next(1);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return ::fdatasync(descriptor);
}
int Close(int descriptor) {
    const int fault = Next(2);
    ::close(descriptor);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return 0;
}
int Fallocate(int descriptor, int mode, off_t offset, off_t length) {
    const int fault = Next(3);
    if (fault < 0) {
        errno = -fault;
        return -1;
    }
    return ::fallocate(descriptor, mode, offset, length);
}

std::string ScratchPath() {
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") +
                       "/varnis-swap-fuzz-XXXXXX";
    const int descriptor = ::mkstemp(path.data());
    Require(descriptor >= 0, "a scratch file can be made");
    ::close(descriptor);
    return path;
}

std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ScratchPath();
    if (size < 1)
        return 0;
    const std::size_t entries = data[0] % 16;
    if (size < 1 + entries + 2)
        return 0;
    schedule = {};
    for (std::size_t i = 0; i < entries; ++i) {
        const int call = data[1 + i] >> 6;
        const int what = data[1 + i] & 0x3F;
        int fault = 0;
        if (what >= 1 && what <= 3 && call == 0)
            fault = what;
        else if (what > 3)
            fault = -Errors[static_cast<std::size_t>(what) % Errors.size()];
        if (fault < 0)
            ++schedule.failures;
        schedule.calls[static_cast<std::size_t>(call)].push_back(fault);
    }
    std::size_t at = 1 + entries;
    const std::int64_t position = data[at] | (std::int64_t{data[at + 1]} << 8);
    at += 2;
    const std::vector<std::uint8_t> before(data + at, data + size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(before.data()),
                  static_cast<std::streamsize>(before.size()));
        Require(static_cast<bool>(out), "the scratch file can be written");
    }
    std::vector<std::uint8_t> after = before;
    const bool inFile = static_cast<std::size_t>(position) + 4 <= before.size();
    if (inFile) {
        const auto p = static_cast<std::size_t>(position);
        std::swap(after[p], after[p + 2]);
        std::swap(after[p + 1], after[p + 3]);
    }

    const int failures = schedule.failures;
    varnis::detail::SetFileCallsForTesting({Pwrite, Fdatasync, Close, Fallocate});
    SwapState state = SwapState::Original;
    bool opened = false;
    try {
        varnis::SwapSession session(path, position, std::nullopt);
        opened = true;
        try {
            session.Toggle();
            session.Close();
        } catch (const varnis::RomError&) {
        }
        state = session.state();
    } catch (const varnis::RomError&) {
    }
    varnis::detail::SetFileCallsForTesting(varnis::detail::RealFileCalls());

    const std::vector<std::uint8_t> held = Read(path);
    Require(held.size() == before.size(), "the swap never changes the file's length");
    Require(opened || held == before, "a refused swap writes nothing");
    Require(opened == inFile, "the swap opens exactly where four bytes are left");
    if (state == SwapState::Original)
        Require(held == before, "a file said to hold its own bytes holds them");
    else if (state == SwapState::Swapped)
        Require(held == after, "a file said to be swapped is swapped exactly");
    else
        Require(held != before && held != after, "a file said to be damaged is damaged");
    Require(failures > 2 || state != SwapState::Unknown,
            "two failures never leave the file damaged");
    return 0;
}
