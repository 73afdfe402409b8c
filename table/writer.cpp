// The configuration writer: puts the unit table back into its file behind
// the file's preamble, so that the reader gives the same table again.
//
// A save leaves the old file or the whole new one, and never a table that
// another program wrote since this one read the file: under a lock on the
// folder, the file's table part is compared with what was read first. The
// new content goes to a temporary file in the same folder, which gets the
// old file's owner, mode and extended attributes (ACLs among them) and then
// takes its place by a rename. Where a rename would lose what a person
// relies on (more hard links, an owner or attribute we cannot give, a
// folder we may not write, a rename refused), the file is rewritten in
// place, its old table part first copied to a synced backup from which it
// is put back when anything fails. Every system call is checked; whenever
// the table cannot go into its file it goes to a rescue file, and the
// result says what happened. Catchable termination signals wait until the
// save is over.
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr size_t CHUNK = 65536;  // bytes copied at a time: a save's memory does not grow with the file
char chunk[CHUNK];

// Where the table goes in the old file: just after its first "*", or, in a
// file without one, at the end of its content (a Ctrl-Z ends it), where a
// "*" is written first. Returns 0, or -1 with errno set.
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
        const char* s = (const char*)memchr(chunk, '*', n);
        ssize_t upto = s ? s - chunk : n;
        const char* z = (const char*)memchr(chunk, CTRLZ, upto);
        if (z || s) {
            *star = !z;
            *at = pos + (z ? z - chunk : upto + 1);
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

// Copies n bytes of from, starting at offset at, to to at offset toat
// (toat < 0: at its file position).
int copyrange(int from, off_t at, off_t n, int to, off_t toat)
{
    for (off_t done = 0; done < n;) {
        size_t want = n - done < (off_t)CHUNK ? (size_t)(n - done) : CHUNK;
        ssize_t r = syspread(from, chunk, want, at + done);
        if (r < 0)
            return -1;
        if (r == 0) {
            errno = EIO;  // the file shrank under us
            return -1;
        }
        if (writeall(to, chunk, r, toat < 0 ? -1 : toat + done) < 0)
            return -1;
        done += r;
    }
    return 0;
}

// What went wrong, for the person: the message on the screen and, with the
// system's reason, in why for standard error.
struct failure {
    const char* what = nullptr;  // "create", "write" or "conflict"; none while all is well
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

// path split at its last slash into the folder (as given, "." when none)
// and the name in it; path is changed.
void splitpath(char* path, const char** dir, const char** name)
{
    char* slash = strrchr(path, '/');
    *dir = ".";
    *name = path;
    if (slash) {
        *slash = 0;
        *dir = slash == path ? "/" : path;
        *name = slash + 1;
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

// The person's state folder for kestrum: $XDG_STATE_HOME/kestrum, or
// ~/.local/state/kestrum. Returns false when neither is set.
bool statedir(char* out, size_t size) { return xdgpath("XDG_STATE_HOME", ".local/state", "kestrum", out, size); }

// Opens the state folder, creating it and its parents (mode 0700) as
// needed. Returns the folder, or -1 with errno set.
int openstatedir(char* path, size_t size)
{
    if (!statedir(path, size)) {
        errno = ENOENT;
        return -1;
    }
    if (makefolders(path) < 0)
        return -1;
    return sysopenat(AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

// The old file as the save found it.
struct target {
    const char* dest;     // the file as the person knows it
    const char* dirname;  // its folder as the person named it
    int dir = -1;         // that folder, open and locked
    const char* name;     // its name in that folder
    int fd = -1;          // open for reading and writing; -1 for a new file
    int head = -1;        // where the preamble comes from: fd, or the file read
    struct stat st;       // its status when it exists
    off_t keep = 0;       // bytes of it that stay: the preamble with its "*"
};

enum { DONE = 0, FAILED = -1, REFUSED = 1 };

// ===== The check for another program's change =====

// Whether the file's table part is what loadconfig read from file: 1 yes,
// 0 no, -1 with errno when it cannot be told. A file that was not there at
// start-up and still is not is no change; a file that is there now but was
// not is one. A stream that loadconfig did not return carries no record:
// its file counts as read as it is.
int unchanged(const target* t, FILE* file)
{
    if (!file)
        return t->fd < 0;
    if (file != asread.file || t->fd < 0)
        return 1;
    if (!asread.whole)
        return 0;
    const struct stat& st = t->st;
    if (asread.settled && st.st_dev == asread.dev && st.st_ino == asread.ino && st.st_size == asread.size &&
        st.st_mtim.tv_sec == asread.mtime.tv_sec && st.st_mtim.tv_nsec == asread.mtime.tv_nsec &&
        st.st_ctim.tv_sec == asread.ctime.tv_sec && st.st_ctim.tv_nsec == asread.ctime.tv_nsec)
        return 1;
    tailsum now;
    for (off_t pos = 0;;) {
        ssize_t n = syspread(t->fd, chunk, CHUNK, pos);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        now.add(chunk, n);
        pos += n;
    }
    return now.value() == asread.sum.value();
}

// Takes the folder's lock, so that two saves cannot both pass the check
// before either has replaced the file. Waits a few seconds for a save of
// another instance to end. Returns 0, or -1 with errno set.
int lockdir(int dir)
{
    for (int tries = 0;; tries++) {
        if (sysflock(dir, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK || tries == 500)
            return -1;
        timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
}

// ===== Access: extended attributes, ACLs among them =====

char attrnames[65536];  // the most a list of attribute names can be
char attrvalue[65536];  // the most one value can be

// Gives to every extended attribute of from. Returns DONE, FAILED with
// f filled, or REFUSED when one cannot be set here: a rename would then
// widen or lose access, so the save goes in place.
int copyattrs(int from, int to, failure* f)
{
    ssize_t n = sysflistxattr(from, attrnames, sizeof attrnames);
    if (n < 0)
        return errno == ENOTSUP ? DONE : fail(f, "write", errno);
    for (const char* a = attrnames; a < attrnames + n; a += strlen(a) + 1) {
        ssize_t v = sysfgetxattr(from, a, attrvalue, sizeof attrvalue);
        if (v < 0)
            return errno == ENODATA ? fail(f, "write", "an attribute changed while it was copied")
                                    : fail(f, "write", errno);
        if (sysfsetxattr(to, a, attrvalue, v) < 0)
            return REFUSED;
    }
    return DONE;
}

// ===== The new file beside the old one, renamed over it =====

// Opens a temporary file in the folder: an unnamed one when the file
// system has them (*named false), else a new hidden name in tmp. Returns
// the descriptor, or -1 with errno set.
int opentemp(const target* t, char* tmp, size_t size, bool* named)
{
    *named = false;
    int fd = sysopenat(t->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
        return fd;
    for (int tries = 0; tries < 100; tries++) {
        tempname(tmp, size, t->name);
        fd = sysopenat(t->dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    *named = fd >= 0;
    return fd;
}

// Makes the temporary file the old one's twin in owner, mode and
// attributes, and puts the preamble and text in it, synced. Returns DONE,
// FAILED, or REFUSED when it cannot have the old file's owner or attributes.
int filltemp(const target* t, int fd, const char* text, size_t n, mode_t newmode, failure* f)
{
    bool exists = t->fd >= 0;
    if (exists && sysfchown(fd, t->st.st_uid, t->st.st_gid) < 0)
        return errno == EPERM ? REFUSED : fail(f, "write", errno);
    if (sysfchmod(fd, newmode) < 0)
        return fail(f, "write", errno);
    if (exists) {
        int r = copyattrs(t->fd, fd, f);
        if (r != DONE)
            return r;
    }
    if (copyrange(t->head, 0, t->keep, fd, -1) < 0 || writeall(fd, text, n, -1) < 0 || sysfsync(fd) < 0)
        return fail(f, "write", errno);
    return DONE;
}

// Gives the unnamed, whole temporary file a hidden name in tmp. Returns
// DONE or FAILED.
int nametemp(const target* t, int fd, char* tmp, size_t size, failure* f)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    for (int tries = 0; tries < 100; tries++) {
        tempname(tmp, size, t->name);
        if (syslinkat(AT_FDCWD, proc, t->dir, tmp, AT_SYMLINK_FOLLOW) == 0)
            return DONE;
        if (errno != EEXIST)
            break;
    }
    return fail(f, "write", errno);
}

// Removes the temporary name after a save that did not rename it. A name
// that stays is reported, also when the save would go on in place.
int droptemp(const target* t, const char* tmp, int result, failure* f)
{
    if (sysunlinkat(t->dir, tmp, 0) == 0)
        return result;
    char why[sizeof f->reason];
    snprintf(why, sizeof why, "%.300s; the temporary file %.300s could not be removed",
             f->what ? f->reason : strerror(errno), tmp);
    f->what = nullptr;
    return fail(f, "write", why);
}

// Writes the preamble and text to a new temporary file and renames it over
// the file. Returns DONE, FAILED (old file untouched but for a failed
// folder sync after the rename), or REFUSED when the folder or the file
// system will not let a rename keep what the file has; nothing is left
// behind then.
int viatemp(const target* t, const char* text, size_t n, mode_t newmode, failure* f)
{
    bool exists = t->fd >= 0;
    char tmp[300];
    bool named;
    int fd = opentemp(t, tmp, sizeof tmp, &named);
    if (fd < 0) {
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return REFUSED;
        return fail(f, exists ? "write" : "create", errno);
    }
    int result = filltemp(t, fd, text, n, newmode, f);
    if (result == DONE && !named) {
        result = nametemp(t, fd, tmp, sizeof tmp, f);
        named = result == DONE;
    }
    if (result == DONE && sysrenameat(t->dir, tmp, t->dir, t->name) < 0)
        result = exists && isrefusal(errno) ? REFUSED : fail(f, "write", errno);
    if (result != DONE && named)
        result = droptemp(t, tmp, result, f);
    // Closed only now, so that the file has a temporary name for as short
    // a time as can be.
    if (sysclose(fd) < 0 && result == DONE)
        result = fail(f, "write", errno);
    if (result == DONE && sysfsync(t->dir) < 0)
        result = fail(f, "write", errno);
    return result;
}

// ===== The file rewritten in place, its old table part in a backup =====

// Where the old table part waits while the file is rewritten: hidden
// beside the file, or, when that folder takes no new file, in the state
// folder under the file's device and inode numbers.
struct backup {
    int dir = -1;           // the backup's folder (t->dir beside the file)
    char name[300];         // its name in that folder
    char shown[PATH_MAX + 300];  // its path, for the person
    int fd = -1;
};

void backupname(const char* name, dev_t dev, ino_t ino, bool beside, char* out, size_t size)
{
    if (beside)
        snprintf(out, size, ".%.200s.kestrum-backup", name);
    else
        snprintf(out, size, "backup-%lx-%lx", (unsigned long)dev, (unsigned long)ino);
}

// Creates the backup, never over one that an interrupted save left.
// Returns 0, or -1 with f filled.
int openbackup(const target* t, backup* b, failure* f)
{
    backupname(t->name, 0, 0, true, b->name, sizeof b->name);
    snprintf(b->shown, sizeof b->shown, "%s/%s", t->dirname, b->name);
    b->dir = t->dir;
    b->fd = sysopenat(b->dir, b->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (b->fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        char state[PATH_MAX];
        b->dir = openstatedir(state, sizeof state);
        if (b->dir < 0)
            return fail(f, "write", errno);
        backupname(t->name, t->st.st_dev, t->st.st_ino, false, b->name, sizeof b->name);
        snprintf(b->shown, sizeof b->shown, "%s/%s", state, b->name);
        b->fd = sysopenat(b->dir, b->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    }
    if (b->fd >= 0)
        return 0;
    char why[sizeof f->reason];
    if (errno == EEXIST)
        snprintf(why, sizeof why, "an interrupted save left the old table in %.600s", b->shown);
    else
        snprintf(why, sizeof why, "%s (the backup %.600s)", strerror(errno), b->shown);
    return fail(f, "write", why);
}

// Rewrites the file in place behind its preamble. The old table part goes
// to a synced backup first and is put back from it when anything fails;
// the backup goes only once the new content is synced, so a crash at any
// point leaves the old table, the new one, or the backup. Returns DONE or
// FAILED.
int inplace(const target* t, const char* text, size_t n, failure* f)
{
    off_t oldlen = t->st.st_size > t->keep ? t->st.st_size - t->keep : 0;
    backup b;
    if (openbackup(t, &b, f) < 0)
        return FAILED;
    bool ownfolder = b.dir != t->dir;
    int result = DONE;
    if (copyrange(t->fd, t->keep, oldlen, b.fd, 0) < 0 || sysfsync(b.fd) < 0 || sysfsync(b.dir) < 0 ||
        // Reserve the space first, so that a full disk shows before any change.
        (n > (size_t)oldlen && sysfallocate(t->fd, FALLOC_FL_KEEP_SIZE, t->keep, n) < 0 && errno != EOPNOTSUPP &&
         errno != ENOSYS)) {
        result = fail(f, "write", errno);
    } else if (writeall(t->fd, text, n, t->keep) < 0 || sysftruncate(t->fd, t->keep + n) < 0 ||
               sysfsync(t->fd) < 0) {
        int err = errno;
        bool back = copyrange(b.fd, 0, oldlen, t->fd, t->keep) == 0 && sysftruncate(t->fd, t->keep + oldlen) == 0 &&
                    sysfsync(t->fd) == 0;
        char why[sizeof f->reason];
        snprintf(why, sizeof why, "%s%s%.600s", strerror(err),
                 back ? "" : "; the old content could not be put back: it is in ", back ? "" : b.shown);
        result = fail(f, "write", why);
        if (!back) {
            sysclose(b.fd);
            if (ownfolder)
                sysclose(b.dir);
            return result;
        }
    }
    int dropped = sysunlinkat(b.dir, b.name, 0) == 0 && sysfsync(b.dir) == 0;
    if (!dropped) {
        char why[sizeof f->reason];
        snprintf(why, sizeof why, "%.300s%sthe backup %.300s could not be removed", f->what ? f->reason : "",
                 f->what ? "; " : "", b.shown);
        f->what = nullptr;
        result = fail(f, "write", why);
    }
    if (sysclose(b.fd) < 0 && result == DONE)
        result = fail(f, "write", errno);
    if (ownfolder)
        sysclose(b.dir);
    return result;
}

// ===== The whole save =====

// The table text for a file whose preamble has its "*" (star) or not.
size_t buildtext(const base* table, bool star)
{
    size_t n = 0;
    if (!star)
        text[n++] = '*';
    return n + tabletext(table, text + n);
}

// Opens the folder of the file that dest ends at (making it when dest is
// not the file read), locks it, and opens the file when it exists, or else
// the file read for its preamble. Returns 0, or -1 with f filled.
int opentarget(const char* dest, char* path, target* t, mode_t* newmode, failure* f)
{
    if (resolve(dest, path, PATH_MAX) < 0)
        return fail(f, "create", errno);
    bool elsewhere = strcmp(dest, configname) != 0;
    if (elsewhere && makefolder(path) < 0)
        return fail(f, "create", errno);
    splitpath(path, &t->dirname, &t->name);
    if (!*t->name)
        return fail(f, "create", EISDIR);
    t->dir = sysopenat(AT_FDCWD, t->dirname, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (t->dir < 0)
        return fail(f, "create", errno);
    if (lockdir(t->dir) < 0) {
        char why[300];
        snprintf(why, sizeof why, "cannot lock its folder against another save: %s", strerror(errno));
        return fail(f, "write", why);
    }
    if (sysfstatat(t->dir, t->name, &t->st, AT_SYMLINK_NOFOLLOW) < 0) {
        if (errno != ENOENT)
            return fail(f, "create", errno);
        mode_t mask = umask(0);
        umask(mask);
        *newmode = 0666 & ~mask;
        if (elsewhere) {
            t->head = sysopenat(AT_FDCWD, configname, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
            if (t->head < 0)
                return fail(f, "create", errno);
        }
        return 0;
    }
    if (S_ISDIR(t->st.st_mode))
        return fail(f, "create", EISDIR);
    if (!S_ISREG(t->st.st_mode))
        return fail(f, "write", "not a regular file");
    // Opening it for writing is the test the save must pass: a file we may
    // not write is never replaced either.
    t->fd = sysopenat(t->dir, t->name, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    if (t->fd < 0)
        return fail(f, "write", errno);
    t->head = t->fd;
    if (sysfstat(t->fd, &t->st) < 0)
        return fail(f, "write", errno);
    if (!S_ISREG(t->st.st_mode))
        return fail(f, "write", "not a regular file");
    *newmode = t->st.st_mode & 07777;
    return 0;
}

// The save itself, with the file open and its folder locked: the check for
// another program's change, then a rename or the rewrite in place.
// Returns DONE or FAILED with f filled.
int save(FILE* file, const char* dest, const base* table, char* path, target* t, failure* f)
{
    mode_t newmode = 0;
    if (opentarget(dest, path, t, &newmode, f) < 0)
        return FAILED;
    int same = unchanged(t, file);
    if (same < 0)
        return fail(f, "write", errno);
    if (!same)
        return fail(f, "conflict", "its table is not the one read at start-up");
    bool star = false;
    if (t->head >= 0 && findstart(t->head, &t->keep, &star) < 0)
        return fail(f, "write", errno);
    size_t n = buildtext(table, star);
    int result = t->fd >= 0 && t->st.st_nlink > 1 ? REFUSED : viatemp(t, text, n, newmode, f);
    if (result == REFUSED)
        result = inplace(t, text, n, f);
    return result;
}

// Writes the preamble of from (its first keep bytes) and the text into a
// new file name in dir, synced; a file it could not finish is removed.
// Returns 0, or -1 with errno set.
int writerescue(int dir, const char* name, int from, off_t keep, size_t n)
{
    int fd = sysopenat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int r = from >= 0 ? copyrange(from, 0, keep, fd, -1) : 0;
    if (r == 0)
        r = writeall(fd, text, n, -1);
    if (r == 0)
        r = sysfsync(fd);
    int e = errno;
    if (sysclose(fd) < 0 && r == 0) {
        r = -1;
        e = errno;
    }
    if (r == 0)
        return sysfsync(dir) < 0 ? -1 : 0;
    sysunlinkat(dir, name, 0);
    errno = e;
    return -1;
}

// Puts the table, behind the file's preamble as it stands (or the read
// stream's, or none), into a new rescue file beside the file, else in the
// state folder. Returns 0 with its path in shown, or -1 with errno set.
int rescue(const target* t, FILE* file, const char* name, const base* table, char* shown, size_t size)
{
    int from = t->head >= 0 ? t->head : file ? fileno(file) : -1;
    off_t keep = 0;
    bool star = false;
    if (from >= 0 && findstart(from, &keep, &star) < 0) {
        from = -1;  // a pipe, say: the table goes alone
        keep = 0;
        star = false;
    }
    size_t n = buildtext(table, star);
    time_t now = time(nullptr);
    tm local;
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &local));
    int err = ENOENT;
    for (int place = 0; place < 2; place++) {
        char state[PATH_MAX];
        int dir = place == 0 ? t->dir : openstatedir(state, sizeof state);
        const char* where = place == 0 ? t->dirname : state;
        if (dir < 0) {
            if (place == 1)
                err = errno;
            continue;
        }
        int r = -1;
        for (int k = 1; k < 100; k++) {
            char rname[300];
            snprintf(rname, sizeof rname, k == 1 ? "%.200s.rescue-%s" : "%.200s.rescue-%s-%d", name, stamp, k);
            r = writerescue(dir, rname, from, keep, n);
            if (r == 0) {
                bool bare = place == 0 && !strcmp(where, ".") && !strchr(t->dest, '/');
                snprintf(shown, size, "%s%s%s", bare ? "" : where, bare ? "" : "/", rname);
                break;
            }
            if (errno != EEXIST)
                break;
        }
        err = errno;
        if (place == 1)
            sysclose(dir);
        if (r == 0)
            return 0;
    }
    errno = err;
    return -1;
}

// The note for a save that did not go through. rescued: 1 the table is in
// the rescue file where, -1 no rescue file could be written (rescueerr), 0
// none was needed (the table reached its file but a close failed).
void describe(const char* dest, const failure* f, int rescued, const char* where, int rescueerr, savenote* note)
{
    if (!strcmp(f->what, "conflict"))
        snprintf(note->shown, sizeof note->shown, "***%s was changed by another program: not saved.***", dest);
    else
        snprintf(note->shown, sizeof note->shown, "***Could not %s file:  %s.***", f->what, dest);
    snprintf(note->why, sizeof note->why, "%s (%s)", note->shown, f->reason);
    if (rescued > 0) {
        snprintf(note->rescued, sizeof note->rescued, "***The table is kept in %s.***", where);
        snprintf(note->why, sizeof note->why, "%s (%s); the table is kept in %s", note->shown, f->reason, where);
    } else if (rescued < 0) {
        snprintf(note->rescued, sizeof note->rescued, "***No rescue file either: the table is lost.***");
        snprintf(note->why, sizeof note->why, "%s (%s); no rescue file could be written either (%s)", note->shown,
                 f->reason, strerror(rescueerr));
    }
}

// The signals that would end the program in the middle of a save.
sigset_t endsignals()
{
    sigset_t s;
    sigemptyset(&s);
    static const int ends[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGTSTP, SIGPIPE};
    for (int sig : ends)
        sigaddset(&s, sig);
    return s;
}

}  // namespace

int savecfg(FILE* file, base* table, savenote* note)
{
    // Held back for the whole save, acted on (the terminal restored, the
    // program ended) once it is over.
    sigset_t hold = endsignals(), was;
    sigprocmask(SIG_BLOCK, &hold, &was);

    failure f;
    char path[PATH_MAX];
    target t;
    t.dest = saveto ? saveto : configname;
    t.name = t.dest;
    t.dirname = ".";
    int result = save(file, t.dest, table, path, &t, &f);
    char where[PATH_MAX + 300] = "";
    int rescueerr = 0, rescued = 0;
    if (result != DONE) {
        // The file's own name, also when the path to it could not be used.
        const char* slash = strrchr(t.name, '/');
        const char* name = slash ? slash + 1 : t.name;
        rescued = rescue(&t, file, *name ? name : CFGNAME, table, where, sizeof where) == 0 ? 1 : -1;
        rescueerr = errno;
    }
    if (t.head >= 0 && t.head != t.fd)
        sysclose(t.head);
    if (t.fd >= 0 && sysclose(t.fd) < 0 && result == DONE)
        result = fail(&f, "write", errno);
    if (t.dir >= 0 && sysclose(t.dir) < 0 && result == DONE)
        result = fail(&f, "write", errno);
    // The stream was only read from; closing it cannot lose anything, so
    // how the close went does not matter.
    if (file)
        sysfclose(file);
    asread.file = nullptr;

    sigprocmask(SIG_SETMASK, &was, nullptr);
    if (result == DONE)
        return 0;
    describe(t.dest, &f, rescued, where, rescueerr, note);
    return 1;
}

bool leftbackup(const char* name, char* out, size_t size)
{
    char path[PATH_MAX];
    const char *dir, *file;
    if (resolve(name, path, sizeof path) < 0)
        return false;
    splitpath(path, &dir, &file);
    char bname[300], state[PATH_MAX];
    backupname(file, 0, 0, true, bname, sizeof bname);
    struct stat st;
    int dirfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0)
        return false;
    bool found = fstatat(dirfd, bname, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (found) {
        snprintf(out, size, "%s/%s", dir, bname);
    } else if (fstatat(dirfd, file, &st, 0) == 0 && statedir(state, sizeof state)) {
        backupname(file, st.st_dev, st.st_ino, false, bname, sizeof bname);
        char full[PATH_MAX + 300];
        snprintf(full, sizeof full, "%s/%s", state, bname);
        found = stat(full, &st) == 0;
        if (found)
            snprintf(out, size, "%s", full);
    }
    close(dirfd);
    if (found) {
        char at[PATH_MAX + 300];
        snprintf(at, sizeof at, "%s", out);
        snprintf(out, size,
                 "%s: a save was interrupted; its old table (all after the first \"*\") is in %s, kept until you "
                 "remove it",
                 name, at);
    }
    return found;
}
