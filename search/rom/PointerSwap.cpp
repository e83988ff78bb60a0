#include "search/rom/PointerSwap.h"

#include "search/rom/RomError.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace varnis {

namespace {

using detail::Calls;

// A few tries to put the earlier bytes back after a failure: a full disk or
// an interrupted flush often passes.
constexpr int RecoverAttempts = 3;

// Writes all of bytes at offset, going on after a short write; the error
// code of a failed write, or 0.
int WriteAll(int descriptor, const std::array<std::uint8_t, 4>& bytes, std::int64_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = Calls().pwrite(descriptor, bytes.data() + done, bytes.size() - done,
                                               static_cast<off_t>(offset + std::int64_t(done)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        if (written == 0)
            return EIO;
        done += static_cast<std::size_t>(written);
    }
    return 0;
}

int Flush(int descriptor) {
    return Calls().fdatasync(descriptor) == 0 ? 0 : errno;
}

} // namespace

SwapSession::SwapSession(const std::string& fileName, std::int64_t position,
                         const std::optional<PickedPointer>& picked)
    : fileName_(fileName), position_(position),
      file_(detail::OpenExisting(fileName, /*forWriting=*/true)) {
    if (position < 0)
        detail::ThrowIoError(EINVAL);
    identity_ = detail::IdentityOf(file_);
    if (picked && picked->rom != identity_)
        throw RomError("File was replaced since the search");
    detail::LockExclusive(file_);
    detail::ReadExactly(file_, original_.data(), original_.size(), position);
    if (picked && (original_[0] != picked->low || original_[1] != picked->high))
        throw RomError("File was changed since the search");
    swapped_ = {original_[2], original_[3], original_[0], original_[1]};
}

void SwapSession::Toggle() {
    if (!file_.isOpen())
        detail::ThrowIoError(EBADF);
    // The name must still lead to the locked file, and to one this user may
    // write now: opening it again checks both.
    {
        const detail::FileHandle probe = detail::OpenExisting(fileName_, /*forWriting=*/true);
        if (detail::IdentityOf(probe) != identity_)
            throw RomError(state_ == SwapState::Original ? "File was replaced since the search"
                                                         : "File was replaced since the swap");
    }
    Bytes held{};
    detail::ReadExactly(file_, held.data(), held.size(), position_);
    switch (state_) {
    case SwapState::Original:
        if (held != original_)
            throw RomError("File was changed since the search");
        Exchange(original_, SwapState::Original, swapped_, SwapState::Swapped);
        break;
    case SwapState::Swapped:
        if (held != swapped_)
            throw RomError("File was changed since the swap");
        Exchange(swapped_, SwapState::Swapped, original_, SwapState::Original);
        break;
    case SwapState::Unknown:
        // A failed write left the bytes damaged: the way back is to the
        // file's own bytes, whatever the failure left.
        Exchange(held, SwapState::Unknown, original_, SwapState::Original);
        break;
    }
}

void SwapSession::Exchange(const Bytes& from, SwapState fromState, const Bytes& to,
                           SwapState toState) {
    const int descriptor = file_.get();
    // Storage first: where blocks are allocated on write (a sparse file, a
    // full disk, a quota), a write can stop part-way. Reserved blocks cannot
    // run out. Where fallocate is not supported, writing the bytes already
    // there allocates the blocks the same way, and a short write of them
    // changes nothing.
    if (Calls().fallocate(descriptor, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(position_), 4) != 0) {
        const int error = errno;
        if (error != EOPNOTSUPP && error != ENOSYS)
            detail::ThrowIoError(error);
        if (const int failed = WriteAll(descriptor, from, position_); failed != 0) {
            Recover(from, fromState, to, toState);
            detail::ThrowIoError(failed);
        }
    }
    int failed = WriteAll(descriptor, to, position_);
    if (failed == 0)
        failed = Flush(descriptor);
    if (failed != 0) {
        Recover(from, fromState, to, toState);
        detail::ThrowIoError(failed);
    }
    state_ = toState;
}

void SwapSession::Recover(const Bytes& from, SwapState fromState, const Bytes& to,
                          SwapState toState) {
    for (int attempt = 0; attempt < RecoverAttempts; ++attempt) {
        if (WriteAll(file_.get(), from, position_) == 0 && Flush(file_.get()) == 0)
            break;
    }
    Bytes held{};
    try {
        detail::ReadExactly(file_, held.data(), held.size(), position_);
    } catch (const RomError&) {
        state_ = SwapState::Unknown;
        return;
    }
    state_ = held == from ? fromState : held == to ? toState : SwapState::Unknown;
}

void SwapSession::Close() {
    if (file_.isOpen())
        file_.close();
}

void SwapPointers(const std::string& fileName, std::int64_t position) {
    SwapSession session(fileName, position, std::nullopt);
    session.Toggle();
    session.Close();
}

} // namespace varnis
