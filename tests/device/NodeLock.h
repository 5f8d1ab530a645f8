// Another program's hold on the timer's node, as the library takes it on
// Linux: a write lock on the node's first byte through an open of its own.
#pragma once

#include <fcntl.h>

namespace devtest {

// type: F_WRLCK to take it, F_UNLCK to let go. False when the lock was not
// set (held by another open, or an open that may not write).
inline bool NodeLock(int node, short type)
{
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_len = 1;
    return fcntl(node, F_OFD_SETLK, &range) == 0;
}

} // namespace devtest
