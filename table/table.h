// The unit table: 20 base units with up to 14 transforms each, the change
// flag, and the configuration file that holds the table between runs.
// Nothing here knows about the screen.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr int MAXBASE = 20;   // base units in the table
constexpr int MAXXFORM = 14;  // transform slots in each base unit
constexpr int NAMELEN = 17;   // bytes in a name; a full name has no terminator
constexpr char CFGNAME[] = "convert.cfg";  // the configuration file when none is named
constexpr int CTRLZ = 26;    // a Ctrl-Z byte ends the readable content of a file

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

// The configuration file's name: the whole first argument, or CFGNAME.
extern const char* configname;

// Empties one base unit in place: name all NUL, every slot empty, count 0.
void clearbase(base* b);

// True when base unit b has no name and no transforms.
bool isemptybase(const base* b);

// Chooses configname from the command line, opens the file for reading and
// rewriting without creating it, and fills all MAXBASE records of the table.
// Returns the open file, or nullptr when it cannot be opened (the table is
// then empty). Never fails otherwise and never shows anything.
FILE* loadconfig(base* table, int argc, char** argv);

// Reads a table from an open stream by the file's rules, from its current
// position. Fills all MAXBASE records. Used by loadconfig and the tools.
void readtable(FILE* file, base* table);

// Writes the table back into the configuration file behind the file's
// preamble and closes the file. file is what loadconfig returned, or
// nullptr (the file is then created). Returns 0 when the whole table is on
// disk. On failure the message has been shown on the screen, why holds it
// for standard error (with the system's reason), and the result is 1.
int savecfg(FILE* file, base* table, char* why, size_t whylen);
