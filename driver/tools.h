// The command-line modes that run without the screen: help, version, and
// the checks and conversions a script can call. Output goes to the streams
// passed in, so tests can read it back.
#pragma once

#include <cstdio>

// Handles the command line when its first argument is an option. Returns
// the exit status (0; 2 for a command-line error; 1 when the output could
// not be written; the status of --convert or --check), or -1 when the
// screen program should run. For "-- FILE" it leaves FILE as argv[1]
// before returning -1.
int clirun(int argc, char** argv, FILE* out, FILE* err);

struct base;

// kestrum --convert QTY BASE FILE: prints, one line per transform of the
// base unit BASE (an exact name, its number 1 to 20, or a case-insensitive
// prefix of one name), its name, its factor as "%18.9f", "=" and QTY times
// the factor as "%.15g", in aligned columns. Returns 0, or 2 after a
// one-line message on err when QTY is not a decimal number, BASE names no
// base unit or several, or the file cannot be read.
int toolconvert(const char* qty, const char* basearg, const char* file, FILE* out, FILE* err);

// kestrum --check FILE: reads the table, names FILE on the first line of
// out, reports each doubtful entry on a line (see checktable), then a line
// that counts them. Returns 0
// when there is none, 1 when there is one or more, 2 after a message on err
// when the file cannot be read.
int toolcheck(const char* file, FILE* out, FILE* err);

// Reports on out, one line each beginning with file and ": ", what a person
// curating the table wants to know: a transform and the way back whose
// factors multiply to more than 1e-9 away from 1; two routes to one target
// (A to B to X against A to X) that differ by more than 1e-9 of the latter;
// a name listed twice in one base unit; a factor of 0 or infinity; a name
// that a save and a new reading would not give back; an empty base unit
// that a save would drop. Returns how many lines it wrote.
int checktable(const base* table, const char* file, FILE* out);
