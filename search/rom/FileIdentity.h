#pragma once

#include <cstdint>

namespace varnis {

// Which file an open named: its device and inode. A path can come to name
// another file (a rename, a symlink, a file saved over it); the identity
// cannot.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

} // namespace varnis
