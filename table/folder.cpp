// The save's folder and the file in it: the folder opened at start-up (or,
// for the person's own table, when the save makes it), seen not to have
// been swapped, the file opened by its name there without following it,
// and both locked against another save; and the folders a backup or a
// rescue file may go to, beside the file or in the person's state folder.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <sys/file.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "table/save.h"
#include "table/sysio.h"
#include "util/path.h"

namespace {

// The name the kernel gives the open file fd (from /proc), into out.
// False when it gives none.
bool fdpath(int fd, char* out, size_t size)
{
    char proc[PROCFDLEN];
    procfd(fd, proc, sizeof proc);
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

}  // namespace

bool statedir(char* out, size_t size) { return xdgpath("XDG_STATE_HOME", ".local/state", "kestrum", out, size); }

int placefolder(const target* t, spot where, char* state, size_t size)
{
    // A folder that cannot be read cannot be synced: what goes beside the
    // file would not be sure to last.
    // Nor can a folder that is no longer at its path: the file's path would
    // not lead to what is put there.
    if (where == spot::BESIDE)
        return !t->pathonly && !t->moved && plainfolder(t->dir) ? t->dir : -1;
    return openstatedir(state, size);
}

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

namespace {

// Where the save goes: the folder opened at start-up, or, for a file whose
// folder was not opened then (the person's own table, made by the save),
// that folder opened now, made first when it is missing. Fills t->dir,
// t->dirname and t->name. Returns DONE, or FAILED with f filled.
step reachfolder(target* t, failure* f)
{
    const cfgstate* cf = t->cf;
    savefolder now;
    const savefolder* at = &cf->at;
    bool opened = at->dir >= 0 || at->err != 0;  // at start-up
    if (!opened) {
        if (t->elsewhere && makeparents(t->dest) < 0)
            return fail(f, CANNOTCREATE, errno);
        openfolderof(t->dest, &now);
        at = &now;
    }
    if (at->dir < 0) {
        if (at->err == EISDIR)
            t->name[0] = 0;
        return fail(f, at->err == ENOENT || at->err == EISDIR ? CANNOTCREATE : CANNOTWRITE, at->err);
    }
    t->dir = at->dir;
    t->pathonly = at->pathonly;
    snprintf(t->dirname, sizeof t->dirname, "%s", at->path);
    snprintf(t->name, sizeof t->name, "%s", at->name);
    if (!opened)
        return step::DONE;
    // The path looked up afresh only tells whether the folder was renamed
    // away or replaced (by a link, say) since start-up; nothing is written
    // through it.
    struct stat held, there;
    if (sysfstat(t->dir, &held) < 0)
        return fail(f, CANNOTWRITE, errno);
    int r = sysfstatat(AT_FDCWD, t->dirname, &there, 0);
    if (r < 0 && errno != ENOENT && errno != ENOTDIR)
        return fail(f, CANNOTWRITE, errno);
    if (r < 0 || !sameinode(held, there)) {
        t->moved = true;
        return fail(f, CONFLICT, "its folder was moved or replaced since it was read");
    }
    return step::DONE;
}

// What stands at the name instead of a regular file, for a message.
const char* whatstands(const struct stat& st)
{
    return S_ISLNK(st.st_mode) ? "a symbolic link" : "what is not a regular file";
}

}  // namespace

// Opens the file by its name in its folder (see reachfolder), the name
// never followed: it must be a regular file, the one read or one that
// another program put there (which the check then compares), or nothing.
// A link or anything else at the name is refused, and a file read at
// start-up that is gone is written anew in that folder by a rename that
// replaces nothing. Takes the locks of the folder and of the file, and the
// access the new content gets (see takeaccess). Returns DONE, or FAILED
// with f filled.
step opentarget(target* t, failure* f)
{
    FILE* read = t->cf->file;
    t->elsewhere = strcmp(t->dest, t->cf->name) != 0;
    bool regularread = read && t->cf->read.regular;  // a regular file was read at start-up
    bool wasread = !t->elsewhere && regularread;   // and it is this one
    if (!t->name[0])
        return fail(f, CANNOTCREATE, EISDIR);
    if (reachfolder(t, f) != step::DONE)
        return step::FAILED;
    struct stat st;
    int r = sysfstatat(t->dir, t->name, &st, AT_SYMLINK_NOFOLLOW);
    if (r == 0 && S_ISREG(st.st_mode)) {
        // O_CREAT, so that the kernel's protection of files in shared
        // folders applies as it would to any program writing there.
        struct stat looked = st;
        t->fd = sysopenat(t->dir, t->name, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
        if (t->fd < 0 && errno != ELOOP)
            return fail(f, CANNOTWRITE, errno);
        if (t->fd < 0) {  // replaced by a link since the look: look again
            r = sysfstatat(t->dir, t->name, &st, AT_SYMLINK_NOFOLLOW);
        } else if (sysfstat(t->fd, &st) < 0) {
            return fail(f, CANNOTWRITE, errno);
        } else if (!sameinode(looked, st) && st.st_size == 0 && st.st_uid == geteuid()) {
            // Removed between the look and the open, which made an empty
            // file of ours: it goes, and the file read is written anew.
            sysunlinkat(t->dir, t->name, 0);
            sysclose(t->fd);
            t->fd = -1;
            r = -1;
            errno = ENOENT;
        }
    }
    if (r < 0 && errno != ENOENT)
        return fail(f, CANNOTWRITE, errno);
    if (r == 0 && S_ISDIR(st.st_mode))
        return fail(f, CANNOTCREATE, EISDIR);
    if (r == 0 && !S_ISREG(st.st_mode)) {
        char why[REASONLEN];
        if (!wasread)
            snprintf(why, sizeof why, "%s stands at its name", whatstands(st));
        else
            snprintf(why, sizeof why, "it was replaced by %s since it was read", whatstands(st));
        return fail(f, wasread ? CONFLICT : CANNOTWRITE, why);
    }
    t->anew = r < 0 && wasread;
    if (t->dir >= 0 && !t->pathonly) {
        if (lock(t->dir) < 0) {
            char why[REASONLEN];
            snprintf(why, sizeof why, "cannot lock its folder against another save: %s", strerror(errno));
            return fail(f, CANNOTWRITE, why);
        }
    }
    // The file's own lock too: another instance may reach it through a
    // hard link in another folder.
    if (t->fd >= 0 && lock(t->fd) < 0) {
        char why[REASONLEN];
        snprintf(why, sizeof why, "cannot lock it against another save: %s", strerror(errno));
        return fail(f, CANNOTWRITE, why);
    }
    if (t->anew) {
        t->from = t->head = fileno(read);
    } else if (t->fd >= 0) {
        t->from = t->head = t->fd;
    } else if (t->elsewhere && regularread) {
        t->head = fileno(read);  // the person's own table starts with the shipped one's notes
    }
    return takeaccess(t, f);
}
