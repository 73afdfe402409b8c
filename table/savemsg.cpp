// The save's messages: what went wrong, noted once as the save goes, and
// the note it leaves for the person (the line on the screen, where the
// table went instead, the longer line for standard error). Every path in
// them comes through safetext.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "table/save.h"
#include "util/msg.h"

step fail(failure* f, failkind what, const char* reason)
{
    if (f->what == NOFAILURE) {
        f->what = what;
        snprintf(f->reason, sizeof f->reason, "%s", reason);
    }
    return step::FAILED;
}

step fail(failure* f, failkind what, int err) { return fail(f, what, strerror(err)); }

step failinstead(failure* f, const char* why)
{
    f->what = NOFAILURE;
    return fail(f, CANNOTWRITE, why);
}

const char* reasonor(const failure* f) { return f->what != NOFAILURE ? f->reason : strerror(errno); }

// What follows a rescue file's path: that the notes are not in it, when
// they did not fit.
static const char* withoutnotes(const rescued* r)
{
    return r->how == TABLEONLY ? " (without the notes before its first \"*\", which did not fit)" : "";
}

void describe(const char* dest, const failure* f, const rescued* r, savenote* note)
{
    char file[SAFEPATHLEN], at[SAFEPATHLEN];
    safetext(dest, file, sizeof file);
    safetext(r->where, at, sizeof at);
    if (f->what == CONFLICT)
        snprintf(note->shown, sizeof note->shown, "***%.*s was changed by another program: not saved.***", SHOWNPATH,
                 file);
    else if (f->what == NOTREAD)
        snprintf(note->shown, sizeof note->shown, "***%.*s was not read at start-up: not saved.***", SHOWNPATH, file);
    else if (f->what == NOTTHEFILE)
        snprintf(note->shown, sizeof note->shown, "***%.*s exists but was not the file read: not overwritten.***",
                 SHOWNPATH, file);
    else if (f->what == NOHOME)
        snprintf(note->shown, sizeof note->shown, "***HOME is needed to keep your own table: not saved.***");
    else
        snprintf(note->shown, sizeof note->shown, "***Could not %s file:  %.*s.***",
                 f->what == CANNOTCREATE ? "create" : "write", SHOWNPATH, file);
    char tail[WHYPATH + 200] = "";
    if (r->how == RESCUED || r->how == TABLEONLY) {
        snprintf(note->rescued, sizeof note->rescued, "***The table is kept in %.*s.***", SHOWNPATH, at);
        snprintf(tail, sizeof tail, "; the table is kept in %.*s%s", WHYPATH, at, withoutnotes(r));
    } else if (r->how == LOST) {
        snprintf(note->rescued, sizeof note->rescued, "***No rescue file either: the table is lost.***");
        snprintf(tail, sizeof tail, "; no rescue file could be written either (%s)", strerror(r->err));
    }
    snprintf(note->why, sizeof note->why, "%s (%s)%s", note->shown, f->reason, tail);
}

void describelate(const char* dest, const apart* theirs, int theirserr, savenote* note)
{
    char file[SAFEPATHLEN], at[SAFEPATHLEN];
    safetext(dest, file, sizeof file);
    safetext(theirs->path, at, sizeof at);
    snprintf(note->shown, sizeof note->shown, "***%.*s was changed by another program as it was saved.***", SHOWNPATH,
             file);
    if (theirserr)
        snprintf(note->rescued, sizeof note->rescued, "***Its version could not be kept (%s).***",
                 strerror(theirserr));
    else
        snprintf(note->rescued, sizeof note->rescued, "***Its version is kept in %.*s.***", SHOWNPATH, at);
    snprintf(note->why, sizeof note->why, "%s (the table is saved; the other program's version %s%.*s)", note->shown,
             theirserr ? "could not be kept: " : "is kept in ", WHYPATH, theirserr ? strerror(theirserr) : at);
}

void describeanew(const target* t, savenote* note)
{
    char file[SAFEPATHLEN];
    snprintf(note->told, sizeof note->told,
             "%s had been removed since it was read; it was written anew, with the notes and access it had",
             safetext(t->dest, file, sizeof file));
}

void describeunsaved(const rescued* r, savenote* note)
{
    char at[SAFEPATHLEN];
    safetext(r->where, at, sizeof at);
    if (r->how == LOST)
        snprintf(note->why, sizeof note->why, "the table was not saved, and no rescue file could be written (%s)",
                 strerror(r->err));
    else
        snprintf(note->why, sizeof note->why, "the table was not saved; it is kept in %.*s%s", WHYPATH, at,
                 withoutnotes(r));
}

void describetail(const char* dest, const apart* tail, bool busy, savenote* note)
{
    char file[SAFEPATHLEN], at[SAFEPATHLEN];
    safetext(dest, file, sizeof file);
    safetext(tail->path, at, sizeof at);
    // Another program's version, or a failure, has the screen's lines; this
    // goes to standard error in any case.
    if (!busy) {
        snprintf(note->shown, sizeof note->shown, "***Saved; what followed the Ctrl-Z in %.*s is kept apart.***",
                 SHOWNPATH, file);
        snprintf(note->rescued, sizeof note->rescued, "***It is kept in %.*s.***", SHOWNPATH, at);
    }
    // After the line on a file written anew, when there is one.
    size_t k = strlen(note->told);
    snprintf(note->told + k, sizeof note->told - k,
             "%s%.*s: a Ctrl-Z ended its readable content, where the table goes; the %lld bytes after it are kept "
             "in %.*s",
             k ? "; " : "", TOLDLEN / 4, file, (long long)tail->keep, TOLDLEN / 4, at);
}
