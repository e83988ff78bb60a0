#pragma once

#include "search/rom/FileAccess.h"
#include "search/rom/FileIdentity.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace varnis {

// What the four bytes at a swap's position hold.
enum class SwapState {
    Original, // the file's own bytes
    Swapped,  // the two words exchanged
    Unknown,  // neither, or they could not be read back: only after repeated
              // write failures, and treated as changed
};

// The pointer a search found and the user picked: Change acts only on the
// file that was searched and only while it still holds that pointer.
struct PickedPointer {
    FileIdentity rom;
    std::uint8_t low = 0;
    std::uint8_t high = 0;
};

// One candidate on trial: the ROM held open under an exclusive lock (flock)
// from before the first swap until the session ends, so no other program
// swaps in the file meanwhile.
//
// Every exchange reserves the four bytes' storage before it writes, writes
// all four, and flushes them; on any failure it puts the earlier bytes back
// and reads them again, so that state() always says what the file holds:
// exactly the one state or the other, never part of each.
class SwapSession final {
public:
    // Opens the file (a regular file only) for reading and writing, takes the
    // lock and reads the four bytes at position. With picked, the file must be
    // the one searched and hold the picked pointer there. Any failure throws
    // RomError with the user's text and writes nothing.
    SwapSession(const std::string& fileName, std::int64_t position,
                const std::optional<PickedPointer>& picked);
    SwapSession(const SwapSession&) = delete;
    SwapSession& operator=(const SwapSession&) = delete;

    // Exchanges the two words: the original bytes for the swapped ones, or
    // back. It first checks that the file name still leads to the locked file
    // and that the bytes are what the last exchange left, and writes nothing
    // when not. A failure throws RomError; state() then tells what the file
    // holds.
    void Toggle();
    [[nodiscard]] SwapState state() const { return state_; }

    // Ends the session: closes the file, reporting a failed close, and so
    // releases the lock. The bytes were flushed by Toggle already.
    void Close();

private:
    using Bytes = std::array<std::uint8_t, 4>;

    void Exchange(const Bytes& from, SwapState fromState, const Bytes& to, SwapState toState);
    // After a failed write or flush: puts from back and reads what the file
    // holds.
    void Recover(const Bytes& from, SwapState fromState, const Bytes& to, SwapState toState);

    std::string fileName_;
    std::int64_t position_;
    detail::FileHandle file_;
    FileIdentity identity_;
    Bytes original_{};
    Bytes swapped_{};
    SwapState state_ = SwapState::Original;
};

// Exchanges the word at position with the word at position + 2 in the file
// itself, under the lock, in one session; a second call restores the file.
// Any failure throws RomError with the user's text, and leaves the file
// either exactly as it was or exactly swapped.
void SwapPointers(const std::string& fileName, std::int64_t position);

} // namespace varnis
