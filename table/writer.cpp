// The configuration writer: puts the unit table back into its file behind
// the file's preamble, so that the reader gives the same table again.
//
// A save leaves the old file or the whole new one. The new content goes to
// a temporary file in the same folder, which then takes the old file's
// place by a rename. Where a rename would lose what a person relies on (more
// hard links, an owner we cannot give, a folder we may not write, a rename
// refused), the file is rewritten in place with its old content kept in
// memory to put back. Every system call is checked; a failure leaves the
// old file and is reported, and so is the one case where even putting the
// old content back fails.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "screen/console.h"
#include "table/cnum.h"
#include "table/sysio.h"
#include "table/table.h"

namespace {

constexpr int FACTORW = 18;    // columns of a factor text, right-aligned
constexpr int MAXFACTOR = 330; // longest factor text: a fixed DBL_MAX and its sign
// Longest table text: every base with 14 transforms of the longest factor.
constexpr size_t MAXTEXT = MAXBASE * (NAMELEN + 2 + MAXXFORM * (NAMELEN + 1 + MAXFACTOR + 2) + 1);

char text[MAXTEXT + 1];  // the table as written, built before anything is written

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
        if (!same(cstrtod(t, nullptr), f))
            n = (int)(std::to_chars(t, t + sizeof t - 1, f).ptr - t);
    }
    int pad = n < FACTORW ? FACTORW - n : 0;
    memset(out, ' ', pad);
    memcpy(out + pad, t, n);
    return pad + n;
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
        if (i + 1 < MAXBASE && !isemptybase(&table[i + 1]))
            *p++ = '*';
    }
    return p - out;
}

bool isrefusal(int err)
{
    return err == EACCES || err == EPERM || err == EROFS || err == EXDEV || err == EBUSY || err == ENOTSUP ||
           err == EINVAL || err == EMLINK;
}

// Where the table goes in the old file: just after its first "*", or, in a
// file without one, at the end of its content (a Ctrl-Z ends it), where a
// "*" is written first. Returns 0, or -1 with errno set.
int findstart(int fd, off_t* at, bool* star)
{
    char buf[65536];
    off_t pos = 0;
    for (;;) {
        ssize_t n = syspread(fd, buf, sizeof buf, pos);
        if (n < 0)
            return -1;
        if (n == 0) {
            *star = false;
            *at = pos;
            return 0;
        }
        const char* s = (const char*)memchr(buf, '*', n);
        ssize_t upto = s ? s - buf : n;
        const char* z = (const char*)memchr(buf, CTRLZ, upto);
        if (z || s) {
            *star = !z;
            *at = pos + (z ? z - buf : upto + 1);
            return 0;
        }
        pos += n;
    }
}

// Writes all n bytes at offset at (at < 0: at the file position).
int writeall(int fd, const char* p, size_t n, off_t at)
{
    while (n > 0) {
        ssize_t w = at < 0 ? syswrite(fd, p, n) : syspwrite(fd, p, n, at);
        if (w < 0)
            return -1;
        if (w == 0) {
            errno = EIO;
            return -1;
        }
        p += w;
        n -= w;
        if (at >= 0)
            at += w;
    }
    return 0;
}

// Copies the first n bytes of from to the file position of to.
int copyhead(int from, int to, off_t n)
{
    char buf[65536];
    for (off_t pos = 0; pos < n;) {
        size_t want = n - pos < (off_t)sizeof buf ? (size_t)(n - pos) : sizeof buf;
        ssize_t r = syspread(from, buf, want, pos);
        if (r < 0)
            return -1;
        if (r == 0) {
            errno = EIO;  // the old file shrank under us
            return -1;
        }
        if (writeall(to, buf, r, -1) < 0)
            return -1;
        pos += r;
    }
    return 0;
}

// What went wrong, for the person: the message on the screen and, with the
// system's reason, in why for standard error.
struct failure {
    const char* what = nullptr;  // "create" or "write"; none while all is well
    char reason[700] = "";
};

int fail(failure* f, const char* what, const char* reason)
{
    if (!f->what) {
        f->what = what;
        snprintf(f->reason, sizeof f->reason, "%s", reason);
    }
    return -1;
}
int fail(failure* f, const char* what, int err) { return fail(f, what, strerror(err)); }

// Follows symbolic links from name to the file they end at, so that the
// save replaces that file and the links stay links. A name that does not
// exist (yet) is the file. Returns 0, or -1 with errno set.
int resolve(const char* name, char* path, size_t size)
{
    if (strlen(name) >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    strcpy(path, name);
    for (int hops = 0;; hops++) {
        char link[PATH_MAX];
        ssize_t n = sysreadlink(path, link, sizeof link - 1);
        if (n < 0)
            return errno == EINVAL || errno == ENOENT ? 0 : -1;
        if (hops == 40) {
            errno = ELOOP;
            return -1;
        }
        link[n] = 0;
        const char* slash = strrchr(path, '/');
        size_t dirlen = link[0] == '/' || !slash ? 0 : slash - path + 1;
        if (dirlen + n >= size) {
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(path + dirlen, link, n + 1);
    }
}

// A name for a temporary file beside the file: hidden, and never the
// file's own name.
void tempname(char* out, size_t size, const char* name)
{
    static unsigned long n;
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    unsigned long r = (unsigned long)t.tv_nsec ^ ((unsigned long)t.tv_sec << 20) ^ (unsigned long)(uintptr_t)&n;
    r = r * 6364136223846793005UL + ++n;
    snprintf(out, size, ".%.200s.%06lx.kestrum-tmp", name, (r >> 24) & 0xFFFFFF);
}

// The old file as the save found it.
struct target {
    int dir = -1;        // its folder
    const char* name;    // its name in that folder
    int fd = -1;         // open for reading and writing; -1 for a new file
    int head = -1;       // where the preamble comes from: fd, or the file read
    struct stat st;      // its status when it exists
    off_t keep = 0;      // bytes of it that stay: the preamble with its "*"
};

enum { DONE = 0, FAILED = -1, REFUSED = 1 };

// Writes the preamble and text to a new temporary file and renames it over
// the file. Returns DONE, FAILED (old file untouched but for a failed
// folder sync after the rename), or REFUSED when the folder or the file
// system will not let a rename keep what the file has; nothing is left
// behind then.
int viatemp(target* t, const char* text, size_t n, mode_t newmode, failure* f)
{
    bool exists = t->fd >= 0;
    const char* what = exists ? "write" : "create";
    char tmp[300];
    bool named = false;
    int fd = sysopenat(t->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No unnamed files here: a named one, created exclusively.
        named = true;
        for (int tries = 0; fd < 0 && tries < 100; tries++) {
            tempname(tmp, sizeof tmp, t->name);
            fd = sysopenat(t->dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0 && errno != EEXIST)
                break;
        }
    }
    if (fd < 0) {
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return REFUSED;
        fail(f, what, errno);
        return FAILED;
    }

    int result = FAILED;
    bool linked = named;
    if (exists && sysfchown(fd, t->st.st_uid, t->st.st_gid) < 0) {
        if (errno == EPERM)
            result = REFUSED;
        else
            fail(f, "write", errno);
    } else if (sysfchmod(fd, newmode) < 0 || copyhead(t->head, fd, t->keep) < 0 || writeall(fd, text, n, -1) < 0 ||
               sysfsync(fd) < 0) {
        fail(f, "write", errno);
    } else {
        result = DONE;
        if (!named) {
            // Give the unnamed file a name only now that it is whole.
            char proc[64];
            snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
            int r = -1;
            for (int tries = 0; tries < 100; tries++) {
                tempname(tmp, sizeof tmp, t->name);
                r = syslinkat(AT_FDCWD, proc, t->dir, tmp, AT_SYMLINK_FOLLOW);
                if (r == 0 || errno != EEXIST)
                    break;
            }
            if (r < 0) {
                result = FAILED;
                fail(f, "write", errno);
            }
            linked = r == 0;
        }
    }
    if (result == DONE && sysrenameat(t->dir, tmp, t->dir, t->name) < 0) {
        result = exists && isrefusal(errno) ? REFUSED : FAILED;
        if (result == FAILED)
            fail(f, "write", errno);
    } else if (result == DONE) {
        linked = false;  // it is the file now
    }
    if (linked && sysunlinkat(t->dir, tmp, 0) < 0) {
        char why[sizeof f->reason];
        snprintf(why, sizeof why, "%.300s; the temporary file %.300s could not be removed",
                 f->what ? f->reason : strerror(errno), tmp);
        if (result == REFUSED)
            result = FAILED;  // the in-place save would leave it too; say so now
        f->what = nullptr;
        fail(f, "write", why);
    }
    // Closed only now, so that the file has a temporary name for as short
    // a time as can be.
    if (sysclose(fd) < 0 && result == DONE) {
        result = FAILED;
        fail(f, "write", errno);
    }
    if (result == DONE && sysfsync(t->dir) < 0) {
        result = FAILED;
        fail(f, "write", errno);
    }
    return result;
}

// Rewrites the file in place behind its preamble, keeping the old tail to
// put back when anything fails. Returns DONE or FAILED.
int inplace(target* t, const char* text, size_t n, failure* f)
{
    off_t oldlen = t->st.st_size > t->keep ? t->st.st_size - t->keep : 0;
    char* old = (char*)malloc(oldlen ? oldlen : 1);
    if (!old)
        return fail(f, "write", ENOMEM);
    for (off_t pos = 0; pos < oldlen;) {
        ssize_t r = syspread(t->fd, old + pos, oldlen - pos, t->keep + pos);
        if (r <= 0) {
            free(old);
            return fail(f, "write", r < 0 ? errno : EIO);
        }
        pos += r;
    }
    // Reserve the space first, so that a full disk shows before any change.
    if (n > (size_t)oldlen && sysfallocate(t->fd, FALLOC_FL_KEEP_SIZE, t->keep, n) < 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        free(old);
        return fail(f, "write", errno);
    }
    if (writeall(t->fd, text, n, t->keep) == 0 && sysftruncate(t->fd, t->keep + n) == 0 && sysfsync(t->fd) == 0) {
        free(old);
        return DONE;
    }
    int err = errno;
    bool back = writeall(t->fd, old, oldlen, t->keep) == 0 && sysftruncate(t->fd, t->keep + oldlen) == 0 &&
                sysfsync(t->fd) == 0;
    free(old);
    char why[300];
    snprintf(why, sizeof why, "%s%s", strerror(err), back ? "" : "; the old content could not be put back");
    return fail(f, "write", why);
}

// The whole save into dest but for the message. Returns 0, or -1 with f
// filled.
int save(const char* dest, base* table, failure* f)
{
    char path[PATH_MAX];
    if (resolve(dest, path, sizeof path) < 0)
        return fail(f, "create", errno);
    bool elsewhere = strcmp(dest, configname) != 0;  // the file read is not the one written
    if (elsewhere && makefolder(path) < 0)
        return fail(f, "create", errno);
    target t;
    char* slash = strrchr(path, '/');
    const char* dir = ".";
    t.name = path;
    if (slash) {
        *slash = 0;
        dir = slash == path ? "/" : path;
        t.name = slash + 1;
    }
    if (!*t.name)
        return fail(f, "create", EISDIR);
    t.dir = sysopenat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (t.dir < 0)
        return fail(f, "create", errno);

    int result = FAILED;
    mode_t newmode = 0;
    if (sysfstatat(t.dir, t.name, &t.st, AT_SYMLINK_NOFOLLOW) < 0) {
        if (errno != ENOENT) {
            fail(f, "create", errno);
            goto out;
        }
        mode_t mask = umask(0);
        umask(mask);
        newmode = 0666 & ~mask;
        // The new file starts with the preamble of the file read.
        if (elsewhere) {
            t.head = sysopenat(AT_FDCWD, configname, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
            if (t.head < 0) {
                fail(f, "create", errno);
                goto out;
            }
        }
    } else if (S_ISDIR(t.st.st_mode)) {
        fail(f, "create", EISDIR);
        goto out;
    } else if (!S_ISREG(t.st.st_mode)) {
        fail(f, "write", "not a regular file");
        goto out;
    } else {
        // Opening it for writing is the test the save must pass: a file we
        // may not write is never replaced either.
        t.fd = sysopenat(t.dir, t.name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
        if (t.fd < 0) {
            fail(f, "write", errno);
            goto out;
        }
        t.head = t.fd;
        if (sysfstat(t.fd, &t.st) < 0) {
            fail(f, "write", errno);
            goto out;
        }
        if (!S_ISREG(t.st.st_mode)) {
            fail(f, "write", "not a regular file");
            goto out;
        }
        newmode = t.st.st_mode & 07777;
    }

    {
        bool star = false;
        if (t.head >= 0 && findstart(t.head, &t.keep, &star) < 0) {
            fail(f, "write", errno);
            goto out;
        }
        size_t n = 0;
        if (!star)
            text[n++] = '*';
        n += tabletext(table, text + n);
        result = t.fd >= 0 && t.st.st_nlink > 1 ? REFUSED : viatemp(&t, text, n, newmode, f);
        if (result == REFUSED)
            result = inplace(&t, text, n, f);
    }
out:
    if (t.head >= 0 && t.head != t.fd)
        sysclose(t.head);
    if (t.fd >= 0 && sysclose(t.fd) < 0 && result == DONE)
        result = fail(f, "write", errno);
    if (sysclose(t.dir) < 0 && result == DONE)
        result = fail(f, "write", errno);
    return result == DONE ? 0 : -1;
}

}  // namespace

int savecfg(FILE* file, base* table, char* why, size_t whylen)
{
    // The stream was only read from; closing it cannot lose anything, so
    // how the close went does not matter.
    if (file)
        sysfclose(file);
    failure f;
    const char* dest = saveto ? saveto : configname;
    if (save(dest, table, &f) == 0)
        return 0;
    gotoxy(20, 12);
    cprintf("***Could not %s file:  %s.***", f.what, dest);
    if (why && whylen)
        snprintf(why, whylen, "***Could not %s file:  %s.*** (%s)", f.what, dest, f.reason);
    return 1;
}
