// The system calls of the save path, each through one thin function: the
// program links the plain calls (table/sysio.cpp), the tests a version that
// can make any one of them fail (a full disk, an I/O error) to see what the
// save does then (tests/sysfault.cpp).
#pragma once

#include <cstdio>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

// Each as its namesake; -1 with errno when it fails.
int sysopenat(int dirfd, const char* path, int flags, mode_t mode);
ssize_t syspread(int fd, void* buf, size_t n, off_t at);
ssize_t syspwrite(int fd, const void* buf, size_t n, off_t at);
ssize_t syswrite(int fd, const void* buf, size_t n);
int sysfstat(int fd, struct stat* st);
int sysfstatat(int dirfd, const char* path, struct stat* st, int flags);
ssize_t sysreadlink(const char* path, char* buf, size_t n);
int sysfchmod(int fd, mode_t mode);
int sysfchown(int fd, uid_t uid, gid_t gid);
int sysfsync(int fd);
int sysftruncate(int fd, off_t length);
int sysfallocate(int fd, int mode, off_t at, off_t n);
int syslinkat(int fromdir, const char* from, int todir, const char* to, int flags);
int sysrenameat(int fromdir, const char* from, int todir, const char* to);
int sysrenameat2(int fromdir, const char* from, int todir, const char* to, unsigned flags);
int sysfcntl(int fd, int cmd, long arg);
int sysunlinkat(int dirfd, const char* path, int flags);
int sysflock(int fd, int op);
int sysmkdirat(int dirfd, const char* path, mode_t mode);
ssize_t sysflistxattr(int fd, char* list, size_t n);
ssize_t sysfgetxattr(int fd, const char* name, void* value, size_t n);
int sysfsetxattr(int fd, const char* name, const void* value, size_t n);
int sysfremovexattr(int fd, const char* name);
int sysfstatfs(int fd, struct statfs* st);
int sysclose(int fd);
int sysfclose(FILE* file);
