// The unit table: 20 base units with up to 14 transforms each, the change
// flag, and the configuration file that holds the table between runs: its
// choice (table/place.cpp), its reading (table/reader.cpp), the bytes of a
// saved table (table/format.cpp) and the save (table/save.cpp, whose rooms
// table/save.h maps). Nothing here knows about the screen.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <sys/types.h>

#include "util/signals.h"

constexpr int MAXBASE = 20;   // base units in the table
constexpr int MAXXFORM = 14;  // transform slots in each base unit
constexpr int NAMELEN = 17;   // bytes in a name; a full name has no terminator
constexpr char DEFAULTCONFIG[] = "convert.cfg";  // the configuration file when none is named
constexpr int CTRLZ = 26;    // a Ctrl-Z byte ends the readable content of a file

// Where a file's table starts: just after its first "*", unless a Ctrl-Z
// comes first, when the content ends there and the table would go in its
// place. Of the n bytes at p, the offset of the first "*" or Ctrl-Z,
// whichever comes first, or n when there is neither.
size_t firstmark(const void* p, size_t n);

// One transform: quantity in this unit = quantity in the base unit * factor.
struct xform {
    char name[NAMELEN];
    double factor;
};

// One base unit. Slots 0 to count-1 are in use without gaps; the slots
// after them are always empty (name all NUL, factor 0).
struct base {
    char name[NAMELEN];
    xform xforms[MAXXFORM];
    int count;
};

// 1 once the table may have been changed in this run; never reset.
extern int isEdited;

// The configuration file's name: the whole first argument, or what
// findconfig chose (loadconfig sets it).
extern const char* configname;

// Empties one base unit in place: name all NUL, every slot empty, count 0.
void clearbase(base* b);

// True when base unit b has no name and no transforms.
bool isemptybase(const base* b);

// The file the table is read from: arg when not null, else the first that
// exists of ./convert.cfg, the person's own table and the shipped one;
// DEFAULTCONFIG when none does. A ./convert.cfg that is the shipped table
// itself (the same file, not a copy) comes after the person's own.
const char* findconfig(const char* arg);

// A path in one of the person's XDG base folders: $var/rest when var is an
// absolute path, else $HOME/fallback/rest. False when neither gives an
// absolute folder or the path does not fit in size.
bool xdgpath(const char* var, const char* fallback, const char* rest, char* out, size_t size);

// The person's own table: $XDG_CONFIG_HOME/kestrum/convert.cfg, or
// $HOME/.config/kestrum/convert.cfg when XDG_CONFIG_HOME is unset, empty or
// not absolute. nullptr when neither gives an absolute folder.
const char* ownconfig();

// The table installed with the running program, <datadir>/kestrum/convert.cfg
// found from the program's own location, else at the configured install
// path. nullptr when neither exists.
const char* shippedconfig();

// Where a save of the table read from path read goes: the person's own
// table when read is the shipped one (which is never written; nullptr when
// there is no own table either, without HOME), else read itself.
const char* savedest(const char* read);

// Creates folder dir and the missing folders above it, each with mode 0700;
// those that exist are left as they are. Returns 0, or -1 with errno set.
int makedir(const char* dir);

// Creates the missing folders above the file path (not path itself), as
// makedir does.
int makeparents(const char* path);

// Opens path for reading only, when it is a regular file or a pipe.
// Returns the stream, or nullptr with errno set: EISDIR for a folder,
// EINVAL for a device or any other kind of file.
FILE* openconfig(const char* path);

// The file the table is read from for this command line: findconfig of
// the first argument (a null argv[1] names none).
const char* chosenconfig(int argc, char** argv);

struct cfgstate;  // the run's configuration file, below

// The file choice for this command line, made once: cf->name becomes
// chosenconfig, and cf->saveto savedest of it when that is another file
// (the person's own table in place of the shipped one), else nullptr;
// cf->homeless when it is the shipped one and there is no own table.
void chooseconfig(int argc, char** argv, cfgstate* cf);

// Sets configname to cf->name (see chooseconfig), opens that file for
// reading only and fills all MAXBASE records of the table, and notes in
// cf->file and cf->read what it found. A regular file or a pipe is read to
// its end; anything else, or a file that cannot be opened, gives an empty
// table and a null stream. Never fails otherwise and never shows anything.
// Returns cf->file.
FILE* loadconfig(base* table, cfgstate* cf);

// Reads a table from an open stream by the file's rules, from its current
// position. Fills all MAXBASE records. Used by the tools and by the save,
// to tell an old table from a stranger.
void readtable(FILE* file, base* table);

// Where in a stream a reading found each part of the table, as offsets of
// bytes from where it began reading: of a group's first name byte that is
// not NUL, and of the byte that ended each transform's number (or its last
// digit). NOWHERE where there is none. When the table is full and another
// group follows, stopat is the offset of that group's marker, where the
// reading stopped; nothing after it is read. ctrlzat is the offset of the
// Ctrl-Z that ended the reading, if one did. namecut and xformcut (bit k
// for transform k) mark names that were longer than NAMELEN in the file.
constexpr uint64_t NOWHERE = UINT64_MAX;
static_assert(MAXXFORM <= 16, "xformcut holds a bit for each transform");
struct readwatch {
    uint64_t namedat[MAXBASE];
    uint64_t xformat[MAXBASE][MAXXFORM];
    uint64_t stopat = NOWHERE;
    uint64_t ctrlzat = NOWHERE;
    bool namecut[MAXBASE] = {};
    uint16_t xformcut[MAXBASE] = {};

    readwatch()
    {
        for (auto& n : namedat)
            n = NOWHERE;
        for (auto& g : xformat)
            for (auto& x : g)
                x = NOWHERE;
    }
};

// readtable, noting in watch where each part was found.
void readwatched(FILE* file, base* table, readwatch* watch);

// A digest of the bytes a save replaces: from where the table starts (see
// firstmark; a Ctrl-Z that comes first is summed too) to the file's end.
// A save compares it to tell whether another program changed them since
// they were read. Fed the file's bytes in order from its start.
struct tailsum {
    static constexpr int STRIPE = 64;   // bytes mixed at a time, 8 lanes of 8
    static constexpr int STRIPES = 16;  // stripes in a block of 1 KiB
    bool started = false;     // the table's start has been passed
    uint64_t len = 0;         // bytes summed
    uint64_t lane[8] = {};    // the chain of the whole blocks
    uint64_t a[8] = {}, b[8] = {};  // the sums of the block in progress
    int nstripe = 0;          // stripes in that block so far
    unsigned char part[STRIPE];  // bytes waiting for a whole stripe
    int npart = 0;

    void add(const void* p, size_t n);
    uint64_t value() const;
};

// Where a file's table starts: the offset just after its first "*"
// (star), or of a Ctrl-Z that comes first, or the file's end.
struct tablestart {
    uint64_t at = 0;
    bool star = false;
};

// The file as loadconfig found it, for the save's check.
struct readstate {
    int openerr = 0;       // why there is none: errno of the failed open
    bool regular = false;  // the stream is a regular file
    bool whole = false;    // sum covers the file to its end
    // Its identity, size and times: when they are all the same at save
    // time the file is the same, but only if it had settled when read.
    bool settled = false;
    struct stat st = {};
    tailsum sum;
    tablestart start;  // as the reading found it
};

// The folder that holds the file a save writes, resolved once by its path
// (links followed by the kernel, with its protections) and kept open, so
// that a save reaches that folder and no other, whatever another user who
// may write along the path does meanwhile.
struct savefolder {
    int dir = -1;              // the folder, open; -1 when there is none
    bool pathonly = false;     // opened O_PATH, as it cannot be read: no lock, no sync through it
    int err = 0;               // why there is none: errno; 0 when it was never looked for
    char path[PATH_MAX] = "";  // its path, for the look that tells it was swapped, and for messages
    char name[NAME_MAX + 1] = "";  // the file's name in it, which is never followed
};

// path split at its last slash into the folder ("." when none) and the
// name in it, both copied.
void splitpath(const char* path, char* dir, size_t dirsize, char* name, size_t namesize);

// Finds the folder that holds the file path names and opens it into at:
// the folder as named, or, when path is a link, the folder of the file it
// leads to (or, when that does not exist, would be made at). A link that
// the kernel would not follow, a loop or a folder that cannot be opened
// leaves at->dir -1 with at->err set.
void openfolderof(const char* path, savefolder* at);

// The configuration file of one run: which file was chosen, where a save
// of it goes, and what loadconfig read from it. chooseconfig fills the
// first two and opens the file's folder (not the person's own table's,
// which the save opens when it makes it, nor the shipped table's),
// loadconfig the rest; savecfg takes it.
struct cfgstate {
    const char* name = DEFAULTCONFIG;  // the file chosen; configname is the same
    const char* saveto = nullptr;      // where a save goes instead of name, else nullptr
    bool homeless = false;             // name is the shipped table and there is no own one (no HOME)
    FILE* file = nullptr;              // the stream read, only read from; nullptr when none
    readstate read;
    savefolder at;                     // the folder of name, opened at start-up; unused with saveto or homeless
};

// The file a save of cf writes: saveto, else name.
inline const char* savepath(const cfgstate* cf) { return cf->saveto ? cf->saveto : cf->name; }

// Whether a file with this status had settled: both its times so far
// before now that a write after this look would move them, however coarse
// the file system's time stamps (some keep whole seconds).
bool hassettled(const struct stat& st);

// The sizes of the save's messages, and of a path quoted in each: the rest
// of each is left for the words around the path.
constexpr int SHOWNLEN = 600;                // a line on the screen
constexpr int SHOWNPATH = SHOWNLEN - 100;    // a path in it
constexpr int WHYLEN = 8192;                 // the line for standard error, with the system's reason
constexpr int WHYPATH = WHYLEN / 2 - 96;     // a path in it
constexpr int TOLDLEN = 1200;                // the line on a file written anew

// What a save that did not go through has to say: the line to show, a
// second one on where the table went instead, and the longer one for
// standard error, with the system's reason. A save that went through
// while another program wrote to the file fills them too, the second line
// naming where that program's version is kept. told is a line for
// standard error about a save that went through but not as the person
// would assume (the file had been removed and was written anew).
struct savenote {
    char shown[SHOWNLEN] = "";
    // The rescue file, or that none could be written, or where another
    // program's version is kept; empty when there is nothing to say.
    char rescued[SHOWNLEN] = "";
    char why[WHYLEN] = "";
    char told[TOLDLEN] = "";
    bool saved = false;      // the table reached its file
    // When hold is set, the signals that end the program stay held after
    // savecfg returns (in signals), so that what the save did is said
    // before one of them acts; releaseends lets them go.
    bool hold = false;
    heldends signals;
};

// How a save ended.
enum class saveresult {
    NONE,        // no save ran: nothing was changed, or the answer was no
    SAVED,       // the whole table is in its file
    THEIRSKEPT,  // saved, but another program wrote to the old file as it was replaced: that version is kept apart
    TAILKEPT,    // saved; the bytes after the Ctrl-Z that ended the old file's content are kept apart
    REFUSED,     // not saved: another program changed the file, or it was never read
    FAILED,      // not saved: the file could not be made or written
};

// The saved table's bytes (table/format.cpp).
constexpr int MAXFACTOR = 330;  // longest factor text: a fixed DBL_MAX and its sign
// Longest table text: a "*", then every base with 14 transforms of the
// longest factor, a blank before each factor and a "*" after each base.
constexpr size_t MAXTEXT = 1 + MAXBASE * (NAMELEN + 2 + MAXXFORM * (NAMELEN + 1 + MAXFACTOR + 2) + 1);

// The table as a save writes it after a preamble that has its "*" (star),
// or with a "*" first when it has none, into out (MAXTEXT bytes). Every
// base's 17 name bytes, each transform's 17 name bytes and its factor
// ("%18.9f" when that reads back as the same double, else the shortest text
// that does; never the locale's), lines ending in CR LF, a "*" before every
// base that is not empty. Returns the length.
size_t buildtext(const base* table, bool star, char* out);

// Writes the table back into the configuration file, savepath(cf), behind
// the file's preamble and closes cf->file (the stream loadconfig left, only
// read from, or nullptr when there was none at start-up). A file that does
// not exist yet is created; when it is not the file read, its folders are
// made too and it gets the file read's preamble. Returns SAVED when the
// whole table is on disk. Otherwise the result is REFUSED (another program
// changed the file, or its table was never read) or FAILED, and note says
// what went wrong: the file is left as it was (or as another program left
// it) and the table went, when it could, to a rescue file that the note
// names. The result is TAILKEPT when the table is on disk and the bytes
// after a Ctrl-Z that ended the file's readable content (which the table
// replaces) are kept in a file beside it that the note names; they are kept
// before anything is written, and the save fails when they cannot be.
// The result is THEIRSKEPT when the table is on disk (note->saved)
// but another program wrote to the old file in the moment before it was
// replaced: that version is then kept apart, in a file the note names. A
// file read at start-up and removed since is written anew, and note->told
// says so. The file is reached only through the folder chooseconfig opened
// (cf->at; the person's own table's folder is opened as the save makes it),
// by its name there, which is never followed: a link, anything but a
// regular file, or a folder moved or replaced since start-up is refused.
// Catchable termination
// signals wait until the save is over (with note->hold, until releaseends
// of note->signals). cf->file and cf->read are spent afterwards.
saveresult savecfg(cfgstate* cf, base* table, savenote* note);

// Keeps the table of a run that ends without a save (a signal, a terminal
// gone, leaving at the too-small notice) in a rescue file, behind the
// preamble of the file read: in the state folder, else beside the file,
// else in $TMPDIR or /tmp. note->why says where, or that no place took it.
// The end signals wait as in savecfg (with note->hold, until releaseends).
// Returns true when it is kept.
bool keepunsaved(cfgstate* cf, const base* table, savenote* note);

// When a rescue file of the table that cf saves to (its name, in the state
// folder or beside it; the person's own, not a link) is newer than the
// table, writes a line into out naming the newest and saying how to be rid
// of the line, and returns true. Changes nothing.
bool leftunsaved(const cfgstate* cf, char* out, size_t size);

// When an interrupted save left the old table of the file name in a
// backup, writes a line naming it into out and returns true; also when a
// file stands where a backup would, but it is not one (a link, another
// user's, empty, no table in it), saying so. A save killed before its
// rename left its hidden temporary file beside the file: one of this
// user's own is renamed to a rescue file and the line names both; any
// other is named and left alone. Changes nothing else.
bool leftbackup(const char* name, char* out, size_t size);

// For the modes without the screen: when something stands where an
// interrupted save of the file name keeps its old table (beside it, or in
// the state folder), says so in a line on err. Only looks (a status or
// two), reads nothing and changes nothing, so that a one-shot stays quick.
void tellbackup(const char* name, FILE* err);
