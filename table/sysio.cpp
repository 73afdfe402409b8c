// The save path's system calls as the program makes them: each the plain
// call (see sysio.h; the tests link their own version instead).
#include "table/sysio.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>

int sysopenat(int dirfd, const char* path, int flags, mode_t mode) { return openat(dirfd, path, flags, mode); }
ssize_t syspread(int fd, void* buf, size_t n, off_t at) { return pread(fd, buf, n, at); }
ssize_t syspwrite(int fd, const void* buf, size_t n, off_t at) { return pwrite(fd, buf, n, at); }
ssize_t syswrite(int fd, const void* buf, size_t n) { return write(fd, buf, n); }
int sysfstat(int fd, struct stat* st) { return fstat(fd, st); }
int sysfstatat(int dirfd, const char* path, struct stat* st, int flags) { return fstatat(dirfd, path, st, flags); }
ssize_t sysreadlink(const char* path, char* buf, size_t n) { return readlink(path, buf, n); }
int sysfchmod(int fd, mode_t mode) { return fchmod(fd, mode); }
int sysfchown(int fd, uid_t uid, gid_t gid) { return fchown(fd, uid, gid); }
int sysfsync(int fd) { return fsync(fd); }
int sysftruncate(int fd, off_t length) { return ftruncate(fd, length); }
int sysfallocate(int fd, int mode, off_t at, off_t n) { return fallocate(fd, mode, at, n); }
int syslinkat(int fromdir, const char* from, int todir, const char* to, int flags)
{
    return linkat(fromdir, from, todir, to, flags);
}
int sysrenameat(int fromdir, const char* from, int todir, const char* to) { return renameat(fromdir, from, todir, to); }
int sysrenameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags)
{
    return renameat2(fromdir, from, todir, to, flags);
}
int sysfcntl(int fd, int cmd, long arg) { return fcntl(fd, cmd, arg); }
int sysunlinkat(int dirfd, const char* path, int flags) { return unlinkat(dirfd, path, flags); }
int sysflock(int fd, int op) { return flock(fd, op); }
int sysmkdirat(int dirfd, const char* path, mode_t mode) { return mkdirat(dirfd, path, mode); }
ssize_t sysflistxattr(int fd, char* list, size_t n) { return flistxattr(fd, list, n); }
ssize_t sysfgetxattr(int fd, const char* name, void* value, size_t n) { return fgetxattr(fd, name, value, n); }
int sysfsetxattr(int fd, const char* name, const void* value, size_t n) { return fsetxattr(fd, name, value, n, 0); }
int sysfremovexattr(int fd, const char* name) { return fremovexattr(fd, name); }
int sysfstatfs(int fd, struct statfs* st) { return fstatfs(fd, st); }
int sysclose(int fd) { return close(fd); }
int sysfclose(FILE* file) { return fclose(file); }
