// Inputs the benchmarks share: configuration files of chosen sizes, an
// ordinary table, and the key scripts that drive one area at a time on the
// scripted console. Nothing here measures anything.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "table/table.h"

constexpr size_t MIB = 1 << 20;

// The text of 20 ordinary groups (CR LF lines, as the writer writes them),
// each beginning with its "*".
std::string ordinarygroups();

// The kinds of large file the reader is measured on.
enum filekind {
    PREAMBLE,  // size bytes of notes before the first "*", then ordinary groups
    DROPPED,   // a first group whose size bytes are names without numbers
};

// Makes dir/<kind>-<mib>.cfg unless a file of the right size is there.
// Returns its path; an empty string when it could not be written.
std::string makefile(const std::string& dir, filekind kind, size_t mib);

// Writes text to path, replacing it. Returns false on any failure.
bool writefile(const std::string& path, const std::string& text);

// Fills table with the ordinary groups through the program's own reader.
void ordinarytable(base* table);

// The areas and editors whose key presses are measured on the scripted
// console, each with a script of n counted keys.
enum keykind { K_GRID, K_LIST, K_BASENAME, K_ENTRYNAME, K_ENTRYFACTOR, K_QUANTITY, NKEYKINDS };
extern const char* const KEYKINDNAME[NKEYKINDS];

// Runs n counted key presses of one kind on the scripted console, with the
// keys around them that open and close the area. table must hold the
// ordinary table and the main screen must be drawn; typing changes table.
void runkeys(keykind kind, int n, base* table);
