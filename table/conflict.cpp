// The check for another program's change: whether the file still holds
// the table that loadconfig read, when the save begins and again right
// before the new content takes the old one's place, and whether it moved in
// the moment after that. A file that had settled and whose status has not
// moved is unchanged; any other is summed (see tailsum), a fresh one whose
// status has not moved only by the last check.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "table/save.h"
#include "table/sysio.h"

bool sameinode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

namespace {

// The same file with the same size and modification time: nothing was
// written to it between the two looks (within a clock tick). The change
// time may have moved (a link count, a mode).
bool samewrite(const struct stat& a, const struct stat& b)
{
    return sameinode(a, b) && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// samewrite, and the same change time too: nothing at all was done to it.
bool samestat(const struct stat& a, const struct stat& b)
{
    return samewrite(a, b) && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Whether the open regular file fd holds what loadconfig read: its status
// alone tells when the file had settled before the reading and is the same
// now, else a sum of its table part. A file that changes while it is summed
// has changed. seen gets its status, start where its table starts (from
// the reading at start-up, or from this pass over it), so that the save
// need not pass over its preamble once more to find it.
verdict samecontent(const readstate* read, int fd, struct stat* seen, tablestart* start)
{
    struct stat a, b;
    if (sysfstat(fd, &a) < 0)
        return UNKNOWN;
    *seen = a;
    if (read->settled && samestat(a, read->st)) {
        *start = read->start;
        return SAME;
    }
    tailsum now;
    bool found = false;
    off_t pos = 0;
    for (;;) {
        ssize_t n = syspread(fd, chunk, CHUNK, pos);
        if (n < 0)
            return UNKNOWN;
        if (n == 0)
            break;
        if (size_t mark = firstmark(chunk, n); !found && mark < (size_t)n) {
            found = true;
            start->star = chunk[mark] == '*';
            start->at = pos + mark + start->star;
        }
        now.add(chunk, n);
        pos += n;
    }
    if (!found)
        *start = tablestart{(uint64_t)pos, false};
    if (sysfstat(fd, &b) < 0)
        return UNKNOWN;
    *seen = b;
    if (!samestat(a, b))
        return CHANGED;
    return now.value() == read->sum.value() ? SAME : CHANGED;
}

}  // namespace

// The check when the save begins, under the locks: whether the file holds
// what loadconfig read. A file that was not there at start-up and
// still is not is no change; one that is there now but was not is one,
// unless it could not be read then.
verdict firstcheck(target* t)
{
    const readstate* read = &t->cf->read;
    bool exists = t->fd >= 0;
    if (!t->cf->file)
        return !exists ? SAME : read->openerr == ENOENT || read->openerr == 0 ? CHANGED : UNREAD;
    if (t->elsewhere)  // the person's own table, made since start-up
        return exists ? CHANGED : SAME;
    if (t->anew)
        return SAME;
    if (!read->whole)
        return UNREAD;
    // A file read fresh whose status has not moved since: only a sum tells
    // a write within the clock tick of the reading, and the last check sums
    // it in any case (its times are not settled), so the sum is left to
    // that check. The preamble is then passed over once for the check and
    // once as it is copied. Where a Ctrl-Z ended the table, what follows it
    // is kept apart before anything is written: that file is summed now.
    struct stat now;
    if (!read->settled && read->start.star && sysfstat(t->fd, &now) == 0 && samestat(now, read->st)) {
        t->seen = now;
        t->start = read->start;
        t->startknown = true;
        t->seensettled = false;
        return SAME;
    }
    verdict v = samecontent(read, t->fd, &t->seen, &t->start);
    t->startknown = v == SAME;
    // A change after this check moves the times past now, unless it comes
    // within the same clock tick as the last one seen: with the times well
    // before now, an unmoved status means an unchanged file.
    t->seensettled = hassettled(t->seen);
    return v;
}

// The check again, right before the new content takes the old one's place
// (before the rename, or before the first byte written in place): the name
// must still be the file checked, and that file unchanged since. A file
// that the first check saw settled and whose status has not moved since is
// unchanged; any other is summed again.
verdict lastcheck(target* t, way how)
{
    struct stat now;
    if (t->dir >= 0 && sysfstatat(t->dir, t->name, &now, AT_SYMLINK_NOFOLLOW) < 0) {
        if (errno != ENOENT)
            return UNKNOWN;
        // Removed during the save: a rename writes it anew, one that
        // replaces nothing; a rewrite in place would go into a file nobody
        // can reach.
        t->absent = true;
        return how == way::INPLACE ? CHANGED : SAME;
    }
    t->absent = false;
    if (t->fd < 0)  // made by someone else meanwhile
        return CHANGED;
    if (t->dir >= 0 && !sameinode(now, t->seen))
        return CHANGED;                      // replaced meanwhile
    if (sysfstat(t->fd, &now) < 0)
        return UNKNOWN;
    if (t->seensettled && samestat(now, t->seen))
        return SAME;
    // The preamble kept is the one up to where the table started: a table
    // that starts elsewhere now is another program's change.
    tablestart start;
    verdict v = samecontent(&t->cf->read, t->fd, &t->seen, &start);
    if (v == SAME && t->startknown && (start.at != t->start.at || start.star != t->start.star))
        return CHANGED;
    return v;
}

// After the rename: whether the old file (still open) moved since the last
// check, that is, whether another program wrote to it in the moment
// between that check and the rename. Its version is then kept apart.
bool movedsince(const target* t)
{
    struct stat now;
    if (t->fd < 0 || sysfstat(t->fd, &now) < 0)
        return false;
    return !samewrite(now, t->seen);
}

// What a failed check says.
step checkfailed(const target* t, verdict v, failure* f)
{
    char why[REASONLEN];
    int openerr = t->cf->read.openerr;
    switch (v) {
    case CHANGED:
        return fail(f, CONFLICT, "its table is not the one read at start-up");
    case UNREAD:
        if (openerr == 0)
            snprintf(why, sizeof why, "it could not be read to its end at start-up, so its table was never shown");
        else
            snprintf(why, sizeof why, "it could not be read at start-up (%s), so its table was never shown",
                     strerror(openerr));
        return fail(f, NOTREAD, why);
    case SAME:
    case UNKNOWN:
        break;
    }
    return fail(f, CANNOTWRITE, errno);
}

