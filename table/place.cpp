// Where the table lives: the file a run reads (the one named, else the
// first found), chosen once for the run, and where a save goes when the
// file read is the installation's own, which is never written; and the
// folders made for a table. Paths are kept in static buffers; nothing here
// reads a table.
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
