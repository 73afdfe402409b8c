// The rewrite in place with its backup: where a rename would lose what the
// file has, the file itself is rewritten behind its preamble, under a write
// lease where the kernel grants one, its old table part first copied to a
// synced backup from which it is put back when anything fails. leftbackup finds such a backup that an interrupted save
// left behind.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <initializer_list>
#include <unistd.h>

#include "table/save.h"
#include "table/sysio.h"
#include "util/msg.h"

namespace {

constexpr int BACKUPWHY = 80;  // the reason a backup could not be made, in a failure's reason

// Where the old table part waits while the file is rewritten: hidden
// beside the file, or, when that folder takes no new file, in the state
// folder under the file's device and inode numbers.
struct backup {
    int dir = -1;           // the backup's folder (t->dir beside the file)
    char name[TEMPLEN];     // its name in that folder
    char shown[SHOWNAT];    // its path, for the person
    int fd = -1;
};

// The backup's name: hidden BESIDE the file, or in the STATE folder under
// the file's device and inode numbers.
void backupname(const char* name, dev_t dev, ino_t ino, spot where, char* out, size_t size)
{
    if (where == spot::BESIDE)
        snprintf(out, size, ".%.*s.kestrum-backup", TEMPPART, name);
    else
        snprintf(out, size, "backup-%lx-%lx", (unsigned long)dev, (unsigned long)ino);
}

// What stands where a backup goes.
enum leftover {
    NOTHING,   // nothing
    OLDTABLE,  // the old table an interrupted save left: the user's own regular file, read as a table part
    STRANGER,  // something else (why says what), which is left alone
};

constexpr int LEFTLEN = 100;  // what leftat says of a stranger

// What stands in the folder dir under the backup's name; for a stranger,
// why says what it is.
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
// interrupted save left. A file with more than one name gets its backup in
// the state folder first, under its device and inode numbers, where a
// start through any of its names finds it. Returns DONE, or FAILED with f
// filled.
step openbackup(const target* t, backup* b, failure* f)
{
    char state[PATH_MAX], why[LEFTLEN], name[SAFEPATHLEN], reason[REASONLEN];
    bool shared = t->st.st_nlink > 1;
    const spot order[] = {shared ? spot::STATE : spot::BESIDE, shared ? spot::BESIDE : spot::STATE};
    for (int k = 0; k < 2; k++) {
        spot place = order[k];
        bool last = k == 1;
        b->dir = placefolder(t, place, state, sizeof state);
        if (b->dir < 0 && !last)
            continue;
        if (b->dir < 0)
            return fail(f, CANNOTWRITE, errno);
        backupname(t->name, t->st.st_dev, t->st.st_ino, place, b->name, sizeof b->name);
        snprintf(b->shown, sizeof b->shown, "%s/%s", place == spot::BESIDE ? t->dirname : state, b->name);
        b->fd = sysopenat(b->dir, b->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (b->fd >= 0)
            return step::DONE;
        int err = errno;
        leftover l = err == EEXIST ? leftat(b->dir, b->name, why, sizeof why) : NOTHING;
        bool other = !last && (l == STRANGER || err == EACCES || err == EPERM || err == EROFS);
        if (l == OLDTABLE) {
            snprintf(reason, sizeof reason, "an interrupted save left the old table in %.*s", REASONPATH,
                     safetext(b->shown, name, sizeof name));
            err = 0;
        } else if (!other) {
            snprintf(reason, sizeof reason, "%.*s (the backup %.*s)", BACKUPWHY, l == STRANGER ? why : strerror(err),
                     REASONPATH - 100, safetext(b->shown, name, sizeof name));
        }
        if (place == spot::STATE)
            sysclose(b->dir);
        if (!other)
            return fail(f, CANNOTWRITE, reason);
    }
    return step::FAILED;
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

// Takes a write lease on the file, so that another program's open of it
// waits (or, non-blocking, fails) until the rewrite is over, and their
// bytes come after ours instead of among them. The read stream goes first:
// a lease is granted only on the one open of the file. Where none can be
// had (another open, another user's file, a file system without them), the
// rewrite goes on as before. The kernel tells of a broken lease by a
// signal; SIGURG, which is ignored unless caught, so that it ends nothing.
bool takelease(target* t)
{
    FILE* read = t->cf->file;
    if (read && fileno(read) != t->head) {
        sysfclose(read);  // only read from: nothing to lose
        t->cf->file = nullptr;
    }
    return sysfcntl(t->fd, F_SETSIG, SIGURG) == 0 && sysfcntl(t->fd, F_SETLEASE, F_WRLCK) == 0;
}

}  // namespace

// Rewrites the file in place behind its preamble. The old table part goes
// to a synced backup first and is put back from it when anything fails;
// the backup goes only once the new content is synced, so a crash at any
// point leaves the old table, the new one, or the backup. The last check
// comes before the first byte is written.
step inplace(target* t, failure* f)
{
    const char* text = t->text;
    size_t n = t->n;
    off_t oldlen = t->st.st_size > t->keep ? t->st.st_size - t->keep : 0;
    backup b;
    if (openbackup(t, &b, f) != step::DONE)
        return step::FAILED;
    bool ownfolder = b.dir != t->dir;
    step result = step::DONE;
    verdict v = SAME;
    bool grown = false;
    off_t theirs = 0, end = 0;  // where another program's appended bytes stand
    char name[SAFEPATHLEN];
    bool leased = takelease(t);
    if (copyrange(t->fd, t->keep, oldlen, b.fd, 0) < 0 || sysfsync(b.fd) < 0 || sysfsync(b.dir) < 0 ||
        // Reserve the space first, so that a full disk shows before any change.
        (n > (size_t)oldlen && sysfallocate(t->fd, FALLOC_FL_KEEP_SIZE, t->keep, n) < 0 && errno != EOPNOTSUPP &&
         errno != ENOSYS)) {
        result = fail(f, CANNOTWRITE, errno);
    } else if ((v = lastcheck(t, way::INPLACE)) != SAME) {
        result = checkfailed(t, v, f);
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
        char why[REASONLEN];
        if (grown && back) {
            result = fail(f, CONFLICT, "another program wrote to it during the save");
        } else {
            snprintf(why, sizeof why, "%s%s%.*s", grown ? "another program wrote to it during the save" : strerror(err),
                     back ? "" : "; the old content could not be put back: it is in ", REASONPATH,
                     back ? "" : safetext(b.shown, name, sizeof name));
            result = fail(f, CANNOTWRITE, why);
        }
        if (!back) {
            if (leased)
                sysfcntl(t->fd, F_SETLEASE, F_UNLCK);
            sysclose(b.fd);
            if (ownfolder)
                sysclose(b.dir);
            return result;
        }
    }
    // Another program that opened the file meanwhile goes on now, after
    // the whole new table is synced.
    if (leased)
        sysfcntl(t->fd, F_SETLEASE, F_UNLCK);
    int dropped = sysunlinkat(b.dir, b.name, 0) == 0 && sysfsync(b.dir) == 0;
    if (!dropped) {
        char why[REASONLEN];
        snprintf(why, sizeof why, "%.*s%sthe backup %.*s could not be removed", HALFREASON,
                 f->what != NOFAILURE ? f->reason : "", f->what != NOFAILURE ? "; " : "", HALFREASON,
                 safetext(b.shown, name, sizeof name));
        result = failinstead(f, why);
    }
    if (sysclose(b.fd) < 0 && result == step::DONE)
        result = fail(f, CANNOTWRITE, errno);
    if (ownfolder)
        sysclose(b.dir);
    return result;
}

void tellbackup(const char* name, FILE* err)
{
    char dir[PATH_MAX], base[NAME_MAX + 1], bname[TEMPLEN], at[SHOWNAT], state[PATH_MAX];
    splitpath(name, dir, sizeof dir, base, sizeof base);
    if (!base[0])
        return;
    struct stat st;
    backupname(base, 0, 0, spot::BESIDE, bname, sizeof bname);
    snprintf(at, sizeof at, "%s/%s", dir, bname);
    bool found = fstatat(AT_FDCWD, at, &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!found && statedir(state, sizeof state) && stat(name, &st) == 0 && S_ISREG(st.st_mode)) {
        backupname(base, st.st_dev, st.st_ino, spot::STATE, bname, sizeof bname);
        snprintf(at, sizeof at, "%s/%s", state, bname);
        found = fstatat(AT_FDCWD, at, &st, AT_SYMLINK_NOFOLLOW) == 0;
    }
    if (found)
        errline(err, "%s: a save was interrupted, and %s may hold its old table (start kestrum on the file to see)",
                safe(name).s, safe(at).s);
}

namespace {

constexpr int STAMPLEN = 32;  // a rescue file's time stamp

// Keeps the temporary files that a save killed before its rename left in
// the folder dir beside the file name: each of this user's own, a regular
// file, becomes a rescue file named for the time it was written (it holds
// the new table that never took the file's place, or the old one that the
// exchange took out); what is not is named and left alone. Says so in out
// (from *at on). Returns how many were found.
int lefttemps(int dir, const char* dirname, const char* name, char* out, size_t size, size_t* at)
{
    int d = openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* list = d >= 0 ? fdopendir(d) : nullptr;
    if (!list) {
        if (d >= 0)
            close(d);
        return 0;
    }
    int found = 0;
    char shown[SAFEPATHLEN], kept[SAFEPATHLEN], path[SHOWNAT];
    while (dirent* e = readdir(list)) {
        if (!istempname(e->d_name, name))
            continue;
        found++;
        struct stat st;
        snprintf(path, sizeof path, "%s/%s", dirname, e->d_name);
        safetext(path, shown, sizeof shown);
        const char* sep = *at ? "; " : "";
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            *at += snprintf(out + *at, size - *at, "%s%s, a save's temporary name, is not your own file; left alone",
                            sep, shown);
        } else {
            tm local;
            char stamp[STAMPLEN], rname[TEMPLEN];
            strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&st.st_mtim.tv_sec, &local));
            snprintf(rname, sizeof rname, "%.*s.rescue-%s", TEMPPART, name, stamp);
            snprintf(path, sizeof path, "%s/%s", dirname, rname);
            safetext(path, kept, sizeof kept);
            if (renameat2(dir, e->d_name, dir, rname, RENAME_NOREPLACE) == 0)
                *at += snprintf(out + *at, size - *at,
                                "%sa save was killed before its rename, and left a table in %s; it is kept as %s",
                                sep, shown, kept);
            else
                *at += snprintf(out + *at, size - *at, "%sa save was killed before its rename, and left a table in %s",
                                sep, shown);
        }
        if (*at >= size)
            *at = size - 1;
    }
    closedir(list);
    return found;
}

}  // namespace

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
    char why[LEFTLEN] = "", at[SHOWNAT] = "";
    leftover l = NOTHING;
    char temps[WHYLEN] = "";
    size_t ntemps = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char bname[TEMPLEN], state[PATH_MAX];
        if (findfolder(&t, st)) {
            backupname(t.name, 0, 0, spot::BESIDE, bname, sizeof bname);
            l = leftat(t.dir, bname, why, sizeof why);
            snprintf(at, sizeof at, "%s/%s", t.dirname, bname);
            lefttemps(t.dir, t.dirname, t.name, temps, sizeof temps, &ntemps);
            close(t.dir);
        }
        int dir = l == NOTHING && statedir(state, sizeof state) ? open(state, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        if (dir >= 0) {
            backupname(t.name, st.st_dev, st.st_ino, spot::STATE, bname, sizeof bname);
            l = leftat(dir, bname, why, sizeof why);
            snprintf(at, sizeof at, "%s/%s", state, bname);
            close(dir);
        }
    }
    close(fd);
    char file[SAFEPATHLEN], backup[SAFEPATHLEN];
    safetext(name, file, sizeof file);
    safetext(at, backup, sizeof backup);
    if (l == OLDTABLE)
        snprintf(out, size,
                 "%s: a save was interrupted; its old table (all after the first \"*\") is in %s, kept until you "
                 "remove it",
                 file, backup);
    else if (l == STRANGER)
        snprintf(out, size, "%s: %s %s, so it is no backup of an interrupted save; left alone", file, backup, why);
    else if (size)
        snprintf(out, size, "%s: ", file);
    if (ntemps) {
        size_t used = strlen(out);
        snprintf(out + used, size - used, "%s%s", l != NOTHING ? "; " : "", temps);
    }
    return l != NOTHING || ntemps;
}
