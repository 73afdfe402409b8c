// The alias files: names people type for the units of a table ("km",
// "feet", "m²"), one "ALIAS = NAME" a line. The shipped file lies beside
// the installed table; the person's own, whose lines add to and override
// it, is $XDG_CONFIG_HOME/kestrum/aliases.
#pragma once

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

constexpr int MAXALIASES = 4096;    // aliases read from one file, at most; lines past them are not
constexpr int ALIASLINELEN = 1024;  // bytes in a line of an alias file, at most

struct aliasline {
    std::string name, target;  // both trimmed of blanks, never empty
    long line;                 // 1-based, in its file
};

// What one alias file gave. A file that does not exist gives no lines and
// no problems.
struct aliasfile {
    std::vector<aliasline> lines;  // in the order of the file
    // Lines that it could not read, and why ("no '='", "not UTF-8", ...).
    std::vector<std::pair<long, std::string>> bad;
    int error = 0;  // errno when the file exists but cannot be read
};

// Reads the alias file at path into f (mapped, when it is a file), up to
// the line past its MAXALIASES-th alias. Returns false when the file is
// there but could not be read (f->error says why); a missing file is an
// empty one.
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

// Finds both alias files and reads each into all.
void readaliasfiles(aliasfiles* all);
