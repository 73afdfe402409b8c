// The system calls of the save path, each through one thin function so that
// a test can make any one of them fail (a full disk, an I/O error) and see
// what the save does then. In a normal run each is the plain call.
#pragma once

#include <cstdio>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

constexpr int MAXTRACE = 256;  // calls whose names a save keeps, for tests

// The failure plan. Calls are counted from 1 since the plan was last reset;
// call number at, and with sticky every later one too, fails with err
// instead of being made. at 0 fails nothing.
struct sysplan {
    long at = 0;
    int err = 0;
    bool sticky = false;
    bool notmpfile = false;  // behave as a file system without unnamed files
    long calls = 0;          // calls counted so far
    // Run just before call number hookat (0: every call) is made: what
    // another program does at that moment.
    void (*hook)() = nullptr;
    long hookat = 0;
    const char* trace[MAXTRACE] = {};  // the system call name of each
};
extern sysplan sysfault;

// Starts a new count with the given plan.
void sysreset(long at = 0, int err = 0, bool sticky = false);

// Each as its namesake; -1 with errno when it fails, planned or not.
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
