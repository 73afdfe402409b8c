// The save's bytes moved between open files: where the table starts in the
// old file, whole writes, and copies from one file to another, each a chunk
// at a time through one buffer.
#include <cerrno>
#include <unistd.h>

#include "table/save.h"
#include "table/sysio.h"

char chunk[CHUNK];

int findstart(int fd, off_t* at, bool* star)
{
    off_t pos = 0;
    for (;;) {
        ssize_t n = syspread(fd, chunk, CHUNK, pos);
        if (n < 0)
            return -1;
        if (n == 0) {
            *star = false;
            *at = pos;
            return 0;
        }
        size_t mark = firstmark(chunk, n);
        if (mark < (size_t)n) {
            *star = chunk[mark] == '*';
            *at = pos + mark + *star;
            return 0;
        }
        pos += n;
    }
}

// A transfer that moved nothing has no reason of its own: it counts as an
// I/O error. Returns -1.
static int shorttransfer()
{
    errno = EIO;
    return -1;
}

int writeall(int fd, const char* p, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t w = at < 0 ? syswrite(fd, p, n) : syspwrite(fd, p, n, at);
        if (w < 0)
            return -1;
        if (w == 0)
            return shorttransfer();
        p += w;
        n -= w;
        if (at >= 0)
            at += w;
    }
    return 0;
}

int copyrange(int from, off_t at, off_t n, int to, off_t toat)
{
    for (off_t done = 0; done < n;) {
        size_t want = n - done < (off_t)CHUNK ? (size_t)(n - done) : CHUNK;
        ssize_t r = syspread(from, chunk, want, at + done);
        if (r < 0)
            return -1;
        if (r == 0)
            return shorttransfer();  // the file shrank under us
        if (writeall(to, chunk, r, toat < 0 ? -1 : toat + done) < 0)
            return -1;
        done += r;
    }
    return 0;
}
