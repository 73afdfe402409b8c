// The map of the save's rooms: what they share (the file as the save found
// it, how a step ended, what went wrong) and their prototypes, grouped by
// file. table/save.cpp runs the whole save; only the save's files include
// this header.
#pragma once

#include <climits>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

#include "table/table.h"

// How one step of the save ended.
enum class step {
    DONE,      // it went through
    FAILED,    // it did not, and the failure says why
    NORENAME,  // a rename cannot keep what the file has (owner, access, links, folder): rewrite it in place
};

// What went wrong, for the person: the message on the screen and, with the
// system's reason, in why for standard error.
enum failkind {
    NOFAILURE,     // all is well so far
    CANNOTCREATE,  // "Could not create file"
    CANNOTWRITE,   // "Could not write file"
    CONFLICT,      // another program changed the file since it was read
    NOTREAD,       // the file is there but was never read: its table was not shown
    NOTTHEFILE,    // the person's own table is there now, but the file read was another
    NOHOME,        // the shipped table was read, and without HOME there is no own table
};

constexpr int REASONLEN = 700;               // the system's reason, or ours, with what it concerns
constexpr int REASONPATH = REASONLEN - 100;  // a path in it
constexpr int HALFREASON = REASONLEN / 2 - 50;  // each of two texts in it

struct failure {
    failkind what = NOFAILURE;
    char reason[REASONLEN] = "";
};

// Which way the new content takes the old one's place.
enum class way {
    RENAME,   // a new file renamed over the old one
    INPLACE,  // the old file rewritten, its old table part in a backup
};

// Where a backup or a rescue file goes.
enum class spot {
    BESIDE,  // in the file's own folder, hidden
    STATE,   // in the person's state folder
    TMPDIR,  // in $TMPDIR, when the two above cannot take it (rescue files only)
    TMP,     // in /tmp, the last place
};

constexpr int TEMPLEN = 300;               // a temporary, backup or rescue file's name in its folder
constexpr int TEMPPART = TEMPLEN - 100;    // the file's own name in it
constexpr int SHOWNAT = PATH_MAX + TEMPLEN;  // such a file's path, as the person is told it

// The file as the save found it.
struct target {
    cfgstate* cf = nullptr;      // what loadconfig read (its stream the rewrite in place may close); nullptr outside a save
    const char* dest;            // the file as the person named it
    char dirname[PATH_MAX];      // the folder that holds it, for messages
    char name[NAME_MAX + 1];     // its name in that folder
    int dir = -1;                // that folder, open (the run's, see cfgstate); -1 when not known
    bool pathonly = false;       // dir is opened O_PATH: it cannot be read, locked or synced
    bool moved = false;          // dir is no longer at its path: it was renamed away or replaced
    int fd = -1;                 // the file, open for reading and writing; -1 when there is none
    bool anew = false;           // the file read was removed: it is written anew
    int head = -1;               // where the preamble comes from: fd, the file read, or none
    int from = -1;               // whose owner, mode and attributes the new file gets, or none
    struct stat st;              // from's status
    mode_t mode = 0;             // the new file's mode
    struct stat seen;            // fd's status when the check passed
    bool seensettled = false;    // seen's times were well before that check
    bool late = false;           // another program wrote to it after the last check
    bool strange = false;        // fd is another program's file that the rename took out of the name
    bool absent = false;         // the last check found nothing at the name: the rename must replace nothing
    off_t keep = 0;              // bytes of the preamble that stay, with its "*"
    tablestart start;            // where fd's table starts, when the first check learnt it
    bool startknown = false;
    bool elsewhere = false;      // dest is not the file read at start-up (see opentarget)
    bool canplace = false;       // it can be rewritten in place: it is there, with the preamble in it
    const char* text = nullptr;  // the new table's bytes (buildtext), behind the preamble
    size_t n = 0;
    bool unsaved = false;        // no save ran (keepunsaved): a rescue goes to the state folder first
};

// ===== table/savemsg.cpp: the messages =====

// Notes what went wrong in f, unless something already has. Returns FAILED.
step fail(failure* f, failkind what, const char* reason);
step fail(failure* f, failkind what, int err);
// Puts why in place of what f says, as a failure to write. Returns FAILED.
step failinstead(failure* f, const char* why);
// The reason f gives, or the system's for errno when it gives none.
const char* reasonor(const failure* f);

struct rescued;
struct apart;
// The note for a save that did not go through, with where the table went.
void describe(const char* dest, const failure* f, const rescued* r, savenote* note);
// The note for a save that went through while another program wrote to the
// old file: its version is kept in theirs, or could not be (theirserr).
void describelate(const char* dest, const apart* theirs, int theirserr, savenote* note);
// The line on a file read at start-up and written anew.
void describeanew(const target* t, savenote* note);
// The note on a file whose readable content a Ctrl-Z ended: the bytes
// after it are kept in tail, in note->told (and on the screen's lines,
// unless another program's version or a failure has them: busy).
void describetail(const char* dest, const apart* tail, bool busy, savenote* note);
// The line on the table of a run that ended without a save (keepunsaved):
// where it is kept, or that it is lost.
void describeunsaved(const rescued* r, savenote* note);

// ===== table/copy.cpp: bytes moved between open files =====

constexpr size_t CHUNK = 65536;  // bytes copied at a time: a save's memory does not grow with the file
extern char chunk[CHUNK];        // the buffer they go through

// Where the table goes in the old file: just after its first "*", or, in a
// file without one, at the end of its content (a Ctrl-Z ends it), where a
// "*" is written first (*star false). Returns 0, or -1 with errno set.
int findstart(int fd, off_t* at, bool* star);
// Writes all n bytes at offset at (at < 0: at the file position). Returns
// 0, or -1 with errno set (EIO for a write that writes nothing).
int writeall(int fd, const char* p, size_t n, off_t at);
// Copies n bytes of the file from, starting at offset at, into the file to
// at offset toat (toat < 0: at to's file position). Returns 0, or -1 with
// errno set (EIO when from ends early).
int copyrange(int from, off_t at, off_t n, int to, off_t toat);

// ===== table/folder.cpp: the save's folder and the file in it =====

// The person's state folder for kestrum: $XDG_STATE_HOME/kestrum, or
// ~/.local/state/kestrum. False when neither is set.
bool statedir(char* out, size_t size);
// The folder for a backup or a rescue file: BESIDE the file when that is a
// plain folder (else -1), or the STATE folder, opened (made when missing),
// with its path in state. -1 with errno set when it cannot open.
int placefolder(const target* t, spot where, char* state, size_t size);
// Finds the folder that holds the open file t->fd (status st) under a name:
// the folder as named when the name is the file itself, else the folder
// that the kernel names for the open file, once it is seen to hold that
// very file. False when neither does. For leftbackup, at start-up.
bool findfolder(target* t, const struct stat& st);
// Opens the file by its name in the folder opened at start-up, the name
// never followed, and takes the locks of both (see folder.cpp). Returns
// DONE, or FAILED with f filled.
step opentarget(target* t, failure* f);

// ===== table/conflict.cpp: the check for another program's change =====

enum verdict {
    SAME,      // the file holds what was read, or there was none and is none
    CHANGED,   // another program changed, made or replaced it
    UNREAD,    // it is there, but was not read at start-up
    UNKNOWN,   // it could not be told (errno says why)
};

// The same file: device and inode.
bool sameinode(const struct stat& a, const struct stat& b);
// The check when the save begins, under the locks: whether the file holds
// what loadconfig read.
verdict firstcheck(target* t);
// The check again, right before the new content takes the old one's place
// that way: the name must still be the file checked, unchanged since.
verdict lastcheck(target* t, way how);
// After the rename: whether another program wrote to the old file (still
// open) in the moment between the last check and the rename.
bool movedsince(const target* t);
// What a failed check says. Returns FAILED.
step checkfailed(const target* t, verdict v, failure* f);

// ===== table/access.cpp: owner, mode and extended attributes =====

// The new file's mode, and the status of the file whose access it gets:
// that one's mode, else 0666 less the umask. Returns DONE, or FAILED.
step takeaccess(target* t, failure* f);
// Gives the new file fd the old one's owner and extended attributes (ACLs
// among them, and no others) and the new mode. Returns DONE, FAILED, or
// NORENAME when the owner or an attribute cannot be given and the file can
// be rewritten in place instead.
step giveaccess(const target* t, int fd, failure* f);

// ===== table/rename.cpp: the new file renamed over the old =====

// Writes the preamble and text to a new temporary file and renames it over
// the file, once the last check has found the file as it was. Returns
// DONE, FAILED, or NORENAME when a rename cannot keep what the file has and
// it can be rewritten in place; nothing is left behind then.
step viatemp(target* t, failure* f);

// Whether entry is a name that tempname gives a temporary file of the
// file name: what a save killed before its rename leaves.
bool istempname(const char* entry, const char* name);

// ===== table/inplace.cpp: the rewrite in place, its old table part in a backup =====

// Rewrites the file in place behind its preamble, its old table part kept
// in a synced backup until the new one is synced. Returns DONE or FAILED.
step inplace(target* t, failure* f);

// ===== table/rescue.cpp: the table kept apart when it cannot go into its file =====

// A file kept apart from the file saved: keep bytes of from, from offset
// at (none when from is -1), then n bytes of text.
struct apart {
    const char* name;              // the file's name, the start of the new one's
    const char* kind;              // what it holds: "rescue", "theirs"
    int from = -1;
    off_t keep = 0;
    off_t at = 0;                  // where in from those bytes begin
    const char* text = nullptr;
    size_t n = 0;
    char path[SHOWNAT] = "";       // where it went
    bool statefirst = false;       // the state folder before the file's own
};

// Writes a into a new file NAME.KIND-STAMP beside the file, when that is a
// plain folder, else in the state folder (statefirst: the other way round),
// else in $TMPDIR, else in /tmp. Returns 0 with its path in a->path, or -1
// with errno set (the first place's reason).
int keepapart(const target* t, apart* a);

// How the table was kept when the save did not go through.
enum keptas {
    NOTNEEDED,  // the save went through: nothing to keep
    RESCUED,    // it is in a rescue file, behind the file's preamble
    TABLEONLY,  // it is in a rescue file, alone: the preamble did not fit
    LOST,       // no rescue file could be written
};

struct rescued {
    keptas how = NOTNEEDED;
    char where[SHOWNAT] = "";  // the rescue file
    int err = 0;               // why there is none
};

// Puts the table, behind the file's preamble as it stands (or the read
// stream's, or none), into a rescue file; text is room for its bytes.
void rescue(const target* t, const base* table, char* text, rescued* r);
