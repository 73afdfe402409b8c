// The modes without the screen: the map of cli/. The command line is read
// into one request (cli.cpp); --convert reads a table's units (units.cpp),
// matches the names people type (names.cpp, which asks si.cpp whether a
// word is an SI symbol, whose case is its meaning) and their quantities
// (number.cpp), finds routes (route.cpp) and answers (answer.cpp), one
// question or a batch (convert.cpp); the questions a factor table alone
// cannot answer enter at forms.cpp: temperatures and fuel economy
// (scales.cpp), sums of units (mixed.cpp); --list and --names print the units
// (list.cpp); --check reports on a table (check.cpp) and its file's lines
// (lines.cpp); the alias files give the names people type (alias.cpp); a
// mode reads its table with the screen program's reader (load.cpp). Output
// goes to the streams passed in, so tests can read it back; nothing here
// touches the terminal.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <climits>

#include "cli/alias.h"
#include "screen/screen.h"
#include "table/table.h"
#include "util/cnum.h"

constexpr int MAXDIGITS = 17;  // significant digits enough for any double
constexpr int MAXWORDS = 64;   // words of FROM and TO together, at most

// What a mode gave, each mapped to its exit status by exitstatus.
enum class outcome {
    done,       // 0
    findings,   // 1: --check found something
    partial,    // 1: an answer printed in part: rows beyond a double's range said so
    unwritten,  // 1: the output could not be written
    badinput,   // 2: a wrong command line, a file that cannot be read, a question not answered
};

// cli/cli.cpp: the options read into one request, and the modes run.

// What the command line asks for: screen runs the screen program, wrong
// is a command line that asks nothing that can be done (its message said
// why), the others are the modes run here.
enum class climode { screen, wrong, help, version, convert, list, names, check };

struct request {
    climode what = climode::screen;
    // --file, or the screen's or --check's FILE (FILE, "-- FILE" or
    // "--file FILE"); nullptr leaves the choice to findconfig.
    const char* file = nullptr;
    const char* qty = nullptr;  // --convert's QTY, its first operand; "-" for a batch
    // The operands (--convert's after its QTY), and one too many.
    const char* words[MAXWORDS + 2] = {};
    int nwords = 0;
    int digits = SHOWNDIGITS;  // --digits: as the screen shows values unless asked
    const char* digitsopt = nullptr;  // the -d or --digits that set them, as typed
    // The first operand that begins with "-" before any "--": a number or
    // "-" is --convert's operand, and no other mode's.
    const char* dashed = nullptr;
    outcome result = outcome::done;  // what the mode gave; done for the screen
};

// Reads the command line and, unless it asks for the screen program, runs
// its mode: help, version, --convert, --list, --names or --check. Returns
// the request with its outcome: for a wrong command line (what is wrong)
// badinput, after a one-line message on err; unwritten when out could not
// be written. Batch conversion reads its questions from in.
request clirun(int argc, char** argv, FILE* in, FILE* out, FILE* err);
request clirun(int argc, char** argv, FILE* out, FILE* err);  // in is stdin
request cli(int argc, char** argv);  // on stdin, stdout and stderr

// The exit status of an outcome: the one place that maps them.
int exitstatus(outcome o);

// n bytes from malloc; where there are none, the run ends as GNU tools end
// it, with the reason on standard error and the status of bad input.
void* xmalloc(size_t n);

// Room for n Ts: on the stack for the N that most texts need, from xmalloc
// only for a longer one, so that the common case asks for no memory.
template <typename T, size_t N>
struct room {
    T few[N];
    T* more = nullptr;

    T* get(size_t n)
    {
        if (n <= N)
            return few;
        free(more);
        more = (T*)xmalloc(n * sizeof(T));
        return more;
    }
    room() = default;
    room(const room&) = delete;
    room& operator=(const room&) = delete;
    ~room()
    {
        if (more)  // seldom: no call for the common case
            free(more);
    }
};

// cli/load.cpp: a table read for a mode.

// Reads the table from path with the screen program's reader. Returns
// done, or badinput after a one-line message on err when the file cannot
// be read.
outcome loadtable(const char* path, base* table, FILE* err);

// The table that text holds, read by the real reader; watch, when given,
// is told where its parts were.
void readmemory(const char* text, size_t len, base* table, readwatch* watch = nullptr);

// Reads text with the real reader; the first group's base lands in *b.
void readfirst(const char* text, size_t len, base* b);

// Says on err that path cannot be read, and why (errno why). Returns
// badinput.
outcome cannotread(const char* path, int why, FILE* err);

// cli/units.cpp: the units of a table as the conversions know them.

constexpr int MAXUNITS = MAXBASE * (MAXXFORM + 1);  // every name of a full table
constexpr int MAXEDGES = MAXBASE * MAXXFORM;
constexpr int HASHSLOTS = 1024;     // more than twice MAXUNITS, so lookups stay short
constexpr int SHOWNNAME = 4 * NAMELEN;  // bytes of the longest name as a script sees it
// A name as a script sees it, its end, and the room the escape keeps for
// a cut that a name never needs.
constexpr int UNITNAMELEN = SHOWNNAME + 4;
// A typed name short enough to be one of the table's, as a script sees it,
// and its end.
constexpr int TYPEDLEN = 4 * SHOWNNAME + 4;

// Where a unit number is wanted but a name gave no single unit. Units
// themselves are numbered from 0.
enum nounit : int {
    NOUNIT = -1,   // none: no such name, or no unit at all (a table has no TO)
    SEVERAL = -2,  // a name that several units answer to
};

// One transform as a step between two units.
struct edge {
    int base, target;  // unit numbers
    int group;         // the base unit's record
    double factor;
};

// A word of a unit's name: the unit, and the offset where the word begins.
struct wordat {
    short unit, at;
};

// A word begins at most at every other byte of a name.
constexpr int MAXWORDSTARTS = MAXUNITS * (SHOWNNAME + 1) / 2;
constexpr int MAXAPPLYING = 2 * MAXALIASES;  // the lines of both alias files
constexpr int ALIASSLOTS = 2 * MAXAPPLYING;  // a power of two, twice the lines, so probes stay short

// Alias lines by the hash of their name in lower case, each name once: a
// line is numbered file * MAXALIASES + its place, and a slot holds the
// number + 1 of the first line of a text in lower case (0 for none), next
// that of the line after it with the same text in lower case.
struct aliastable {
    unsigned short slot[ALIASSLOTS];
    unsigned short next[MAXAPPLYING];
};

// What a typed name is matched against beside the exact name, for the
// questions of a batch, which look names up many times: where each word
// of a name begins, by the word's first byte in lower case (the parts of
// names a typed name may be, and at offset 0 the names a typed name may
// match in other case): words[wordfirst[c]] to words[wordfirst[c + 1] - 1];
// and the alias lines that apply. Empty until indexnames builds it: one
// question looks up only its own words (names.cpp).
struct nameindex {
    bool built = false;
    int wordfirst[257];
    wordat words[MAXWORDSTARTS];
    aliastable aliases;
};

// The units of a table and the transforms between them, made once for all
// the questions about one file: some 300 KiB, most of it the cache of
// distances and the names index, so the mode that asks owns one; made
// without zeroing it whole, since makeunits and indexnames clear what is
// read before it is written.
struct units {
    const base* table;
    char names[MAXUNITS][UNITNAMELEN];
    int nunits = 0;
    edge edges[MAXEDGES];
    int nedges = 0;
    int ofbase[MAXBASE];  // the unit of each base record, NOUNIT for none
    // The edges at each unit: at[first[i]] to at[first[i + 1] - 1].
    int first[MAXUNITS + 1];
    int at[2 * MAXEDGES];
    // Names by hash, for the exact match a batch line tries many times:
    // unit + 1 in a slot, 0 for none.
    int slot[HASHSLOTS];
    unsigned char length[MAXUNITS];  // each name's length
    // The alias files as readaliasfiles read them (the caller keeps them).
    const aliasfiles* aliases;
    nameindex index;
    // Steps from every unit to unit t, filled when t is first asked for:
    // a script asks for the same few targets again and again.
    short dist[MAXUNITS][MAXUNITS];
    bool known[MAXUNITS];
};

// Fills u, a fresh record (units u;), from the table and the aliases
// (kept by the caller for as long as u is asked), of which those whose
// target it holds name its units.
void makeunits(const base* table, const aliasfiles* aliases, units* u);

// What a question is asked of: the table at path read into table (as
// loadtable), the alias files into aliases and the units of both into u,
// each a fresh record. Returns done, or badinput after loadtable's message.
outcome loadunits(const char* path, base* table, aliasfiles* aliases, units* u, FILE* err);

// The unit of u named exactly by name as a script sees it, or NOUNIT.
int exactunit(const units* u, const char* name);

// Whether text, as an alias file holds it, names units of u exactly, as an
// alias's target must: one unit name, or several with " | " between them.
bool isunitname(const units* u, const char* text);

// The units of u that an alias's target names beside a table of one's
// own, which need not have them all: one unit name, or those of several
// (" | " between them) that u holds; none when the target is one name
// that u does not hold. Into out (MAXUNITS), each once; returns how many.
int aliastargets(const units* u, const char* target, int* out);

// The separator of the units in an alias's target that names several.
constexpr const char* ALIASOR = " | ";

// A name as a script sees and types it: the bytes of the field without the
// NUL bytes and blanks after it, in esc::name's form (a NUL inside the
// name too). out holds UNITNAMELEN.
void unitname(const char* name, char* out);

// An ASCII letter in lower case, any other byte as it is: here, so that the
// matching's loops over names need no call for each byte, and constant so
// that tables made when the program is built may use it.
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// Whether the n bytes at a and at b are the same letters, in any case.
inline bool sameletters(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// The FNV-1a hash of the n bytes at s, of their ASCII letters in lower
// case when anycase: the one hash of names, constant for the tables made
// when the program is built.
constexpr unsigned namehash(const char* s, size_t n, bool anycase)
{
    unsigned h = 2166136261u;
    for (size_t i = 0; i < n; i++)
        h = (h ^ (unsigned char)(anycase ? lower(s[i]) : s[i])) * 16777619u;
    return h;
}

// cli/answer.cpp: where a question's answer and complaints go, the answer,
// and the table form.

// What became of one question.
enum class asked {
    answered,
    nounit,      // a name that names no unit
    ambiguous,   // a name, or words, that several units or readings answer to
    noroute,     // no route from FROM to TO
    outofrange,  // a quantity or an answer beyond a double's range
    misuse,      // not a question: not a number, no unit, too many words, a line too long
    partial,     // a table whose rows beyond a double's range say so in place of a number
};

// The outcome of a mode that answered questions that came out so.
outcome answeroutcome(asked a);

// Where the messages of one question go, and, in a batch, its line.
struct asker {
    FILE* out;
    FILE* err;
    const char* file;
    long line;   // 0 on the command line
    int digits;  // significant digits in an answer
    // The person's locale writes the decimal mark as a comma, so a comma
    // typed in a quantity is the point; read once, when the asker is made,
    // and looked at only for a number that holds a comma.
    bool comma = commamark();
    // Each answer must be one line (a batch's), so a table is refused.
    bool oneline = false;
};

// A message for one question on a->err, after what a->out holds so far.
void complain(const asker* a, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// The question a line or a command line asks: the quantity as typed and
// the units.
struct question {
    const char* qty;
    int from, to;  // to: NOUNIT for a table
};

// Answers a question on a->out: "QTY FROM = VALUE TO", or without TO the
// table of the units FROM converts to (unittable). Anything but answered
// comes after a message.
asked answer(const asker* a, units* u, const question* k);

// Prints "LEFT FROM = VALUE TO" on a->out ("LEFT = VALUE TO" when from is
// nullptr, for a LEFT that names its units itself), v the quantity in TO
// (zero: the quantity was 0, so a value of 0 lost no digits). Returns
// answered, or outofrange after a message when v is beyond a double's
// range or lost its digits to the bottom of it. The one check of an
// answer with TO.
asked answerin(const asker* a, const char* left, const char* from, long double v, bool zero,
               const char* to);

// An answer's value with digits significant digits, but never more than
// the shortest text that reads back as the same double holds, laid out as
// valuetext lays it out. out holds VALUELEN.
void answertext(double v, int digits, char* out);

// The table form, one shape for every unit: a heading "LEFT:" (the
// quantity and the unit as the table names it), then one row a unit, its
// name in its cells, its factor in its cell, "=" and the product. First
// the rows of FROM's own group as the screen shows a base unit's (for a
// unit that is no base, the base units of the groups that hold it), then
// every other unit that a route reaches, once, in the order of the table,
// with the factor of the route an answer with TO takes. A row whose product
// is beyond a double's range says "out of range" or "too small" in place of
// its number, and the table is then partial, after a message. A oneline
// asker gets misuse, after a message, and no table.
asked unittable(const asker* a, units* u, const char* left, int from, double q);

// The parts of a table, for the tables that are no table's units: the
// heading, which returns misuse after a message where the asker is oneline
// (and answered else); one row (a name field of NAMELEN bytes; factor nullptr leaves
// its cell blank, for a row no factor gives), v its product, partial when
// it is beyond a double's range; and the end, which says so when got is
// partial.
asked tablehead(const asker* a, const char* left);
asked tablerow(const asker* a, const char* field, const double* factor, long double v);
asked tableend(const asker* a, const char* left, asked got);

// cli/si.cpp: the SI's prefixes and symbols.

// What a word reads as in the SI: its symbol as the SI writes it (the
// stand-ins u and K for the micro sign and k given way) and its name.
struct sireading {
    char symbol[16];
    char name[32];
};

// Whether word, as typed, is an SI unit symbol (a base or named unit, bit,
// byte, b, B, the litre and the tonne) or one of the 24 prefixes and one
// of those symbols. Fills *r when it is.
bool sireads(const char* word, sireading* r);

// cli/names.cpp: the names people type, and the words of FROM and TO.

// Words i to j - 1 of w, one blank apart, into out (size bytes, at least
// 8); false when they do not fit, with out cut short and ending in "..."
// for a message. Inline here, as every split of a batch line joins words.
inline bool joinwords(const char* const* w, int i, int j, char* out, size_t size)
{
    size_t len = 0;
    out[0] = 0;
    for (int k = i; k < j; k++) {
        size_t wlen = strlen(w[k]);
        if (len + wlen + 2 > size) {
            if (k > i)
                out[len++] = ' ';
            if (len > size - 4)
                len = size - 4;
            size_t room = size - 4 - len;  // before "..." and the end
            memcpy(out + len, w[k], room);
            memcpy(out + len + room, "...", 4);
            return false;
        }
        if (k > i)
            out[len++] = ' ';
        memcpy(out + len, w[k], wlen + 1);
        len += wlen;
    }
    return true;
}

// How well a text names a unit, best first.
enum fit { EXACT, ALIAS, ANYCASE, PLURAL, GRIDNUMBER, PARTIAL, NOFIT };

struct match {
    int unit;  // or NOUNIT, or SEVERAL (hits lists them)
    fit how;
    int hits[MAXUNITS];  // each unit once, in the table's order of units
    int nhits;
    // The text read as an SI symbol, whose case is its meaning: no other
    // case of it was taken.
    bool si;
    sireading reading;

    void add(int i);
};

// Finds the unit that arg names (see names.cpp). Fills *m.
void findunit(const units* u, const char* arg, match* m);

// Builds u's names index, once: for a batch, whose many questions look
// names up many times. Without it each question looks up its own words in
// the names and the aliases themselves; the matches are the same.
void indexnames(units* u);

// Whether an alias that applies in u is text, as typed, and names a unit.
bool isalias(const units* u, const char* text);

// Every alias that applies in u and names a unit, each once, into out
// (MAXAPPLYING), building the index, as a question that looks at every
// name does. Returns how many.
int aliasnames(units* u, const char** out);

// Reads the words after a quantity, rest, as FROM and TO into k's units.
// A tab, when there is one, separates FROM and TO itself; so does a word
// "to" between them. A name that several units answer to is the one of
// them that has a route to the other side. Anything but answered comes
// after a message.
asked readunits(const asker* a, units* u, char* rest, question* k);

// cli/number.cpp: a quantity as typed.

// A quantity: an optional sign, then digits with at most one point (at
// least one digit) and an optional exponent, or a fraction of whole
// numbers (3/4, 1 1/2) or with a vulgar fraction character (½, 1½, 1 ½);
// nothing else. Where a->comma, one comma in place of the point is the
// point. Returns answered with *value set, or misuse or outofrange after a
// message.
asked quantity(const asker* a, const char* text, double* value);
// The same in long double, for the scales' offsets.
asked quantityl(const asker* a, const char* text, long double* value);

// Whether text, after the sign of a quantity, begins like one: a digit, a
// point and a digit, or a fraction character that is all of text (-½).
bool beginsquantity(const char* text);

// Whether text is meant as a number (one that quantity would take, or
// refuse only for its range or a denominator of 0): a word of a sum.
bool isnumberword(const asker* a, const char* text);

// cli/forms.cpp: where the questions that a factor table alone cannot
// answer enter, before the table's names are matched.

// Answers the question "QTY REST" when it is one of the forms below (REST
// as a batch line gives it, or the command line's words: a tab, when there
// is one with a TO after it, keeps FROM and TO apart). Returns false, with
// nothing said, for any other question; else true with *got set.
bool askform(const asker* a, units* u, const char* qty, const char* rest, asked* got);

// Whether a quantity as typed is one that a form reads itself (5'11"),
// not a number for quantity to judge.
bool formquantity(const char* qty);

// cli/scales.cpp: temperatures and fuel economy, from one small table of
// their exact definitions (not a table file's): degree Celsius, degree
// Fahrenheit, kelvin and degree Rankine; litre/100 km, kilometre/litre,
// US mpg and imperial mpg. Their names are matched before a table's.

// Answers "QTY FROM [TO]" when FROM, and TO when given, name scales (the
// single letters C, F, K, R in either case only when both do, or FROM
// stands alone, and u names no unit by the letter; K the kelvin also
// else), or one of them names a scale by more than a letter beside a unit
// that is none (which is an error): a temperature below absolute zero and
// a fuel economy of 0 or less are errors too. Returns false, with nothing
// said, for any other question.
bool scaleform(const asker* a, const units* u, const char* qty, const char* rest, asked* got);

// Whether text names a scale (a single letter too, when letters).
bool isscaleword(const char* text, bool letters);

constexpr int MAXSCALENAMES = 128;  // room for the names scalenames gives

// The names of the scales as --names lists them (no single letter), into
// out (MAXSCALENAMES). Returns how many.
int scalenames(const char** out);

// cli/mixed.cpp: sums of units of one kind.

// Answers "QTY REST" when it is a sum of numbers and units (5 ft 11 in,
// 5'11"), a whole number and a fraction typed apart (1 1/2 cup), or asks
// for a TO that is a sum (ft+in, ft;in). Returns false, with nothing said,
// for any other question.
bool sumform(const asker* a, units* u, const char* qty, const char* rest, asked* got);

// cli/route.cpp: routes from one unit to another through the table.

// True when two figures for one factor differ by more than one part in
// 10^9 of want: the tolerance of --check and of routes that disagree.
bool disagree(long double got, long double want);

constexpr int ROUTELEN = 1024;  // a route as a message shows it, and its end

// A route of steps from one unit to another.
struct route {
    int steps[MAXUNITS];  // edge numbers, in order
    int n = 0;
};

// The shortest routes to one unit: dist[] of every unit from it in steps,
// -1 when unreached. A route's factors are combined first, with a wider
// range than a double's, so that no step in the middle overflows or
// underflows.
struct paths {
    const short* dist;
    route first;  // the first shortest route found to the target
    long double factor = 0;
    route other;  // a route as short whose factor disagrees with the first's
    long double otherfactor = 0;
    bool disagree = false;
    int walked = 0;
};

// The steps from every unit to unit t (-1: unreached), made once for each
// t and kept in u.
const short* distances(units* u, int t);

// Walks every shortest route from from to target into p (p->dist set by
// distances for target), keeping the first and the first that disagrees
// with it.
void shortest(const units* u, paths* p, int from, int target);

// "metre > inch > foot (in inch, foot)" for a message, into out (ROUTELEN).
void routetext(const units* u, int from, const route* r, char* out);

// cli/convert.cpp: --convert, one question from the command line or a
// batch of them from standard input.

// kestrum --convert QTY WORDS...: r's words are split into FROM and TO as
// a batch line's are; one word is FROM alone, and two of which one holds a
// blank are FROM and TO as they stand; an empty word is an error. Answers
// carry r's digits significant digits; the table is read from file.
outcome toolconvert(const request* r, const char* file, FILE* out, FILE* err);

// kestrum --convert -: one question "QTY FROM TO" a line from in, each
// answered on one line of out as toolconvert would: an empty line for an
// empty one and for one that fails, whose message goes to err with its
// line number. Returns badinput when any line failed or the file cannot be
// read.
outcome toolbatch(const request* r, const char* file, FILE* in, FILE* out, FILE* err);

// Whether r's words, as --convert would read them (QTY first), ask a
// question that the table in file answers; nothing is written.
bool answerable(const request* r, const char* file);

// cli/list.cpp: --list and --names.

// kestrum --list: every base unit ("BASE<TAB>BASE<TAB>1") and each of its
// transforms ("BASE<TAB>NAME<TAB>FACTOR"), names as unitname gives them,
// factors in the shortest text that reads back as the same double.
outcome toollist(const char* file, FILE* out, FILE* err);

// kestrum --names: every unit name of the table, as unitname gives them,
// and every alias whose target is one, sorted by their bytes and each
// once, one a line.
outcome toolnames(const char* file, FILE* out, FILE* err);

// cli/check.cpp: --check, of the table and the alias files.

constexpr int FINDINGLEN = 1024;  // one finding after its "FILE", and its end
constexpr int QUOTEDLEN = 246;    // a quote, 240 bytes of a name or line, "...", a quote, the end

// What one check run reports into: each finding a line of out, after file.
struct report {
    FILE* out;
    const char* file;  // as shown: safe already
    long found;
};

// Writes one finding (only %d, %zu and %s formats, which need no locale).
void finding(report* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// A name field in quotes for a finding, without the NUL bytes that fill
// the field after it, in esc::quoted's form. out holds QUOTEDLEN.
void quotedname(const char* name, char* out);

// True when a and b are the same name field.
bool samename(const char* a, const char* b);

// How a file's bytes are held for the check of its lines.
enum class held {
    none,    // an empty file: no bytes to hold
    mapped,  // a mapping, whose pages may be let go once passed
};

// A table file as --check reads it: its bytes, and the table that the one
// reading of them gave, noting where each part came from.
struct tablefile {
    const char* text = nullptr;
    size_t len = 0;
    held how = held::none;
    base table[MAXBASE];
    readwatch watch;

    tablefile() = default;
    tablefile(const tablefile&) = delete;
    tablefile& operator=(const tablefile&) = delete;
    ~tablefile();
};

// Opens path and reads it into f: a regular file mapped, so that its pages
// come and go as they are passed; a pipe first copied in bounded chunks
// to an unnamed temporary file, which is then mapped. Returns done, or
// badinput after a message on err.
outcome opentablefile(const char* path, tablefile* f, FILE* err);

// kestrum --check FILE: names FILE on the first line of out, reports each
// doubtful entry of the table (see checktable), each line of the file that
// the reading does not take as written (see checklines), a file without a
// table, and what the alias files would not give for it, then a line that
// counts them. Returns done when there is none, findings when there is one
// or more, badinput after a message on err when the file cannot be read.
outcome toolcheck(const char* file, FILE* out, FILE* err);

// Reports on out, one line each beginning with file and ": ", what a person
// curating the table wants to know: a transform and the way back whose
// factors multiply to more than 1e-9 away from 1; two routes to one target
// (A to B to X against A to X) that differ by more than 1e-9 of the latter;
// a name listed twice in one base unit; a factor of 0 or infinity; a name
// that a save and a new reading would not give back; an empty base unit
// that a save would drop. file is shown as given. Returns how many lines it
// wrote.
long checktable(const base* table, const char* file, FILE* out);

// cli/lines.cpp: the check of a table file's lines.

// Reports into r, as "file:LINE: ...", the lines of f's text that every
// reading takes otherwise than a person wrote them: words at the end of a
// line that no number follows (dropped), a line that gives more than one
// transform, the lines after a group's 14th transform and the group after
// the 20th (ignored). Passes the lines once, in order, letting a mapping's
// pages go once passed. Returns how many lines it wrote.
long checklines(const tablefile* f, report* r);
