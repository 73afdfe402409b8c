// The alias files: names people type for the units of a table ("km",
// "feet", "m²"), one "ALIAS = NAME" a line. The shipped file lies beside
// the installed table; the person's own, whose lines add to and override
// it, is $XDG_CONFIG_HOME/kestrum/aliases.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdio>

constexpr int MAXALIASES = 4096;    // aliases read from one file, at most; lines past them are not
constexpr int ALIASLINELEN = 1024;  // bytes in a line of an alias file, at most
constexpr int ALIASWHYLEN = 128;    // why a line is passed over, as aliaswhy says it, and its end
// Bytes asked of one read of an alias file: a few pages, so that a file far
// past the limit touches no more memory than its aliases take.
constexpr int ALIASCHUNK = 16384;

// One alias: the name, then the target, each trimmed of blanks, never
// empty and ended with a NUL, in the text of the record's block. The
// record says where by its distance from itself, which keeps it at 16
// bytes (4 096 of them are 16 pages); so it is never copied.
struct aliasline {
    int nameat;  // bytes from this record to the name
    unsigned short namelen;
    unsigned short targetat;  // bytes from the name to the target
    long line;  // 1-based, in its file

    aliasline() = default;
    aliasline(const aliasline&) = delete;
    aliasline& operator=(const aliasline&) = delete;
    const char* name() const { return (const char*)this + nameat; }
    const char* target() const { return name() + targetat; }
};

// Why a line of an alias file is passed over.
enum class aliasfault : unsigned char {
    nottext,   // not UTF-8 text without control characters
    noequals,  // no '=' between the alias and the unit name
    noname,    // nothing before the '='
    notarget,  // nothing after it
    toolong,   // more than ALIASLINELEN bytes
    toomany,   // the line past the MAXALIASES-th alias: it and the rest are not read
};

struct aliasbad {
    long line;
    aliasfault why;
};

// What one alias file gave. A file that does not exist gives no lines and
// no problems; one that cannot be read gives neither either. The record
// owns its memory, freed with it.
struct aliasfile {
    aliasline* lines = nullptr;  // n of them, in the order of the file
    int n = 0;
    char* text = nullptr;  // their names and targets, in the block of lines
    size_t textlen = 0;
    // The lines that it could not read, in order: the first MAXALIASES of
    // them (and the line past the limit of aliases), the rest only counted,
    // so that a file of junk takes no more memory than a file of aliases.
    aliasbad* bad = nullptr;  // nbad of them
    long nbad = 0, badroom = 0;
    long morebad = 0;  // the lines past those that it could not read either
    int error = 0;  // errno when the file exists but cannot be read

    aliasfile() = default;
    aliasfile(const aliasfile&) = delete;
    aliasfile& operator=(const aliasfile&) = delete;
    ~aliasfile();
};

// Says why a line was passed over ("no '=' between an alias and a unit
// name", ...) into out (ALIASWHYLEN).
void aliaswhy(aliasfault why, char* out);

// Reads the alias file at path into f, a fresh record, ALIASCHUNK bytes at
// a time, up to the line past its MAXALIASES-th alias. Returns false when the
// file is there but could not be read, or there was no memory for it
// (f->error says why, and f holds nothing); a missing file is an empty
// one.
bool readaliasfile(const char* path, aliasfile* f);

// Both alias files, in the order their lines apply: the shipped file (the
// file "aliases" beside the installed table), then the person's own. Of
// the lines with one name the last applies, so one's own replaces the
// shipped and a later line an earlier one (the matching of names keeps
// that rule); a file that cannot be read gives no lines.
struct aliasfiles {
    char shipped[PATH_MAX];
    char own[PATH_MAX];
    const char* path[2];  // the paths there are, shipped first
    aliasfile file[2];    // what each gave
    int n = 0;
};

// Finds both alias files and reads each into all, a fresh record.
void readaliasfiles(aliasfiles* all);
