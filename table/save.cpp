// The whole save and its outcome: savecfg holds the signals back, opens
// the file (table/folder.cpp), checks it for another program's change
// (table/conflict.cpp), puts the new table in by a rename (table/rename.cpp)
// or in place (table/inplace.cpp), and when the table cannot go into its
// file, keeps it in a rescue file (table/rescue.cpp); then it says what
// happened (table/savemsg.cpp) and names the outcome. A save leaves the old
// file or the whole new one, never writes over a table that another
// program wrote since this one read the file, nor over a file that it did
// not read, and keeps apart what followed a Ctrl-Z that the table
// replaces. table/save.h maps the rooms.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

#include "table/save.h"
#include "table/sysio.h"
#include "util/msg.h"

namespace {

// A Ctrl-Z that ended the old file's readable content is where the table
// goes; what follows it (notes, an older table) is kept in tail, beside the
// file, before anything is written. A lone Ctrl-Z at the end, as DOS left
// it, has nothing after it. Returns DONE, or FAILED when it cannot be kept.
step keeptail(target* t, apart* tail, failure* f)
{
    struct stat st;
    if (sysfstat(t->head, &st) < 0)
        return fail(f, CANNOTWRITE, errno);
    off_t after = t->keep + 1;
    if (t->keep >= st.st_size || after >= st.st_size)
        return step::DONE;
    tail->from = t->head;
    tail->at = after;
    tail->keep = st.st_size - after;
    if (keepapart(t, tail) == 0)
        return step::DONE;
    char why[REASONLEN];
    snprintf(why, sizeof why, "what follows its Ctrl-Z could not be kept apart: %s", strerror(errno));
    tail->path[0] = 0;
    return fail(f, CANNOTWRITE, why);
}

// The save itself: the file opened and locked, the check for another
// program's change, then a rename or the rewrite in place. text is room for
// the table's bytes; tail gets what followed a Ctrl-Z (see keeptail).
// Returns DONE or FAILED with f filled.
step save(target* t, const base* table, char* text, apart* tail, failure* f)
{
    // The shipped table is never written, and without a home there is no
    // own table to write instead (nor a file in the current folder to call one).
    if (t->cf->homeless)
        return fail(f, NOHOME, "HOME is needed to keep your own table: the shipped one is never written");
    if (opentarget(t, f) != step::DONE)
        return step::FAILED;
    // The person's own table, made since the shipped one was read (by
    // another instance, say): it holds what this run never showed.
    if (t->elsewhere && t->fd >= 0) {
        char why[REASONLEN], read[SAFEPATHLEN];
        snprintf(why, sizeof why, "it exists, but the file read at start-up was %.*s; it is left as it is",
                 REASONPATH, safetext(t->cf->name, read, sizeof read));
        t->head = t->cf->file ? fileno(t->cf->file) : -1;  // the rescue keeps the notes of the file read
        return fail(f, NOTTHEFILE, why);
    }
    // The name must still be the file opened: another save may have
    // replaced it while this one waited for the lock.
    struct stat now;
    if (t->fd >= 0 && t->dir >= 0) {
        int r = sysfstatat(t->dir, t->name, &now, AT_SYMLINK_NOFOLLOW);
        if (r < 0 && errno != ENOENT)
            return fail(f, CANNOTWRITE, errno);
        if (r < 0 || !sameinode(now, t->st))
            return checkfailed(t, CHANGED, f);
    }
    verdict v = firstcheck(t);
    if (v != SAME)
        return checkfailed(t, v, f);
    // The check has learnt where the file's table starts: the preamble is
    // passed over only once more, as it is copied.
    bool star = false;
    if (t->head >= 0 && t->head == t->fd && t->startknown) {
        t->keep = (off_t)t->start.at;
        star = t->start.star;
    } else if (t->head >= 0 && findstart(t->head, &t->keep, &star) < 0) {
        return fail(f, CANNOTWRITE, errno);
    }
    // Only the file itself loses what it holds; the own table made from the
    // shipped one's notes takes nothing else of it.
    if (t->head >= 0 && !star && !t->elsewhere && keeptail(t, tail, f) != step::DONE)
        return step::FAILED;
    t->text = text;
    t->n = buildtext(table, star, text);
    // In place needs the file, with the preamble in it.
    t->canplace = t->fd >= 0 && (t->head == t->fd || t->head < 0);
    step result = t->dir < 0 || (t->fd >= 0 && t->st.st_nlink > 1) ? step::NORENAME : viatemp(t, f);
    if (result == step::NORENAME)
        result = t->canplace ? inplace(t, f) : fail(f, CANNOTWRITE, "its folder cannot be found");
    return result;
}

}  // namespace

saveresult savecfg(cfgstate* cf, base* table, savenote* note)
{
    // Held back for the whole save, acted on (the terminal restored, the
    // program ended) once it is over. A write past the size limit fails
    // with EFBIG and takes the ordinary way of a failure.
    struct sigaction xfsz;
    holdends(&note->signals, &xfsz);

    failure f;
    target t;
    t.cf = cf;
    t.dest = savepath(cf);
    splitpath(t.dest, t.dirname, sizeof t.dirname, t.name, sizeof t.name);
    // The table's bytes, built before anything is written.
    char text[MAXTEXT];
    apart tail;
    tail.name = t.name;
    tail.kind = "after-ctrl-z";
    step result = save(&t, table, text, &tail, &f);
    rescued kept;
    if (result != step::DONE)
        rescue(&t, table, text, &kept);
    // Another program wrote to the old file in the moment before the
    // rename: the table is saved, and that program's version is kept apart.
    apart theirs;
    theirs.name = t.name;
    theirs.kind = "theirs";
    int theirserr = 0;
    if (result == step::DONE && t.late) {
        struct stat st;
        theirs.from = t.fd;
        if (sysfstat(t.fd, &st) < 0)
            theirserr = errno;
        else if (theirs.keep = st.st_size; keepapart(&t, &theirs) < 0)
            theirserr = errno;
    }
    // What was written through these was synced before they close (or, after
    // a rename, the old file was only read), and the stream was only read
    // from: a close that fails now loses nothing, so it is no failure.
    if (t.fd >= 0)
        sysclose(t.fd);
    if (t.dir >= 0 && t.dir != cf->at.dir)
        sysclose(t.dir);
    if (cf->at.dir >= 0)
        sysclose(cf->at.dir);
    cf->at.dir = -1;
    if (cf->file)
        sysfclose(cf->file);
    cf->file = nullptr;
    cf->read = readstate();

    restorexfsz(&xfsz);
    if (!note->hold)
        releaseends(&note->signals);
    if (result != step::DONE) {
        describe(t.dest, &f, &kept, note);
        if (tail.path[0])
            describetail(t.dest, &tail, true, note);
        bool refused = f.what == CONFLICT || f.what == NOTREAD || f.what == NOTTHEFILE || f.what == NOHOME;
        return refused ? saveresult::REFUSED : saveresult::FAILED;
    }
    note->saved = true;
    if (t.anew)
        describeanew(&t, note);
    if (t.late)
        describelate(t.dest, &theirs, theirserr, note);
    if (tail.path[0])
        describetail(t.dest, &tail, t.late, note);
    return t.late ? saveresult::THEIRSKEPT : tail.path[0] ? saveresult::TAILKEPT : saveresult::SAVED;
}
