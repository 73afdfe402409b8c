// The save path's system calls behind the failure plan of sysfault.h, in
// place of the plain ones of table/sysio.cpp.
#include "tests/sysfault.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

sysplan sysfault;

void sysreset(long at, int err, bool sticky)
{
    bool notmp = sysfault.notmpfile, noexchange = sysfault.noexchange;
    sysfault = sysplan();
    sysfault.noexchange = noexchange;
    sysfault.at = at;
    sysfault.err = err;
    sysfault.sticky = sticky;
    sysfault.notmpfile = notmp;
}

// Counts one call under the name the kernel knows it by; true when the plan
// says it fails (errno is then set).
static bool fails(const char* name)
{
    long n = ++sysfault.calls;
    if (n <= MAXTRACE)
        sysfault.trace[n - 1] = name;
    if (sysfault.hook && (sysfault.hookat == 0 || n == sysfault.hookat))
        sysfault.hook();
    if (sysfault.at > 0 && (n == sysfault.at || (sysfault.sticky && n > sysfault.at))) {
        errno = sysfault.err;
        return true;
    }
    return false;
}

int sysopenat(int dirfd, const char* path, int flags, mode_t mode)
{
    if (fails("openat"))
        return -1;
    if (sysfault.failpath && !strcmp(path, sysfault.failpath)) {
        errno = sysfault.failerr;
        return -1;
    }
    if (sysfault.notmpfile && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return openat(dirfd, path, flags, mode);
}

ssize_t syspread(int fd, void* buf, size_t n, off_t at) { return fails("pread64") ? -1 : pread(fd, buf, n, at); }
ssize_t syspwrite(int fd, const void* buf, size_t n, off_t at)
{
    return fails("pwrite64") ? -1 : pwrite(fd, buf, n, at);
}
ssize_t syswrite(int fd, const void* buf, size_t n) { return fails("write") ? -1 : write(fd, buf, n); }
int sysfstat(int fd, struct stat* st) { return fails("newfstatat") ? -1 : fstat(fd, st); }
int sysfstatat(int dirfd, const char* path, struct stat* st, int flags)
{
    return fails("newfstatat") ? -1 : fstatat(dirfd, path, st, flags);
}
ssize_t sysreadlink(const char* path, char* buf, size_t n) { return fails("readlink") ? -1 : readlink(path, buf, n); }
int sysfchmod(int fd, mode_t mode) { return fails("fchmod") ? -1 : fchmod(fd, mode); }
int sysfchown(int fd, uid_t uid, gid_t gid) { return fails("fchown") ? -1 : fchown(fd, uid, gid); }
int sysfsync(int fd) { return fails("fsync") ? -1 : fsync(fd); }
int sysftruncate(int fd, off_t length) { return fails("ftruncate") ? -1 : ftruncate(fd, length); }
int sysfallocate(int fd, int mode, off_t at, off_t n) { return fails("fallocate") ? -1 : fallocate(fd, mode, at, n); }
int syslinkat(int fromdir, const char* from, int todir, const char* to, int flags)
{
    return fails("linkat") ? -1 : linkat(fromdir, from, todir, to, flags);
}
int sysrenameat(int fromdir, const char* from, int todir, const char* to)
{
    return fails("renameat") ? -1 : renameat(fromdir, from, todir, to);
}
int sysrenameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags)
{
    if (fails("renameat2"))
        return -1;
    if (sysfault.noexchange && (flags & RENAME_EXCHANGE)) {
        errno = EINVAL;
        return -1;
    }
    return renameat2(fromdir, from, todir, to, flags);
}
int sysfcntl(int fd, int cmd, long arg) { return fails("fcntl") ? -1 : fcntl(fd, cmd, arg); }
int sysunlinkat(int dirfd, const char* path, int flags) { return fails("unlinkat") ? -1 : unlinkat(dirfd, path, flags); }
int sysflock(int fd, int op) { return fails("flock") ? -1 : flock(fd, op); }
int sysmkdirat(int dirfd, const char* path, mode_t mode)
{
    return fails("mkdirat") ? -1 : mkdirat(dirfd, path, mode);
}
ssize_t sysflistxattr(int fd, char* list, size_t n) { return fails("flistxattr") ? -1 : flistxattr(fd, list, n); }
ssize_t sysfgetxattr(int fd, const char* name, void* value, size_t n)
{
    return fails("fgetxattr") ? -1 : fgetxattr(fd, name, value, n);
}
int sysfsetxattr(int fd, const char* name, const void* value, size_t n)
{
    return fails("fsetxattr") ? -1 : fsetxattr(fd, name, value, n, 0);
}

int sysfremovexattr(int fd, const char* name) { return fails("fremovexattr") ? -1 : fremovexattr(fd, name); }
int sysfstatfs(int fd, struct statfs* st) { return fails("fstatfs") ? -1 : fstatfs(fd, st); }

// A failed close still frees the descriptor on Linux, so a planned failure
// closes it anyway and only the result says it failed.
static int closed(bool planned, int result)
{
    if (!planned)
        return result;
    errno = sysfault.err;
    return -1;
}

int sysclose(int fd)
{
    bool planned = fails("close");
    return closed(planned, close(fd));
}

int sysfclose(FILE* file)
{
    bool planned = fails("close");
    return closed(planned, fclose(file));
}
