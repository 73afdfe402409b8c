// The rescue file: whenever the table cannot go into its file, it goes to a
// new file of its own, beside the file or in the person's state folder (or,
// when both are full, in a temporary folder), so that the person's work is
// not lost. The same way keeps another program's
// version of the file apart when it wrote to it as it was replaced, and the
// table of a run that ended without a save; the next start says when such
// a file is newer than the table.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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

// Writes a (its preamble from a->from, then its text) into a new file name
// in dir, synced, and syncs dir; a file it could not finish, or whose name
// may not last, is removed, so that the next place keeps the only copy.
// Returns 0, or -1 with errno set.
int writerescue(int dir, const char* name, const apart* a)
{
    int fd = sysopenat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int r = a->from >= 0 ? copyrange(a->from, a->at, a->keep, fd, -1) : 0;
    if (r == 0)
        r = writeall(fd, a->text, a->n, -1);
    if (r == 0)
        r = sysfsync(fd);
    int e = errno;
    if (sysclose(fd) < 0 && r == 0) {
        r = -1;
        e = errno;
    }
    if (r == 0 && sysfsync(dir) < 0) {
        r = -1;
        e = errno;
    }
    if (r == 0)
        return 0;
    sysunlinkat(dir, name, 0);
    errno = e;
    return -1;
}

}  // namespace

namespace {

// Opens the folder of a temporary place: $TMPDIR when it is an absolute
// path, or /tmp, with its path in out. -1 with errno set.
int opentemp(spot where, char* out, size_t size)
{
    const char* tmp = getenv("TMPDIR");
    if (where == spot::TMPDIR && !(tmp && tmp[0] == '/')) {
        errno = ENOENT;
        return -1;
    }
    snprintf(out, size, "%s", where == spot::TMPDIR ? tmp : "/tmp");
    return sysopenat(AT_FDCWD, out, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
}

}  // namespace

int keepapart(const target* t, apart* a)
{
    time_t now = time(nullptr);
    tm local;
    char stamp[32];
    strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", localtime_r(&now, &local));
    int err = ENOENT;
    // The file's own folder and the state folder first (in the order the
    // caller asks), then the temporary folders, where a full disk at home
    // does not reach; the first that takes the whole file keeps it.
    spot order[] = {spot::BESIDE, spot::STATE, spot::TMPDIR, spot::TMP};
    if (a->statefirst) {
        order[0] = spot::STATE;
        order[1] = spot::BESIDE;
    }
    for (spot place : order) {
        char folder[PATH_MAX];
        bool temp = place == spot::TMPDIR || place == spot::TMP;
        int dir = temp ? opentemp(place, folder, sizeof folder) : placefolder(t, place, folder, sizeof folder);
        const char* where = place == spot::BESIDE ? t->dirname : folder;
        if (dir < 0) {
            if (place != spot::BESIDE && err == ENOENT)
                err = errno;
            continue;
        }
        int r = -1;
        for (int k = 1; k < 100; k++) {
            char rname[TEMPLEN];
            snprintf(rname, sizeof rname, k == 1 ? "%.*s.%s-%s" : "%.*s.%s-%s-%d", TEMPPART, a->name, a->kind, stamp,
                     k);
            r = writerescue(dir, rname, a);
            if (r == 0) {
                bool bare = place == spot::BESIDE && !strcmp(where, ".") && !strchr(t->dest, '/');
                snprintf(a->path, sizeof a->path, "%s%s%s", bare ? "" : where, bare ? "" : "/", rname);
                break;
            }
            if (errno != EEXIST)
                break;
        }
        // The first place's reason is the one to give when none takes it.
        if (r < 0 && err == ENOENT)
            err = errno;
        if (place != spot::BESIDE)
            sysclose(dir);
        if (r == 0)
            return 0;
    }
    errno = err;
    return -1;
}

// When the preamble makes it too big for the disk or the size limit, the
// table goes alone. r gets RESCUED or TABLEONLY with the path, or LOST with
// the reason.
void rescue(const target* t, const base* table, char* text, rescued* r)
{
    FILE* read = t->cf->file;
    apart a;
    a.name = t->name[0] ? t->name : DEFAULTCONFIG;
    a.kind = "rescue";
    a.text = text;
    a.statefirst = t->unsaved;
    a.from = t->head >= 0 ? t->head : read ? fileno(read) : -1;
    bool star = false;
    if (a.from >= 0 && findstart(a.from, &a.keep, &star) < 0) {
        a.from = -1;  // a pipe, say: the table goes alone
        a.keep = 0;
        star = false;
    }
    a.n = buildtext(table, star, text);
    r->how = keepapart(t, &a) == 0 ? RESCUED : LOST;
    if (r->how == LOST && a.from >= 0 && (errno == EFBIG || errno == ENOSPC || errno == EDQUOT)) {
        a.from = -1;
        a.keep = 0;
        a.n = buildtext(table, false, text);
        r->how = keepapart(t, &a) == 0 ? TABLEONLY : LOST;
    }
    r->err = r->how == LOST ? errno : 0;
    snprintf(r->where, sizeof r->where, "%s", a.path);
}

bool keepunsaved(cfgstate* cf, const base* table, savenote* note)
{
    // Another ending signal waits until the table is kept (with
    // note->hold, until that is said), as in a save.
    struct sigaction xfsz;
    holdends(&note->signals, &xfsz);
    target t;
    t.cf = cf;
    t.dest = savepath(cf);
    t.unsaved = true;
    splitpath(t.dest, t.dirname, sizeof t.dirname, t.name, sizeof t.name);
    // Beside the file, as a save's rescue goes: in the folder held since
    // start-up, as every write there is; the person's own table's folder
    // (a save of the shipped table) by its name under their home. Never
    // beside the shipped table, which is not the person's.
    if (cf->at.dir >= 0) {
        t.dir = fcntl(cf->at.dir, F_DUPFD_CLOEXEC, 0);
        t.pathonly = cf->at.pathonly;  // such a folder cannot be synced: nothing goes beside
    }
    else if (!cf->homeless)
        t.dir = sysopenat(AT_FDCWD, t.dirname, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    char text[MAXTEXT];
    rescued kept;
    rescue(&t, table, text, &kept);
    if (t.dir >= 0)
        sysclose(t.dir);
    describeunsaved(&kept, note);
    restorexfsz(&xfsz);
    if (!note->hold)
        releaseends(&note->signals);
    return kept.how != LOST;
}

namespace {

// Whether the time a is later than b.
bool later(const timespec& a, const timespec& b)
{
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// The newest of the person's own rescue files of name in the folder dir
// (path, for the message) that is newer than since: its path into out and
// its time into *when. False when there is none.
bool newestrescue(const char* dir, const char* name, const timespec& since, char* out, size_t size,
                  timespec* when)
{
    int fd = sysopenat(AT_FDCWD, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    DIR* d = fdopendir(fd);
    if (!d) {
        sysclose(fd);
        return false;
    }
    char prefix[NAME_MAX + 16];
    int k = snprintf(prefix, sizeof prefix, "%s.rescue-", name);
    bool found = false;
    while (dirent* e = readdir(d)) {
        struct stat st;
        if (strncmp(e->d_name, prefix, k) != 0 || fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != geteuid())
            continue;
        const timespec& m = st.st_mtim;
        if (later(m, since) && (!found || later(m, *when))) {
            found = true;
            *when = m;
            snprintf(out, size, "%s/%s", dir, e->d_name);
        }
    }
    closedir(d);
    return found;
}

}  // namespace

bool leftunsaved(const cfgstate* cf, char* out, size_t size)
{
    const char* dest = savepath(cf);
    char dirname[PATH_MAX], name[NAME_MAX + 1], state[PATH_MAX];
    splitpath(dest, dirname, sizeof dirname, name, sizeof name);
    if (!name[0])
        return false;
    // A table saved since its rescue was written holds what the person
    // chose; one that is gone holds nothing.
    struct stat st;
    timespec since = stat(dest, &st) == 0 ? st.st_mtim : timespec{0, 0};
    char path[SHOWNAT] = "", other[SHOWNAT];
    timespec when = {0, 0}, otherwhen;
    bool found = statedir(state, sizeof state) && newestrescue(state, name, since, path, sizeof path, &when);
    if (!cf->homeless && newestrescue(dirname, name, since, other, sizeof other, &otherwhen) &&
        (!found || later(otherwhen, when))) {
        found = true;
        when = otherwhen;
        snprintf(path, sizeof path, "%s", other);
    }
    if (!found)
        return false;
    tm local;
    char stamp[32], shown[SAFEPATHLEN];
    strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M", localtime_r(&when.tv_sec, &local));
    snprintf(out, size, "an unsaved table from %s is kept in %.*s; remove that file to be rid of this notice", stamp,
             WHYPATH, safetext(path, shown, sizeof shown));
    return true;
}
