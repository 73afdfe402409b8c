// The error number of a system call that failed: errno, or EIO when the
// call left errno at 0 (a short write, a stream that failed without a
// reason), so that a failure always has a reason to show.
#pragma once

#include <cerrno>

inline int lasterr()
{
    return errno ? errno : EIO;
}
