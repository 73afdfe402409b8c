// Where the table lives: the file a run reads (the one named, else the
// first found), chosen once for the run, and where a save goes when the
// file read is the installation's own, which is never written; and the
// folders made for a table; the folder of the file a save writes, found
// and opened once at start-up. Paths are kept in static buffers; nothing
// here reads a table.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "table/sysio.h"
#include "table/table.h"
#include "util/path.h"

#ifndef KESTRUM_SHIPPED_REL
#define KESTRUM_SHIPPED_REL "../share/kestrum/convert.cfg"
#endif
#ifndef KESTRUM_SHIPPED_FULL
#define KESTRUM_SHIPPED_FULL "/usr/local/share/kestrum/convert.cfg"
#endif

namespace {

bool exists(const char* path)
{
    struct stat st;
    return path && stat(path, &st) == 0;
}

// Whether path is the file shipped (device and inode, links followed):
// the same file under another name, not a copy with the same bytes.
bool isshipped(const char* path, const char* shipped)
{
    struct stat a, b;
    return shipped && stat(path, &a) == 0 && stat(shipped, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Cuts path in place to the folder that holds its last part. False when
// it has no slash.
bool dropname(char* path)
{
    char* last = lastpart(path);
    if (last == path)
        return false;
    last[-1] = 0;
    return true;
}

// The installed table beside the running program: its folder with each
// leading "../" of the relative path taken off it, then the rest, so that
// messages show a plain path. False when the program cannot be found.
bool besideprogram(char* out, size_t size)
{
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = 0;
    if (!dropname(exe))
        return false;
    const char* rel = KESTRUM_SHIPPED_REL;
    for (; strncmp(rel, "../", 3) == 0; rel += 3)
        if (!dropname(exe))
            return false;
    return snprintf(out, size, "%s/%s", exe, rel) < (int)size;
}

}  // namespace

bool xdgpath(const char* var, const char* fallback, const char* rest, char* out, size_t size)
{
    const char* xdg = getenv(var);
    const char* home = getenv("HOME");
    int n;
    if (xdg && xdg[0] == '/')
        n = snprintf(out, size, "%s/%s", xdg, rest);
    else if (home && home[0] == '/')
        n = snprintf(out, size, "%s/%s/%s", home, fallback, rest);
    else
        return false;
    return n >= 0 && (size_t)n < size;
}

const char* ownconfig()
{
    static char path[PATH_MAX];
    return xdgpath("XDG_CONFIG_HOME", ".config", "kestrum/convert.cfg", path, sizeof path) ? path : nullptr;
}

const char* shippedconfig()
{
    static char path[PATH_MAX];
    if (besideprogram(path, sizeof path) && exists(path))
        return path;
    return exists(KESTRUM_SHIPPED_FULL) ? KESTRUM_SHIPPED_FULL : nullptr;
}

const char* findconfig(const char* arg)
{
    if (arg)
        return arg;
    const char* shipped = shippedconfig();
    // A ./convert.cfg that is the shipped table itself (the checkout's own,
    // which the build ships) does not hide the person's own table, where
    // every save of it goes; a copy of it is the person's and wins.
    bool here = exists(DEFAULTCONFIG);
    if (here && !isshipped(DEFAULTCONFIG, shipped))
        return DEFAULTCONFIG;
    const char* own = ownconfig();
    if (exists(own))
        return own;
    return here || !shipped ? DEFAULTCONFIG : shipped;
}

const char* savedest(const char* read)
{
    return isshipped(read, shippedconfig()) ? ownconfig() : read;
}

const char* chosenconfig(int argc, char** argv) { return findconfig(argc < 2 ? nullptr : argv[1]); }

void chooseconfig(int argc, char** argv, cfgstate* cf)
{
    cf->name = chosenconfig(argc, argv);
    const char* dest = savedest(cf->name);
    cf->saveto = dest == cf->name ? nullptr : dest;
    cf->homeless = !dest;
    // The shipped table's folder is never written: it is not held.
    if (!cf->saveto && !cf->homeless)
        openfolderof(cf->name, &cf->at);
}

void splitpath(const char* path, char* dir, size_t dirsize, char* name, size_t namesize)
{
    const char* last = lastpart(path);
    if (last == path)
        snprintf(dir, dirsize, ".");
    else
        snprintf(dir, dirsize, "%.*s", last - 1 == path ? 1 : (int)(last - 1 - path), path);
    snprintf(name, namesize, "%s", last);
}

namespace {

constexpr int MAXHOPS = 40;  // links followed in a row, as the kernel follows them

// Whether the kernel, with fs.protected_symlinks on, refuses to follow the
// link with status link in the folder with status dir: a link in a sticky
// folder that anyone may write, owned by neither this user nor the folder's
// owner.
bool guardedlink(const struct stat& link, const struct stat& dir)
{
    if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH) || link.st_uid == geteuid() || link.st_uid == dir.st_uid)
        return false;
    char on = '1';  // on, unless the kernel says it is off
    int fd = sysopenat(AT_FDCWD, "/proc/sys/fs/protected_symlinks", O_RDONLY | O_CLOEXEC, 0);
    if (fd >= 0) {
        if (syspread(fd, &on, 1, 0) != 1)
            on = '1';
        sysclose(fd);
    }
    return on != '0';
}

// Follows the links from path, as the kernel would to make the file, to
// the first name that is no link, into out. Returns 0, or -1 with errno
// set: ELOOP for too many links, EACCES for one the kernel would refuse.
int linkend(const char* path, char* out, size_t size)
{
    char cur[PATH_MAX], to[PATH_MAX], dir[PATH_MAX], name[NAME_MAX + 1];
    snprintf(cur, sizeof cur, "%s", path);
    for (int hops = 0; hops <= MAXHOPS; hops++) {
        struct stat l, d;
        int r = sysfstatat(AT_FDCWD, cur, &l, AT_SYMLINK_NOFOLLOW);
        if (r < 0 && errno != ENOENT)
            return -1;
        if (r < 0 || !S_ISLNK(l.st_mode)) {
            snprintf(out, size, "%s", cur);
            return 0;
        }
        splitpath(cur, dir, sizeof dir, name, sizeof name);
        if (sysfstatat(AT_FDCWD, dir, &d, 0) == 0 && guardedlink(l, d)) {
            errno = EACCES;
            return -1;
        }
        ssize_t n = sysreadlink(cur, to, sizeof to - 1);
        if (n < 0)
            return -1;
        to[n] = 0;
        int w = to[0] == '/' ? snprintf(cur, sizeof cur, "%s", to) : snprintf(cur, sizeof cur, "%s/%s", dir, to);
        if (w < 0 || (size_t)w >= sizeof cur) {
            errno = ENAMETOOLONG;
            return -1;
        }
    }
    errno = ELOOP;
    return -1;
}

// Where the link path leads, into out: the kernel's name for the file it
// opens (the kernel following the links with its protections), or, for a
// link to nothing, where the file would be made. Returns 0, or -1 with
// errno set.
int linktarget(const char* path, char* out, size_t size)
{
    int fd = sysopenat(AT_FDCWD, path, O_PATH | O_CLOEXEC, 0);
    if (fd < 0)
        return errno == ENOENT ? linkend(path, out, size) : -1;
    char proc[PROCFDLEN];
    procfd(fd, proc, sizeof proc);
    ssize_t n = sysreadlink(proc, out, size - 1);
    sysclose(fd);
    if (n > 0 && out[0] == '/') {
        out[n] = 0;
        return 0;
    }
    return linkend(path, out, size);  // no /proc: follow them by hand
}

}  // namespace

void openfolderof(const char* path, savefolder* at)
{
    *at = savefolder();
    char real[PATH_MAX];
    struct stat l;
    if (sysfstatat(AT_FDCWD, path, &l, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(l.st_mode)) {
        if (linktarget(path, real, sizeof real) < 0) {
            at->err = errno;
            return;
        }
        path = real;
    }
    splitpath(path, at->path, sizeof at->path, at->name, sizeof at->name);
    if (!at->name[0]) {
        at->err = EISDIR;
        return;
    }
    at->dir = sysopenat(AT_FDCWD, at->path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    // A folder that may be searched but not read still takes names.
    if (at->dir < 0 && errno == EACCES) {
        at->dir = sysopenat(AT_FDCWD, at->path, O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
        at->pathonly = at->dir >= 0;
    }
    if (at->dir < 0)
        at->err = errno;
}

// Copies path into out, to be cut up in place; false, with errno
// ENAMETOOLONG, when it does not fit.
static bool pathcopy(const char* path, char (&out)[PATH_MAX])
{
    if (snprintf(out, sizeof out, "%s", path) < (int)sizeof out)
        return true;
    errno = ENAMETOOLONG;
    return false;
}

int makedir(const char* dir)
{
    char d[PATH_MAX];
    if (!pathcopy(dir, d))
        return -1;
    // Each missing folder from the top down; one that exists is left as it is.
    for (char* p = d + 1;; p++) {
        if (*p != '/' && *p != 0)
            continue;
        char c = *p;
        *p = 0;
        if (sysmkdirat(AT_FDCWD, d, 0700) < 0 && errno != EEXIST)
            return -1;
        *p = c;
        if (!c)
            return 0;
    }
}

int makeparents(const char* path)
{
    char dir[PATH_MAX];
    if (!pathcopy(path, dir))
        return -1;
    char* last = lastpart(dir);
    if (last == dir || last - 1 == dir)
        return 0;
    last[-1] = 0;
    return makedir(dir);
}
