// The command-line modes that run without the screen: help, version, and
// the conversions, listings and checks a script can call. Output goes to
// the streams passed in, so tests can read it back.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Handles the command line when its first argument is an option. Returns
// the exit status (0; 2 for a command-line error; 1 when the output could
// not be written; the status of the mode), or -1 when the screen program
// should run. Before it returns -1 it leaves the screen program's file
// (FILE, "-- FILE" or "--file FILE") as argv[1], or a null argv[1] when
// the command line names none. Batch conversion reads its questions from in.
int clirun(int argc, char** argv, FILE* in, FILE* out, FILE* err);
int clirun(int argc, char** argv, FILE* out, FILE* err);  // in is stdin

struct base;

// What the modes share (driver/tools.cpp).

// True when two figures for one factor differ by more than one part in
// 10^9 of want: the tolerance of --check and of routes that disagree.
bool disagree(long double got, long double want);

// Reads the table from path with the screen program's reader. Returns 0,
// or 2 after a one-line message on err when the file cannot be read.
int loadtable(const char* path, base* table, FILE* err);

// n bytes with each byte outside printable ASCII as \xHH, as a script sees
// them. out holds 4 * n + 1.
void escapename(const char* s, size_t n, char* out);

constexpr int UNITNAMELEN = 4 * 17 + 1;  // a unit name escaped, and its end

// A name as a script sees and types it: the bytes of the field without the
// NUL bytes and blanks after it, each byte outside printable ASCII (a NUL
// inside the name too) as \xHH. out holds UNITNAMELEN.
void unitname(const char* name, char* out);

// A name padded to its 17 columns for a table line: NUL bytes as blanks,
// other bytes outside printable ASCII as "?". out holds 18.
void plainname(const char* name, char* out);

struct units;

// The units of table as the conversions know them, without aliases, for
// telling which texts name one (driver/route.cpp). The record is the one a
// conversion uses: it lasts until the next call of either.
const units* tableunits(const base* table);

// Whether text, as an alias file holds it, names a unit of u exactly, as
// an alias's target must.
bool isunitname(const units* u, const std::string& text);

constexpr int MAXDIGITS = 17;  // significant digits enough for any double
constexpr int MAXWORDS = 64;   // words of FROM and TO together, at most

// kestrum --convert QTY WORDS...: see driver/route.cpp. The words are
// split into FROM and TO as a batch line's are; one word is FROM alone,
// and two of which one holds a blank are FROM and TO as they stand.
// Answers carry digits significant digits. Returns 0, or 2 after a
// one-line message on err.
int toolconvert(const char* qty, const char* const* words, int nwords, const char* file,
                int digits, FILE* out, FILE* err);

// kestrum --convert -: one question "QTY FROM [TO]" a line from in, each
// answered on out as toolconvert would, a failed one on err with its line
// number. Returns 0, or 2 when any line failed or the file cannot be read.
int toolbatch(const char* file, int digits, FILE* in, FILE* out, FILE* err);

// kestrum --list: every base unit ("BASE<TAB>BASE<TAB>1") and each of its
// transforms ("BASE<TAB>NAME<TAB>FACTOR"), names as unitname gives them,
// factors in the shortest text that reads back as the same double.
// Returns 0, or 2 after a message on err when the file cannot be read.
int toollist(const char* file, FILE* out, FILE* err);

// kestrum --names: every unit name of the table, as unitname gives them,
// and every alias whose target is one, sorted by their bytes and each
// once, one a line (see driver/route.cpp). Returns 0, or 2 after
// a message on err when the file cannot be read.
int toolnames(const char* file, FILE* out, FILE* err);

// kestrum --check FILE: names FILE on the first line of out, reports each
// doubtful entry of the table (see checktable), each line of the file that
// the reading does not take as written (see checklines), a file without a
// table, and what the alias files would not give for it (driver/tools.cpp),
// then a line that counts them. Returns 0 when there is none, 1 when there
// is one or more, 2 after a message on err when the file cannot be read.
int toolcheck(const char* file, FILE* out, FILE* err);

// Reports on out, one line each beginning with file and ": ", what a person
// curating the table wants to know: a transform and the way back whose
// factors multiply to more than 1e-9 away from 1; two routes to one target
// (A to B to X against A to X) that differ by more than 1e-9 of the latter;
// a name listed twice in one base unit; a factor of 0 or infinity; a name
// that a save and a new reading would not give back; an empty base unit
// that a save would drop. file is shown as given. Returns how many lines it
// wrote.
int checktable(const base* table, const char* file, FILE* out);

struct readwatch;

// Reports on out, as "file:LINE: ...", the lines of a file's text that
// every reading takes otherwise than a person wrote them: words at the end
// of a line that no number follows (dropped), a line that gives more than
// one transform, the lines after a group's 14th transform and the group
// after the 20th (ignored). table and watch are what readwatched gave for
// the same text; with mapped, text is a mapping whose pages may be let go
// once passed. Passes the lines once, in order. Returns how many lines it
// wrote.
int checklines(const char* text, size_t len, bool mapped, const readwatch* watch,
               const base* table, const char* file, FILE* out);
