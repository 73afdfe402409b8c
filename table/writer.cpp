// The configuration writer: puts the unit table back into its file behind
// the file's preamble, so that the reader gives the same table again.
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>

#include "screen/console.h"
#include "table/table.h"

namespace {

constexpr int CTRLZ = 26;      // ends the readable content of a file
constexpr int FACTORW = 18;    // columns of a factor text, right-aligned
constexpr int MAXFACTOR = 330; // longest factor text: a fixed DBL_MAX and its sign
// Longest table text: every base with 14 transforms of the longest factor.
constexpr size_t MAXTEXT = MAXBASE * (NAMELEN + 2 + MAXXFORM * (NAMELEN + 1 + MAXFACTOR + 2) + 1);

char text[MAXTEXT + 1];  // the table as written, built before anything is written

double readback(const char* s)
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return strtod_l(s, nullptr, c);
}

bool same(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// A factor as written: "%18.9f" when that reads back as the very same
// double, else the shortest text that does (infinity as 1e999, which reads
// back as infinity), right-aligned in 18 columns. Never depends on the
// locale. Returns the text's length.
int factortext(double f, char* out)
{
    char t[MAXFACTOR];
    int n;
    if (std::isinf(f)) {
        n = f < 0 ? 6 : 5;
        memcpy(t, f < 0 ? "-1e999" : "1e999", n);
    } else {
        n = (int)(std::to_chars(t, t + sizeof t - 1, f, std::chars_format::fixed, 9).ptr - t);
        t[n] = 0;
        if (!same(readback(t), f))
            n = (int)(std::to_chars(t, t + sizeof t - 1, f).ptr - t);
    }
    int pad = n < FACTORW ? FACTORW - n : 0;
    memset(out, ' ', pad);
    memcpy(out + pad, t, n);
    return pad + n;
}

bool isempty(const base* b)
{
    if (b->count != 0)
        return false;
    for (int i = 0; i < NAMELEN; i++)
        if (b->name[i])
            return false;
    return true;
}

// The table in the file's format, everything after the preamble's "*":
// every base's 17 name bytes, then each transform's 17 name bytes and its
// factor, lines ending in CR LF, and a "*" before every base that is not
// empty (base 0 has the preamble's). A blank goes between a full name and a
// factor that would touch it, so that the pair reads back. Returns the
// length.
size_t tabletext(const base* table, char* out)
{
    char* p = out;
    for (int i = 0; i < MAXBASE; i++) {
        const base* b = &table[i];
        memcpy(p, b->name, NAMELEN);
        p += NAMELEN;
        *p++ = '\r';
        *p++ = '\n';
        for (int j = 0; j < b->count; j++) {
            const xform* x = &b->xforms[j];
            char f[MAXFACTOR];
            int n = factortext(x->factor, f);
            memcpy(p, x->name, NAMELEN);
            p += NAMELEN;
            char last = x->name[NAMELEN - 1];
            if (last != 0 && last != ' ' && f[0] != ' ')
                *p++ = ' ';
            memcpy(p, f, n);
            p += n;
            *p++ = '\r';
            *p++ = '\n';
        }
        if (i + 1 < MAXBASE && !isempty(&table[i + 1]))
            *p++ = '*';
    }
    return p - out;
}

// Finds where the table goes in the open file: just after the first "*",
// or, in a file without one, at the end of its content (a Ctrl-Z ends it),
// where a "*" must be written first. Returns 0, or -1 with errno set.
int findstart(int fd, off_t* at, bool* star)
{
    char buf[65536];
    off_t pos = 0;
    for (;;) {
        ssize_t n = pread(fd, buf, sizeof buf, pos);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        for (ssize_t i = 0; i < n; i++) {
            if (buf[i] == '*' || buf[i] == CTRLZ) {
                *star = buf[i] == '*';
                *at = pos + i + (*star ? 1 : 0);
                return 0;
            }
        }
        if (n == 0) {
            *star = false;
            *at = pos;
            return 0;
        }
        pos += n;
    }
}

int writeall(int fd, const char* p, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t w = pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        p += w;
        n -= w;
        at += w;
    }
    return 0;
}

// Shows the failure where the save question was and puts it, with the
// system's reason, into why for standard error. Returns 1.
int fail(const char* what, int err, char* why, size_t whylen)
{
    gotoxy(20, 12);
    cprintf("***Could not %s file:  %s.***", what, configname);
    if (why && whylen)
        snprintf(why, whylen, "***Could not %s file:  %s.*** (%s)", what, configname, strerror(err));
    return 1;
}

}  // namespace

int savecfg(FILE* file, base* table, char* why, size_t whylen)
{
    if (!file) {
        file = fopen(configname, "w+");
        if (!file)
            return fail("create", errno, why, whylen);
    }
    int fd = fileno(file);
    off_t at;
    bool star;
    int err = 0;
    if (findstart(fd, &at, &star) < 0) {
        err = errno;
    } else {
        size_t n = 0;
        if (!star)
            text[n++] = '*';
        n += tabletext(table, text + n);
        if (writeall(fd, text, n, at) < 0 || ftruncate(fd, at + n) < 0 || fsync(fd) < 0)
            err = errno;
    }
    if (fclose(file) != 0 && !err)
        err = errno;
    if (err)
        return fail("write", err, why, whylen);
    return 0;
}
