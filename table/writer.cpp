// The configuration writer's safe replacement of the file: puts the bytes
// of the table (table/format.cpp) into the file behind its preamble.
//
// A save leaves the old file or the whole new one, and never a table that
// another program wrote since this one read the file: the file is opened by
// its name as any program opens it, and under locks on its folder and on
// the file itself its table part is compared with what was read, when the
// save begins and again right before the new content takes the old one's
// place. The new content goes to a temporary file in the same folder, which
// gets the old file's owner, mode and extended attributes (ACLs among
// them, and no others) and then takes its place by a rename. Where a rename
// would lose what a person relies on (more hard links, an owner or
// attribute we cannot give, a folder we may not write, a rename refused),
// the file is rewritten in place, its old table part first copied to a
// synced backup from which it is put back when anything fails. Every
// system call is checked; whenever the table cannot go into its file it
// goes to a rescue file, and the result says what happened. Catchable
// termination signals wait until the save is over.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <ctime>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/statfs.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/msg.h"
#include "table/sysio.h"
#include "table/table.h"

namespace {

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
        size_t mark = firstmark(chunk, n);
        if (mark < (size_t)n) {
            *star = chunk[mark] == '*';
            *at = pos + mark + *star;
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

// Copies n bytes of the file from, starting at offset at, into the file to
// at offset toat (toat < 0: at to's file position).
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
enum failkind {
    NOFAILURE,     // all is well so far
    CANNOTCREATE,  // "Could not create file"
    CANNOTWRITE,   // "Could not write file"
    CONFLICT,      // another program changed the file since it was read
    NOTREAD,       // the file is there but was never read: its table was not shown
};

struct failure {
    failkind what = NOFAILURE;
    char reason[700] = "";
};

int fail(failure* f, failkind what, const char* reason)
{
    if (f->what == NOFAILURE) {
        f->what = what;
        snprintf(f->reason, sizeof f->reason, "%s", reason);
    }
    return -1;
}
int fail(failure* f, failkind what, int err) { return fail(f, what, strerror(err)); }

// path split at its last slash into the folder ("." when none) and the
// name in it, both copied.
void splitpath(const char* path, char* dir, size_t dirsize, char* name, size_t namesize)
{
    const char* slash = strrchr(path, '/');
    if (!slash) {
        snprintf(dir, dirsize, ".");
        snprintf(name, namesize, "%s", path);
    } else {
        snprintf(dir, dirsize, "%.*s", slash == path ? 1 : (int)(slash - path), path);
        snprintf(name, namesize, "%s", slash + 1);
    }
}

bool sameinode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The same file with the same size and times: nothing was written to it
// between the two looks (within a clock tick).
bool samestat(const struct stat& a, const struct stat& b)
{
    return sameinode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The name the kernel gives the open file fd (from /proc), into out.
// False when it gives none.
bool fdpath(int fd, char* out, size_t size)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    ssize_t n = sysreadlink(proc, out, size - 1);
    if (n <= 0)
        return false;
    out[n] = 0;
    return true;
}

// Whether a folder may take a backup or a rescue file: a folder of a real
// file system, not of the kernel's (/proc, /sys, /dev and their kind).
bool plainfolder(int dir)
{
    struct statfs fs;
    if (dir < 0 || sysfstatfs(dir, &fs) < 0)
        return false;
    static const long kernels[] = {0x9fa0 /* proc */,      0x62656572 /* sysfs */, 0x1cd1 /* devpts */,
                                   0x27e0eb /* cgroup */,  0x63677270 /* cgroup2 */, 0x64626720 /* debugfs */,
                                   0x73636673 /* securityfs */, 0x74726163 /* tracefs */, 0xcafe4a11 /* bpf */,
                                   0x6165676c /* pstore */, 0xde5e81e4 /* efivarfs */, 0x65735543 /* fusectl */,
                                   0x62656570 /* configfs */, 0x42494e4d /* binfmt_misc */};
    for (long k : kernels)
        if ((long)fs.f_type == k)
            return false;
    // /dev is often a tmpfs; its place tells it. The kernel's name of the
    // open folder only refuses here, it never chooses where to write.
    char where[PATH_MAX];
    if (!fdpath(dir, where, sizeof where))
        return false;
    for (const char* top : {"/dev", "/proc", "/sys"}) {
        size_t k = strlen(top);
        if (!strncmp(where, top, k) && (where[k] == 0 || where[k] == '/'))
            return false;
    }
    return true;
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

int openfolder(const char* dir) { return sysopenat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0); }

// Opens the state folder, creating it and its parents (mode 0700) as
// needed. Returns the folder, or -1 with errno set.
int openstatedir(char* path, size_t size)
{
    if (!statedir(path, size)) {
        errno = ENOENT;
        return -1;
    }
    if (makedir(path) < 0)
        return -1;
    return openfolder(path);
}

// The file as the save found it.
struct target {
    const char* dest;            // the file as the person named it
    char dirname[PATH_MAX];      // the folder that holds it, for messages
    char name[NAME_MAX + 1];     // its name in that folder
    int dir = -1;                // that folder, open; -1 when not known
    bool locked = false;         // the folder's lock is ours
    int fd = -1;                 // the file, open for reading and writing; -1 when there is none
    bool created = false;        // fd is an empty file this save made (see opentarget)
    bool anew = false;           // the file read was removed or replaced: it is written anew
    bool replaced = false;       // by what is not a regular file, whose status is in seen
    int head = -1;               // where the preamble comes from: fd, the file read, or none
    int from = -1;               // whose owner, mode and attributes the new file gets, or none
    struct stat st;              // from's status
    struct stat seen;            // fd's status when the check passed
    bool seensettled = false;    // seen's times were well before that check
    bool late = false;           // another program wrote to it after the last check
    off_t keep = 0;              // bytes of the preamble that stay, with its "*"
    FILE* read = nullptr;        // the stream loadconfig returned, or none
    bool elsewhere = false;      // dest is not the file read at start-up (see opentarget)
};

// The folder for a backup or a rescue file: at place 0 beside the file,
// when that is a plain folder (else -1), at place 1 the state folder,
// opened, with its path in state. -1 with errno set when it cannot open.
int placefolder(const target* t, int place, char* state, size_t size)
{
    return place == 0 ? (plainfolder(t->dir) ? t->dir : -1) : openstatedir(state, size);
}

enum { DONE = 0, FAILED = -1, REFUSED = 1 };

// ===== The check for another program's change =====

enum verdict {
    SAME,      // the file holds what was read, or there was none and is none
    CHANGED,   // another program changed, made or replaced it
    UNREAD,    // it is there, but was not read at start-up
    UNKNOWN,   // it could not be told (errno says why)
};

// Whether the open regular file fd holds what loadconfig read: its status
// alone tells when the file had settled before the reading and is the same
// now, else a sum of its table part. A file that changes while it is summed
// has changed. seen gets its status.
verdict samecontent(int fd, struct stat* seen)
{
    struct stat a, b;
    if (sysfstat(fd, &a) < 0)
        return UNKNOWN;
    *seen = a;
    if (asread.settled && samestat(a, asread.st))
        return SAME;
    tailsum now;
    for (off_t pos = 0;;) {
        ssize_t n = syspread(fd, chunk, CHUNK, pos);
        if (n < 0)
            return UNKNOWN;
        if (n == 0)
            break;
        now.add(chunk, n);
        pos += n;
    }
    if (sysfstat(fd, &b) < 0)
        return UNKNOWN;
    *seen = b;
    if (!samestat(a, b))
        return CHANGED;
    return now.value() == asread.sum.value() ? SAME : CHANGED;
}

// The check when the save begins, under the locks: whether the file holds
// what loadconfig read. A file that was not there at start-up and
// still is not is no change; one that is there now but was not is one,
// unless it could not be read then.
verdict firstcheck(target* t)
{
    bool exists = t->fd >= 0 && !t->created;
    if (!t->read)
        return !exists ? SAME : asread.openerr == ENOENT || asread.openerr == 0 ? CHANGED : UNREAD;
    if (t->elsewhere)  // the person's own table, made since start-up
        return exists ? CHANGED : SAME;
    if (t->anew)
        return SAME;
    if (!asread.whole)
        return UNREAD;
    verdict v = samecontent(t->fd, &t->seen);
    // A change after this check moves the times past now, unless it comes
    // within the same clock tick as the last one seen: with the times well
    // before now, an unmoved status means an unchanged file.
    t->seensettled = hassettled(t->seen);
    return v;
}

// The check again, right before the new content takes the old one's place
// (before the rename, or before the first byte written in place): the name
// must still be the file checked, and that file unchanged since. A file
// that the first check saw settled and whose status has not moved since is
// unchanged; any other is summed again.
verdict lastcheck(target* t, bool inplace)
{
    struct stat now;
    if (t->dir >= 0 && sysfstatat(t->dir, t->name, &now, AT_SYMLINK_NOFOLLOW) < 0) {
        if (errno != ENOENT)
            return UNKNOWN;
        // Removed during the save: a rename writes it anew, a rewrite in
        // place would go into a file nobody can reach.
        return inplace ? CHANGED : SAME;
    }
    if (t->fd < 0)  // made by someone else meanwhile, unless it is what replaced the file
        return t->replaced && sameinode(now, t->seen) ? SAME : CHANGED;
    if (t->dir >= 0 && !sameinode(now, t->seen))
        return CHANGED;                      // replaced meanwhile
    if (sysfstat(t->fd, &now) < 0)
        return UNKNOWN;
    if (t->created)
        return now.st_size == 0 ? SAME : CHANGED;
    if (t->seensettled && samestat(now, t->seen))
        return SAME;
    return samecontent(t->fd, &t->seen);
}

// After the rename: whether the old file (still open) moved since the last
// check, that is, whether another program wrote to it in the moment
// between that check and the rename. Its version is then kept apart.
bool movedsince(target* t)
{
    struct stat now;
    if (t->fd < 0 || t->created || sysfstat(t->fd, &now) < 0)
        return false;
    return !sameinode(now, t->seen) || now.st_size != t->seen.st_size ||
           now.st_mtim.tv_sec != t->seen.st_mtim.tv_sec || now.st_mtim.tv_nsec != t->seen.st_mtim.tv_nsec;
}

// Takes an exclusive lock on fd, so that two saves of one file cannot both
// pass the check before either has replaced it. Waits a few seconds for a
// save of another instance to end. Returns 0, or -1 with errno set.
int lock(int fd)
{
    for (int tries = 0;; tries++) {
        if (sysflock(fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK || tries == 500)
            return -1;
        timespec pause = {0, 10000000};
        nanosleep(&pause, nullptr);
    }
}

// What a failed check says.
int checkfailed(verdict v, failure* f)
{
    char why[400];
    switch (v) {
    case CHANGED:
        return fail(f, CONFLICT, "its table is not the one read at start-up");
    case UNREAD:
        if (asread.openerr == 0)
            snprintf(why, sizeof why, "it could not be read to its end at start-up, so its table was never shown");
        else
            snprintf(why, sizeof why, "it could not be read at start-up (%s), so its table was never shown",
                     strerror(asread.openerr));
        return fail(f, NOTREAD, why);
    case SAME:
    case UNKNOWN:
        break;
    }
    return fail(f, CANNOTWRITE, errno);
}

// ===== Access: extended attributes, ACLs among them =====

char attrnames[65536];  // the most a list of attribute names can be
char newnames[65536];   // the same, of the new file
char attrvalue[65536];  // the most one value can be

bool listed(const char* names, ssize_t n, const char* a)
{
    for (const char* p = names; p < names + n; p += strlen(p) + 1)
        if (!strcmp(p, a))
            return true;
    return false;
}

// Copies every extended attribute of the file from onto the file to, and
// removes from to every one that from lacks (an ACL inherited from its
// folder's default ACL), so that to grants exactly what from grants. Returns DONE, FAILED with f
// filled, or REFUSED when one cannot be set or taken here: a rename would
// then widen or lose access, so the save goes in place.
int copyattrs(int from, int to, failure* f)
{
    ssize_t n = sysflistxattr(from, attrnames, sizeof attrnames);
    if (n < 0) {
        if (errno != ENOTSUP)
            return fail(f, CANNOTWRITE, errno);
        n = 0;
    }
    for (const char* a = attrnames; a < attrnames + n; a += strlen(a) + 1) {
        ssize_t v = sysfgetxattr(from, a, attrvalue, sizeof attrvalue);
        if (v < 0)
            return errno == ENODATA ? fail(f, CANNOTWRITE, "an attribute changed while it was copied")
                                    : fail(f, CANNOTWRITE, errno);
        if (sysfsetxattr(to, a, attrvalue, v) < 0)
            return REFUSED;
    }
    ssize_t m = sysflistxattr(to, newnames, sizeof newnames);
    if (m < 0)
        return errno == ENOTSUP ? DONE : fail(f, CANNOTWRITE, errno);
    for (const char* a = newnames; a < newnames + m; a += strlen(a) + 1)
        if (!listed(attrnames, n, a) && sysfremovexattr(to, a) < 0)
            return REFUSED;
    return DONE;
}

// ===== The new file beside the old one, renamed over it =====

// Opens a temporary file in the folder: an unnamed one when asked for
// (unnamed) and the file system has them (*named false), else a new hidden
// name in tmp. Returns the descriptor, or -1 with errno set.
int opentemp(const target* t, char* tmp, size_t size, bool unnamed, bool* named)
{
    *named = false;
    int fd = -1;
    if (unnamed) {
        fd = sysopenat(t->dir, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL))
            return fd;
    }
    for (int tries = 0; tries < 100; tries++) {
        tempname(tmp, size, t->name);
        fd = sysopenat(t->dir, tmp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    *named = fd >= 0;
    return fd;
}

// Makes the temporary file the old one's twin in owner, attributes and
// mode, and puts the preamble and text in it, synced. Returns DONE, FAILED,
// or REFUSED when it cannot have the old file's owner or attributes and
// the file can be rewritten in place instead.
int filltemp(const target* t, int fd, const char* text, size_t n, mode_t newmode, bool canplace, failure* f)
{
    if (t->from >= 0) {
        if (sysfchown(fd, t->st.st_uid, t->st.st_gid) < 0) {
            if (errno != EPERM)
                return fail(f, CANNOTWRITE, errno);
            return canplace ? REFUSED : fail(f, CANNOTWRITE, "cannot give the new file the old one's owner");
        }
        int r = copyattrs(t->from, fd, f);
        if (r == REFUSED && !canplace)
            return fail(f, CANNOTWRITE, "cannot give the new file the old one's access");
        if (r != DONE)
            return r;
    }
    if (sysfchmod(fd, newmode) < 0)
        return fail(f, CANNOTWRITE, errno);
    if ((t->head >= 0 && copyrange(t->head, 0, t->keep, fd, -1) < 0) || writeall(fd, text, n, -1) < 0 ||
        sysfsync(fd) < 0)
        return fail(f, CANNOTWRITE, errno);
    return DONE;
}

// Gives the unnamed, whole temporary file a hidden name in tmp, through
// /proc. Returns 0, or -1 with errno set (ENOENT without /proc).
int nametemp(const target* t, int fd, char* tmp, size_t size)
{
    char proc[64];
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    for (int tries = 0; tries < 100; tries++) {
        tempname(tmp, size, t->name);
        if (syslinkat(AT_FDCWD, proc, t->dir, tmp, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    return -1;
}

// Removes the temporary name after a save that did not rename it. A name
// that stays is reported, also when the save would go on in place.
int droptemp(const target* t, const char* tmp, int result, failure* f)
{
    if (sysunlinkat(t->dir, tmp, 0) == 0)
        return result;
    char why[sizeof f->reason], name[1200];
    snprintf(why, sizeof why, "%.300s; the temporary file %.300s could not be removed",
             f->what != NOFAILURE ? f->reason : strerror(errno), safetext(tmp, name, sizeof name));
    f->what = NOFAILURE;
    return fail(f, CANNOTWRITE, why);
}

// Writes the preamble and text to a new temporary file and renames it over
// the file, once the last check has found the file as it was. Returns
// DONE, FAILED (old file untouched but for a failed folder sync after the
// rename), or REFUSED when the folder or the file system will not let a
// rename keep what the file has and it can be rewritten in place (canplace);
// nothing is left behind then.
int viatemp(target* t, const char* text, size_t n, mode_t newmode, bool canplace, failure* f)
{
    bool exists = t->fd >= 0 || t->anew;
    char tmp[300];
    bool named = false;
    int fd = -1, result = DONE;
    // An unnamed file first; one that cannot be given a name (no /proc)
    // makes way for a named one.
    for (bool unnamed : {true, false}) {
        fd = opentemp(t, tmp, sizeof tmp, unnamed, &named);
        if (fd < 0) {
            if (canplace && (errno == EACCES || errno == EPERM || errno == EROFS))
                return REFUSED;
            return fail(f, exists ? CANNOTWRITE : CANNOTCREATE, errno);
        }
        result = filltemp(t, fd, text, n, newmode, canplace, f);
        if (result == DONE) {
            verdict v = lastcheck(t, false);
            if (v != SAME)
                result = checkfailed(v, f);
        }
        if (result != DONE || named)
            break;
        if (nametemp(t, fd, tmp, sizeof tmp) == 0) {
            named = true;
            break;
        }
        if (errno != ENOENT || !unnamed) {
            result = fail(f, CANNOTWRITE, errno);
            break;
        }
        sysclose(fd);
    }
    if (result == DONE && sysrenameat(t->dir, tmp, t->dir, t->name) < 0)
        result = canplace && isrefusal(errno) ? REFUSED : fail(f, CANNOTWRITE, errno);
    if (result != DONE && named)
        result = droptemp(t, tmp, result, f);
    // Closed only now, so that the file has a temporary name for as short
    // a time as can be. Its content was synced before the rename, so a
    // close that fails once it stands in the old one's place loses nothing.
    sysclose(fd);
    if (result == DONE && sysfsync(t->dir) < 0)
        result = fail(f, CANNOTWRITE, errno);
    if (result == DONE)
        t->late = movedsince(t);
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

// What stands where a backup goes.
enum leftover {
    NOTHING,   // nothing
    OLDTABLE,  // the old table an interrupted save left: the user's own regular file, read as a table part
    STRANGER,  // something else (why says what), which is left alone
};

leftover leftat(int dir, const char* name, char* why, size_t size)
{
    struct stat st;
    if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) < 0)
        return NOTHING;
    if (S_ISLNK(st.st_mode)) {
        snprintf(why, size, "is a symbolic link");
        return STRANGER;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        snprintf(why, size, "%s", S_ISREG(st.st_mode) ? "belongs to another user" : "is not a regular file");
        return STRANGER;
    }
    // Its start is enough to tell a table part: the first group's lines.
    static char head[4096];
    head[0] = '*';
    ssize_t n = 0;
    int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        n = pread(fd, head + 1, sizeof head - 1, 0);
        close(fd);
    }
    base table[MAXBASE];
    FILE* f = n > 0 ? fmemopen(head, n + 1, "r") : nullptr;
    bool found = false;
    if (f) {
        readtable(f, table);
        fclose(f);
        for (int i = 0; i < MAXBASE && !found; i++)
            found = !isemptybase(&table[i]);
    }
    if (found)
        return OLDTABLE;
    snprintf(why, size, "%s", st.st_size == 0 ? "is empty" : "holds no table");
    return STRANGER;
}

// Creates the backup beside the file, or in the state folder when that
// folder takes no new file, is not a plain folder, or holds something
// else under the backup's name; never over the old table that an
// interrupted save left. Returns 0, or -1 with f filled.
int openbackup(const target* t, backup* b, failure* f)
{
    char state[PATH_MAX], why[100], name[PATH_MAX * 4], reason[sizeof f->reason];
    for (int place = 0; place < 2; place++) {
        b->dir = placefolder(t, place, state, sizeof state);
        if (place == 0 && b->dir < 0)
            continue;
        if (b->dir < 0)
            return fail(f, CANNOTWRITE, errno);
        backupname(t->name, t->st.st_dev, t->st.st_ino, place == 0, b->name, sizeof b->name);
        snprintf(b->shown, sizeof b->shown, "%s/%s", place == 0 ? t->dirname : state, b->name);
        b->fd = sysopenat(b->dir, b->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (b->fd >= 0)
            return 0;
        int err = errno;
        leftover l = err == EEXIST ? leftat(b->dir, b->name, why, sizeof why) : NOTHING;
        if (l == OLDTABLE) {
            snprintf(reason, sizeof reason, "an interrupted save left the old table in %.600s",
                     safetext(b->shown, name, sizeof name));
            err = 0;
        } else if (place == 0 && (l == STRANGER || err == EACCES || err == EPERM || err == EROFS)) {
            continue;
        } else {
            snprintf(reason, sizeof reason, "%.80s (the backup %.500s)", l == STRANGER ? why : strerror(err),
                     safetext(b->shown, name, sizeof name));
        }
        if (place == 1)
            sysclose(b->dir);
        return fail(f, CANNOTWRITE, reason);
    }
    return -1;
}

// Whether the file rewritten in place (n bytes behind its preamble) grew
// past what it held and what was written: another program appended to it
// during the rewrite. Its bytes are then those from *from to *to.
bool grownsince(const target* t, size_t n, off_t* from, off_t* to)
{
    struct stat now;
    if (sysfstat(t->fd, &now) < 0)
        return false;
    *from = t->keep + (off_t)n > t->seen.st_size ? t->keep + (off_t)n : t->seen.st_size;
    *to = now.st_size;
    return *to > *from;
}

// Rewrites the file in place behind its preamble. The old table part goes
// to a synced backup first and is put back from it when anything fails;
// the backup goes only once the new content is synced, so a crash at any
// point leaves the old table, the new one, or the backup. The last check
// comes before the first byte is written. Returns DONE or FAILED.
int inplace(target* t, const char* text, size_t n, failure* f)
{
    off_t oldlen = t->st.st_size > t->keep ? t->st.st_size - t->keep : 0;
    backup b;
    if (openbackup(t, &b, f) < 0)
        return FAILED;
    bool ownfolder = b.dir != t->dir;
    int result = DONE;
    verdict v = SAME;
    bool grown = false;
    off_t theirs = 0, end = 0;  // where another program's appended bytes stand
    char name[PATH_MAX * 4];
    if (copyrange(t->fd, t->keep, oldlen, b.fd, 0) < 0 || sysfsync(b.fd) < 0 || sysfsync(b.dir) < 0 ||
        // Reserve the space first, so that a full disk shows before any change.
        (n > (size_t)oldlen && sysfallocate(t->fd, FALLOC_FL_KEEP_SIZE, t->keep, n) < 0 && errno != EOPNOTSUPP &&
         errno != ENOSYS)) {
        result = fail(f, CANNOTWRITE, errno);
    } else if ((v = lastcheck(t, true)) != SAME) {
        result = checkfailed(v, f);
    } else if (writeall(t->fd, text, n, t->keep) < 0 || (grown = grownsince(t, n, &theirs, &end)) ||
               sysftruncate(t->fd, t->keep + n) < 0 || sysfsync(t->fd) < 0) {
        int err = errno;
        // The old table goes back, and bytes another program appended
        // follow it, moved down from behind a longer new table, so that the
        // file is the old one as that program left it, with nothing of ours.
        off_t after = t->keep + oldlen;
        if (theirs < after)
            theirs = after;  // what stands before the old table's end is the old table
        bool back = copyrange(b.fd, 0, oldlen, t->fd, t->keep) == 0 &&
                    (!grown || theirs == after || copyrange(t->fd, theirs, end - theirs, t->fd, after) == 0) &&
                    sysftruncate(t->fd, after + (grown ? end - theirs : 0)) == 0 && sysfsync(t->fd) == 0;
        char why[sizeof f->reason];
        if (grown && back) {
            result = fail(f, CONFLICT, "another program wrote to it during the save");
        } else {
            snprintf(why, sizeof why, "%s%s%.600s", grown ? "another program wrote to it during the save" : strerror(err),
                     back ? "" : "; the old content could not be put back: it is in ",
                     back ? "" : safetext(b.shown, name, sizeof name));
            result = fail(f, CANNOTWRITE, why);
        }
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
        snprintf(why, sizeof why, "%.300s%sthe backup %.300s could not be removed",
                 f->what != NOFAILURE ? f->reason : "", f->what != NOFAILURE ? "; " : "",
                 safetext(b.shown, name, sizeof name));
        f->what = NOFAILURE;
        result = fail(f, CANNOTWRITE, why);
    }
    if (sysclose(b.fd) < 0 && result == DONE)
        result = fail(f, CANNOTWRITE, errno);
    if (ownfolder)
        sysclose(b.dir);
    return result;
}

// ===== The whole save =====

// Finds the folder that holds the open file t->fd (status st) under a name:
// the folder as named when the name is the file itself, else the folder
// that the kernel names for the open file, once it is seen to hold that
// very file. False when neither does (the file is then rewritten in place).
bool findfolder(target* t, const struct stat& st)
{
    struct stat here;
    int dir = openfolder(t->dirname);
    if (dir >= 0 && sysfstatat(dir, t->name, &here, AT_SYMLINK_NOFOLLOW) == 0 && sameinode(here, st)) {
        t->dir = dir;
        return true;
    }
    if (dir >= 0)
        sysclose(dir);
    char path[PATH_MAX], d[PATH_MAX], n[NAME_MAX + 1];
    if (!fdpath(t->fd, path, sizeof path) || path[0] != '/')
        return false;
    splitpath(path, d, sizeof d, n, sizeof n);
    dir = openfolder(d);
    if (dir >= 0 && sysfstatat(dir, n, &here, AT_SYMLINK_NOFOLLOW) == 0 && sameinode(here, st)) {
        t->dir = dir;
        snprintf(t->dirname, sizeof t->dirname, "%s", d);
        snprintf(t->name, sizeof t->name, "%s", n);
        return true;
    }
    if (dir >= 0)
        sysclose(dir);
    return false;
}

// Opens the file by its name as any program opens it, the kernel following
// links with its protections (so that a link another user planted in a
// shared folder leads nowhere the kernel would not let this user write),
// and finds its folder (see findfolder). A name that does not exist is
// made in the folder as named; a link that leads nowhere gets its file
// made through the link, by the kernel, as does a file removed between the
// look at it and its open. A file read at start-up that is
// gone or is no longer a regular file is written anew at its name, with
// what the start-up stream still holds. Takes the locks of the folder and
// of the file. Returns 0, or -1 with f filled.
int opentarget(target* t, mode_t* newmode, failure* f)
{
    const char* dest = t->dest;
    t->elsewhere = strcmp(dest, configname) != 0;
    bool regularread = t->read && asread.regular;  // a regular file was read at start-up
    bool wasread = !t->elsewhere && regularread;   // and it is this one
    if (!t->name[0])
        return fail(f, CANNOTCREATE, EISDIR);
    if (t->elsewhere && makeparents(dest) < 0)
        return fail(f, CANNOTCREATE, errno);
    struct stat st;
    if (sysfstatat(AT_FDCWD, dest, &st, 0) == 0) {
        if (S_ISREG(st.st_mode)) {
            // O_CREAT, so that the kernel's protection of files in shared
            // folders applies as it would to any program writing there.
            struct stat looked = st;
            t->fd = sysopenat(AT_FDCWD, dest, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
            if (t->fd < 0 || sysfstat(t->fd, &st) < 0) {
                int err = errno;
                t->dir = openfolder(t->dirname);  // for the rescue file
                return fail(f, CANNOTWRITE, err);
            }
            // Removed between the look and the open, so that the open made
            // an empty file of ours: it is the removed file written anew,
            // and it goes again if the save fails.
            if (S_ISREG(st.st_mode) && !sameinode(looked, st) && st.st_size == 0 && st.st_uid == geteuid()) {
                t->created = true;
                t->seen = st;
                t->anew = wasread;
            }
        }
        if (!S_ISREG(st.st_mode)) {
            if (t->fd >= 0)
                sysclose(t->fd);
            t->fd = -1;
            t->dir = openfolder(t->dirname);
            if (S_ISDIR(st.st_mode))
                return fail(f, CANNOTCREATE, EISDIR);
            if (!wasread)
                return fail(f, CANNOTWRITE, "not a regular file");
            if (t->dir < 0 || sysfstatat(t->dir, t->name, &t->seen, AT_SYMLINK_NOFOLLOW) < 0)
                return fail(f, CANNOTWRITE, errno);
            t->anew = t->replaced = true;  // replaced by what is not a file: a new file takes the name
        } else {
            findfolder(t, st);
        }
    } else if (errno == ENOENT) {
        if (sysfstatat(AT_FDCWD, dest, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            // A link to a file that does not exist: the kernel makes it.
            t->fd = sysopenat(AT_FDCWD, dest, O_RDWR | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
            if (t->fd < 0 || sysfstat(t->fd, &st) < 0)
                return fail(f, CANNOTCREATE, errno);
            if (!S_ISREG(st.st_mode))
                return fail(f, CANNOTWRITE, "not a regular file");
            t->created = st.st_size == 0;
            t->seen = st;
            findfolder(t, st);
        } else if (errno != ENOENT) {
            return fail(f, CANNOTCREATE, errno);
        } else if ((t->dir = openfolder(t->dirname)) < 0) {
            return fail(f, CANNOTCREATE, errno);
        }
        t->anew = wasread;
    } else {
        return fail(f, CANNOTWRITE, errno);  // a link the kernel will not follow, a loop, ...
    }
    if (t->dir >= 0) {
        if (lock(t->dir) < 0) {
            char why[300];
            snprintf(why, sizeof why, "cannot lock its folder against another save: %s", strerror(errno));
            return fail(f, CANNOTWRITE, why);
        }
    }
    // The file's own lock too: another instance may reach it through a
    // hard link in another folder.
    if (t->fd >= 0 && lock(t->fd) < 0) {
        char why[300];
        snprintf(why, sizeof why, "cannot lock it against another save: %s", strerror(errno));
        return fail(f, CANNOTWRITE, why);
    }
    if (t->anew) {
        t->from = t->head = fileno(t->read);
    } else if (t->fd >= 0 && !t->created) {
        t->from = t->head = t->fd;
    } else if (t->elsewhere && regularread) {
        t->head = fileno(t->read);  // the person's own table starts with the shipped one's notes
    }
    if (t->from >= 0) {
        if (sysfstat(t->from, &t->st) < 0)
            return fail(f, CANNOTWRITE, errno);
        *newmode = t->st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        *newmode = 0666 & ~mask;
    }
    return 0;
}

// The save itself: the file opened and locked, the check for another
// program's change, then a rename or the rewrite in place. Returns DONE or
// FAILED with f filled.
int save(target* t, const base* table, char* text, failure* f)
{
    mode_t newmode = 0;
    if (opentarget(t, &newmode, f) < 0)
        return FAILED;
    // The name must still be the file opened: another save may have
    // replaced it while this one waited for the lock.
    struct stat now;
    if (t->fd >= 0 && t->dir >= 0 && !t->created) {
        int r = sysfstatat(t->dir, t->name, &now, AT_SYMLINK_NOFOLLOW);
        if (r < 0 && errno != ENOENT)
            return fail(f, CANNOTWRITE, errno);
        if (r < 0 || !sameinode(now, t->st))
            return checkfailed(CHANGED, f);
    }
    verdict v = firstcheck(t);
    if (v != SAME)
        return checkfailed(v, f);
    bool star = false;
    if (t->head >= 0 && findstart(t->head, &t->keep, &star) < 0)
        return fail(f, CANNOTWRITE, errno);
    size_t n = buildtext(table, star, text);
    // In place needs the file, with the preamble in it.
    bool canplace = t->fd >= 0 && (t->head == t->fd || t->head < 0);
    int result = t->dir < 0 || (t->fd >= 0 && t->st.st_nlink > 1) ? REFUSED
                                                                   : viatemp(t, text, n, newmode, canplace, f);
    if (result == REFUSED)
        result = canplace ? inplace(t, text, n, f) : fail(f, CANNOTWRITE, "its folder cannot be found");
    return result;
}

// Writes the preamble of from (its first keep bytes) and the text into a
// new file name in dir, synced; a file it could not finish is removed.
// Returns 0, or -1 with errno set.
int writerescue(int dir, const char* name, int from, off_t keep, const char* text, size_t n)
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

// How the table was kept when the save did not go through.
enum keptas {
    NOTNEEDED,  // the save went through: nothing to keep
    RESCUED,    // it is in a rescue file, behind the file's preamble
    TABLEONLY,  // it is in a rescue file, alone: the preamble did not fit
    LOST,       // no rescue file could be written
};

// Writes the first keep bytes of from (none when from is -1) and n bytes of
// the text into a new file NAME.KIND-STAMP beside the file, when that is a
// plain folder, else in the state folder. Returns 0 with its path in out,
// or -1 with errno set.
int keepapart(const target* t, const char* name, const char* kind, int from, off_t keep, const char* text, size_t n,
              char* out, size_t size)
{
    time_t now = time(nullptr);
    tm local;
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &local));
    int err = ENOENT;
    for (int place = 0; place < 2; place++) {
        char state[PATH_MAX];
        int dir = placefolder(t, place, state, sizeof state);
        const char* where = place == 0 ? t->dirname : state;
        if (dir < 0) {
            if (place == 1)
                err = errno;
            continue;
        }
        int r = -1;
        for (int k = 1; k < 100; k++) {
            char rname[300];
            snprintf(rname, sizeof rname, k == 1 ? "%.200s.%s-%s" : "%.200s.%s-%s-%d", name, kind, stamp, k);
            r = writerescue(dir, rname, from, keep, text, n);
            if (r == 0) {
                bool bare = place == 0 && !strcmp(where, ".") && !strchr(t->dest, '/');
                snprintf(out, size, "%s%s%s", bare ? "" : where, bare ? "" : "/", rname);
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

// Puts the table, behind the file's preamble as it stands (or the read
// stream's, or none), into a rescue file (see keepapart). When the preamble
// makes it too big for the disk or the size limit, the table goes alone.
// Returns RESCUED or TABLEONLY with its path in out, or LOST with errno set.
keptas rescue(const target* t, const char* name, const base* table, char* text, char* out, size_t size)
{
    int from = t->head >= 0 ? t->head : t->read ? fileno(t->read) : -1;
    off_t keep = 0;
    bool star = false;
    if (from >= 0 && findstart(from, &keep, &star) < 0) {
        from = -1;  // a pipe, say: the table goes alone
        keep = 0;
        star = false;
    }
    if (keepapart(t, name, "rescue", from, keep, text, buildtext(table, star, text), out, size) == 0)
        return RESCUED;
    if (from < 0 || (errno != EFBIG && errno != ENOSPC && errno != EDQUOT))
        return LOST;
    return keepapart(t, name, "rescue", -1, 0, text, buildtext(table, false, text), out, size) == 0 ? TABLEONLY
                                                                                                       : LOST;
}

// The note for a save that did not go through, the rescue file where (kept)
// or the reason rescueerr why there is none.
void describe(const char* dest, const failure* f, keptas kept, const char* where, int rescueerr, savenote* note)
{
    char file[PATH_MAX * 4], at[PATH_MAX * 4];
    safetext(dest, file, sizeof file);
    safetext(where, at, sizeof at);
    if (f->what == CONFLICT)
        snprintf(note->shown, sizeof note->shown, "***%.500s was changed by another program: not saved.***", file);
    else if (f->what == NOTREAD)
        snprintf(note->shown, sizeof note->shown, "***%.500s was not read at start-up: not saved.***", file);
    else
        snprintf(note->shown, sizeof note->shown, "***Could not %s file:  %.500s.***",
                 f->what == CANNOTCREATE ? "create" : "write", file);
    char tail[4200] = "";
    if (kept == RESCUED || kept == TABLEONLY) {
        snprintf(note->rescued, sizeof note->rescued, "***The table is kept in %.500s.***", at);
        snprintf(tail, sizeof tail, "; the table is kept in %.4000s%s", at,
                 kept == TABLEONLY ? " (without the notes before its first \"*\", which did not fit)" : "");
    } else if (kept == LOST) {
        snprintf(note->rescued, sizeof note->rescued, "***No rescue file either: the table is lost.***");
        snprintf(tail, sizeof tail, "; no rescue file could be written either (%s)", strerror(rescueerr));
    }
    snprintf(note->why, sizeof note->why, "%s (%s)%s", note->shown, f->reason, tail);
}

}  // namespace

sigset_t endsignals()
{
    sigset_t s;
    sigemptyset(&s);
    static const int ends[] = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT, SIGTSTP,
                               SIGPIPE, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM};
    for (int sig : ends)
        sigaddset(&s, sig);
    return s;
}

void releasesave(savenote* note)
{
    // No save ran (nothing changed, or the answer was no): nothing is held.
    if (!note->held)
        return;
    note->held = false;
    sigprocmask(SIG_SETMASK, &note->was, nullptr);
}

int savecfg(FILE* file, base* table, savenote* note)
{
    // Held back for the whole save, acted on (the terminal restored, the
    // program ended) once it is over. A write past the size limit fails
    // with EFBIG and takes the ordinary way of a failure.
    sigset_t hold = endsignals(), was;
    sigprocmask(SIG_BLOCK, &hold, &was);
    struct sigaction ignore = {}, xfsz;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &xfsz);

    failure f;
    target t;
    t.dest = saveto ? saveto : configname;
    t.read = file;
    splitpath(t.dest, t.dirname, sizeof t.dirname, t.name, sizeof t.name);
    // The table's bytes, built before anything is written.
    char text[MAXTEXT];
    int result = save(&t, table, text, &f);
    char where[PATH_MAX + 300] = "";
    int rescueerr = 0;
    keptas kept = NOTNEEDED;
    if (result != DONE) {
        kept = rescue(&t, t.name[0] ? t.name : DEFAULTCONFIG, table, text, where, sizeof where);
        rescueerr = errno;
        // An empty file this save made goes again.
        struct stat st, now;
        if (t.created && t.dir >= 0 && sysfstat(t.fd, &st) == 0 && st.st_size == 0 &&
            sysfstatat(t.dir, t.name, &now, AT_SYMLINK_NOFOLLOW) == 0 && sameinode(st, now))
            sysunlinkat(t.dir, t.name, 0);
    }
    // Another program wrote to the old file in the moment before the
    // rename: the table is saved, and that program's version is kept apart.
    char theirs[PATH_MAX + 300] = "";
    int theirserr = 0;
    if (result == DONE && t.late) {
        struct stat st;
        if (sysfstat(t.fd, &st) < 0 ||
            keepapart(&t, t.name, "theirs", t.fd, st.st_size, text, 0, theirs, sizeof theirs) < 0)
            theirserr = errno;
    }
    // What was written through these was synced before they close (or, after
    // a rename, the old file was only read), and the stream was only read
    // from: a close that fails now loses nothing, so it is no failure.
    if (t.fd >= 0)
        sysclose(t.fd);
    if (t.dir >= 0)
        sysclose(t.dir);
    if (file)
        sysfclose(file);
    asread = readstate();

    sigaction(SIGXFSZ, &xfsz, nullptr);
    if (note->hold) {
        note->was = was;
        note->held = true;
    } else {
        sigprocmask(SIG_SETMASK, &was, nullptr);
    }
    if (result == DONE) {
        note->saved = true;
        char dest[PATH_MAX * 4], at[PATH_MAX * 4];
        const char* shownname = safetext(t.dest, dest, sizeof dest);
        if (t.anew)
            snprintf(note->told, sizeof note->told, "%s had been %s since it was read; it was written anew, with the "
                     "notes and access it had",
                     shownname, t.replaced ? "replaced by what is not a regular file" : "removed");
        if (!t.late)
            return 0;
        safetext(theirs, at, sizeof at);
        snprintf(note->shown, sizeof note->shown, "***%.500s was changed by another program as it was saved.***", dest);
        if (theirserr)
            snprintf(note->rescued, sizeof note->rescued, "***Its version could not be kept (%s).***",
                     strerror(theirserr));
        else
            snprintf(note->rescued, sizeof note->rescued, "***Its version is kept in %.500s.***", at);
        snprintf(note->why, sizeof note->why, "%s (the table is saved; the other program's version %s%.4000s)",
                 note->shown, theirserr ? "could not be kept: " : "is kept in ", theirserr ? strerror(theirserr) : at);
        return 1;
    }
    describe(t.dest, &f, kept, where, rescueerr, note);
    return 1;
}

bool leftbackup(const char* name, char* out, size_t size)
{
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    target t;
    t.dest = name;
    t.fd = fd;
    splitpath(name, t.dirname, sizeof t.dirname, t.name, sizeof t.name);
    struct stat st;
    char why[100] = "", at[PATH_MAX + 300] = "";
    leftover l = NOTHING;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char bname[300], state[PATH_MAX];
        if (findfolder(&t, st)) {
            backupname(t.name, 0, 0, true, bname, sizeof bname);
            l = leftat(t.dir, bname, why, sizeof why);
            snprintf(at, sizeof at, "%s/%s", t.dirname, bname);
            close(t.dir);
        }
        int dir = l == NOTHING && statedir(state, sizeof state) ? open(state, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (dir >= 0) {
            backupname(t.name, st.st_dev, st.st_ino, false, bname, sizeof bname);
            l = leftat(dir, bname, why, sizeof why);
            snprintf(at, sizeof at, "%s/%s", state, bname);
            close(dir);
        }
    }
    close(fd);
    char file[PATH_MAX * 4], backup[PATH_MAX * 4];
    safetext(name, file, sizeof file);
    safetext(at, backup, sizeof backup);
    if (l == OLDTABLE)
        snprintf(out, size,
                 "%s: a save was interrupted; its old table (all after the first \"*\") is in %s, kept until you "
                 "remove it",
                 file, backup);
    else if (l == STRANGER)
        snprintf(out, size, "%s: %s %s, so it is no backup of an interrupted save; left alone", file, backup, why);
    return l != NOTHING;
}
