// The save's folder and the file in it: the file opened by its name as any
// program opens it, the folder that holds it found and both locked against
// another save; and the folders a backup or a rescue file may go to, beside
// the file or in the person's state folder.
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

void splitpath(const char* path, char* dir, size_t dirsize, char* name, size_t namesize)
{
    const char* last = lastpart(path);
    if (last == path)
        snprintf(dir, dirsize, ".");
    else
        snprintf(dir, dirsize, "%.*s", last - 1 == path ? 1 : (int)(last - 1 - path), path);
    snprintf(name, namesize, "%s", last);
}

void procfd(int fd, char* out, size_t size) { snprintf(out, size, "/proc/self/fd/%d", fd); }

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
    return where == spot::BESIDE ? (plainfolder(t->dir) ? t->dir : -1) : openstatedir(state, size);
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

// Opens the file by its name as any program opens it, the kernel following
// links with its protections (so that a link another user planted in a
// shared folder leads nowhere the kernel would not let this user write),
// and finds its folder (see findfolder). A name that does not exist is
// made in the folder as named; a link that leads nowhere gets its file
// made through the link, by the kernel, as does a file removed between the
// look at it and its open. A file read at start-up that is
// gone or is no longer a regular file is written anew at its name, with
// what the start-up stream still holds. Takes the locks of the folder and
// of the file, and the access the new content gets (see takeaccess).
// Returns DONE, or FAILED with f filled.
step opentarget(target* t, failure* f)
{
    const char* dest = t->dest;
    FILE* read = t->cf->file;
    t->elsewhere = strcmp(dest, t->cf->name) != 0;
    bool regularread = read && t->cf->read.regular;  // a regular file was read at start-up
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
    } else if (t->fd >= 0 && !t->created) {
        t->from = t->head = t->fd;
    } else if (t->elsewhere && regularread) {
        t->head = fileno(read);  // the person's own table starts with the shipped one's notes
    }
    return takeaccess(t, f);
}

