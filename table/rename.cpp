// The new file renamed over the old: the table goes to a temporary file in
// the same folder, which gets the old file's access and then takes its
// place by an exchange of the two names, once the last check has found the
// file unchanged; what comes out is looked at, so that a file another
// program put there in that moment is kept.
// Where a rename would lose what the file has, the save goes in place
// (table/inplace.cpp).
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "table/save.h"
#include "table/sysio.h"
#include "util/msg.h"
#include "util/path.h"

namespace {

// A refusal of the rename, which the rewrite in place may not meet.
bool isrefusal(int err)
{
    return err == EACCES || err == EPERM || err == EROFS || err == EXDEV || err == EBUSY || err == ENOTSUP ||
           err == EINVAL || err == EMLINK;
}

// Which temporary file to open.
enum class tempkind {
    UNNAMED,  // one without a name, named once it is whole
    NAMED,    // one under a new hidden name
};

// A name for a temporary file beside the file: hidden, and never the
// file's own name.
void tempname(char* out, size_t size, const char* name)
{
    static unsigned long n;
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    unsigned long r = (unsigned long)t.tv_nsec ^ ((unsigned long)t.tv_sec << 20) ^ (unsigned long)(uintptr_t)&n;
    r = r * 6364136223846793005UL + ++n;
    snprintf(out, size, ".%.*s.%06lx.kestrum-tmp", TEMPPART, name, (r >> 24) & 0xFFFFFF);
}

}  // namespace

bool istempname(const char* entry, const char* name)
{
    static const char tail[] = ".kestrum-tmp";
    size_t n = strlen(name), e = strlen(entry), t = sizeof tail - 1;
    if (n > TEMPPART || e != 1 + n + 1 + 6 + t || entry[0] != '.' || strncmp(entry + 1, name, n) ||
        entry[1 + n] != '.' || strcmp(entry + e - t, tail))
        return false;
    for (size_t i = n + 2; i < n + 8; i++)
        if (!strchr("0123456789abcdef", entry[i]))
            return false;
    return true;
}

namespace {

// Opens a temporary file in the folder: an UNNAMED one when asked for and
// the file system has them (*named false), else a new hidden name in tmp.
// Returns the descriptor, or -1 with errno set.
int opentemp(const target* t, char* tmp, size_t size, tempkind kind, bool* named)
{
    *named = false;
    int fd = -1;
    if (kind == tempkind::UNNAMED) {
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
// mode (see giveaccess), and puts the preamble and text in it, synced.
// Returns DONE, FAILED, or NORENAME when it cannot have the old file's
// owner or attributes and the file can be rewritten in place instead.
step filltemp(const target* t, int fd, failure* f)
{
    step r = giveaccess(t, fd, f);
    if (r != step::DONE)
        return r;
    if ((t->head >= 0 && copyrange(t->head, 0, t->keep, fd, -1) < 0) || writeall(fd, t->text, t->n, -1) < 0 ||
        sysfsync(fd) < 0)
        return fail(f, CANNOTWRITE, errno);
    return step::DONE;
}

// Gives the unnamed, whole temporary file a hidden name in tmp, through
// /proc. Returns 0, or -1 with errno set (ENOENT without /proc).
int nametemp(const target* t, int fd, char* tmp, size_t size)
{
    char proc[PROCFDLEN];
    procfd(fd, proc, sizeof proc);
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
step droptemp(const target* t, const char* tmp, step result, failure* f)
{
    if (sysunlinkat(t->dir, tmp, 0) == 0)
        return result;
    char why[REASONLEN], name[SAFELEN];
    snprintf(why, sizeof why, "%.*s; the temporary file %.*s could not be removed", HALFREASON, reasonor(f),
             HALFREASON, safetext(tmp, name, sizeof name));
    return failinstead(f, why);
}

// Puts the whole temporary file tmp in the old one's place. Where nothing
// stood at the last check, the rename replaces nothing, so that a file
// another program made meanwhile stays. Otherwise the two names are
// exchanged, so that whatever stands at the name by then is kept at tmp
// (*swapped) to be looked at; where the file system cannot exchange names,
// a plain rename. Returns 0, or -1 with errno set (EEXIST: a file was made).
int putinplace(const target* t, const char* tmp, bool* swapped)
{
    unsigned how = t->absent ? RENAME_NOREPLACE : RENAME_EXCHANGE;
    if (sysrenameat2(t->dir, tmp, t->dir, t->name, how) == 0) {
        *swapped = how == RENAME_EXCHANGE;
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return -1;
    return sysrenameat(t->dir, tmp, t->dir, t->name);
}

// After the exchange: what came out of the name, now at tmp, is the file
// checked (removed), or one that another program put there between the
// last check and the exchange, which is kept apart as theirs (t->fd then
// reads it) and then removed. Returns result, or FAILED when tmp stays.
step dropold(target* t, const char* tmp, failure* f)
{
    struct stat out;
    if (sysfstatat(t->dir, tmp, &out, AT_SYMLINK_NOFOLLOW) == 0 && !sameinode(out, t->seen) &&
        (t->fd < 0 || !sameinode(out, t->st))) {
        int theirs = S_ISREG(out.st_mode) ? sysopenat(t->dir, tmp, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0) : -1;
        if (theirs >= 0) {
            if (t->fd >= 0)
                sysclose(t->fd);
            t->fd = theirs;
            t->seen = out;
            t->st = out;
            t->strange = true;  // kept apart whatever movedsince says
        }
    }
    if (sysunlinkat(t->dir, tmp, 0) == 0)
        return step::DONE;
    char why[REASONLEN], name[SAFELEN];
    snprintf(why, sizeof why, "the old file stays under the temporary name %.*s (%s)", HALFREASON,
             safetext(tmp, name, sizeof name), strerror(errno));
    return fail(f, CANNOTWRITE, why);
}

}  // namespace

// The old file is untouched on FAILED but for a failed folder sync after
// the rename; NORENAME (only when t->canplace) leaves nothing behind.
step viatemp(target* t, failure* f)
{
    // A folder that cannot be read cannot be synced after a rename: the
    // rewrite in place needs no change to it.
    if (t->pathonly && t->canplace)
        return step::NORENAME;
    bool exists = t->fd >= 0 || t->anew;
    char tmp[TEMPLEN];
    bool named = false;
    int fd = -1;
    step result = step::DONE;
    // An unnamed file first; one that cannot be given a name (no /proc)
    // makes way for a named one.
    for (tempkind kind : {tempkind::UNNAMED, tempkind::NAMED}) {
        fd = opentemp(t, tmp, sizeof tmp, kind, &named);
        if (fd < 0) {
            if (t->canplace && (errno == EACCES || errno == EPERM || errno == EROFS))
                return step::NORENAME;
            return fail(f, exists ? CANNOTWRITE : CANNOTCREATE, errno);
        }
        result = filltemp(t, fd, f);
        if (result == step::DONE) {
            verdict v = lastcheck(t, way::RENAME);
            if (v != SAME)
                result = checkfailed(t, v, f);
        }
        if (result != step::DONE || named)
            break;
        if (nametemp(t, fd, tmp, sizeof tmp) == 0) {
            named = true;
            break;
        }
        if (errno != ENOENT || kind != tempkind::UNNAMED) {
            result = fail(f, CANNOTWRITE, errno);
            break;
        }
        sysclose(fd);
    }
    bool swapped = false;  // the old file now stands at tmp
    if (result == step::DONE && putinplace(t, tmp, &swapped) < 0) {
        if (errno == EEXIST)
            result = fail(f, CONFLICT, "another program made it during the save");
        else
            result = t->canplace && isrefusal(errno) ? step::NORENAME : fail(f, CANNOTWRITE, errno);
    }
    if (result != step::DONE && named)
        result = droptemp(t, tmp, result, f);
    if (swapped)
        result = dropold(t, tmp, f);
    // Closed only now, so that the file has a temporary name for as short
    // a time as can be. Its content was synced before the rename, so a
    // close that fails once it stands in the old one's place loses nothing.
    sysclose(fd);
    if (result == step::DONE && !t->pathonly && sysfsync(t->dir) < 0)
        result = fail(f, CANNOTWRITE, errno);
    if (result == step::DONE)
        t->late = t->strange || movedsince(t);
    return result;
}

