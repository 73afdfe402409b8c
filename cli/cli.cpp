// The command line read into one request: the options, the operands each
// mode takes, the errors that must stop the program before it takes over
// the terminal; then the mode it asks for, run, and the one map from a
// mode's outcome to the exit status. Nothing here touches the terminal.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "screen/screen.h"
#include "util/msg.h"
#include "util/textbuf.h"

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "1.0"
#endif

static const char USAGE[] =
    "Usage: kestrum [FILE]\n"
    "       kestrum --convert QTY FROM [TO] [-d N] [-f FILE]\n"
    "       kestrum --convert - [-d N] [-f FILE]\n"
    "       kestrum --list [-f FILE]\n"
    "       kestrum --check [FILE]\n"
    "       kestrum --names [-f FILE]\n"
    "       kestrum --help | --version\n"
    "\n"
    "A full-screen units converter. The unit table is read from FILE, by\n"
    "default the first that exists of ./convert.cfg, your own table\n"
    "$XDG_CONFIG_HOME/kestrum/convert.cfg (~/.config/kestrum/convert.cfg) and\n"
    "the table installed with kestrum. After a change, Esc asks whether to\n"
    "save the table back into its file; the installed table is never\n"
    "written, a save of it goes to your own. Reach a file whose name begins\n"
    "with \"-\" as ./-name or after \"--\".\n"
    "\n"
    "Keys. Tab passes the keyboard to the next area; Esc ends the program.\n"
    "  Quantity field   type digits and \".\"; Left Right Home End move,\n"
    "                   Backspace and Del erase, PgUp erases to the end;\n"
    "                   Tab converts (nothing typed counts as 1)\n"
    "  Base unit grid   arrows move; Home End PgUp PgDn jump to the corners;\n"
    "                   Del clears the base unit; F2 edits its name\n"
    "  Conversion list  Up Down choose a row, Left Right the name or factor;\n"
    "                   Ins inserts an empty transform, Del deletes one;\n"
    "                   F2 edits the name or factor\n"
    "  Editors          type over the field; Left Right Home End move,\n"
    "                   Backspace and Del erase, PgUp erases to the end;\n"
    "                   Tab or Esc ends (Esc counts as an edit)\n"
    "  Save question    Y or Enter saves, N leaves the file unchanged\n"
    "\n"
    "Options:\n"
    "  -c, --convert QTY FROM TO\n"
    "                          print QTY FROM in the unit TO, by the shortest\n"
    "                          route through the table (\"to\" may stand\n"
    "                          between them); FROM and TO are unit names as\n"
    "                          people type them: a name, an alias such as km\n"
    "                          or ft, in other case where a symbol's case\n"
    "                          means nothing, a plural, a word or spelled-out\n"
    "                          start of a name, #N for a base unit's number;\n"
    "                          QTY may be a fraction (3/4, 1 1/2) or a sum\n"
    "                          of units (5 ft 11 in, \"5'11\\\"\"), TO a sum of units\n"
    "                          (ft+in, 'ft;in'); temperatures and fuel economy\n"
    "                          by their definitions (-c 100 C F, -c -40 F C,\n"
    "                          -c 7.5 L/100km US mpg)\n"
    "  -c, --convert QTY FROM  print QTY in every unit FROM converts to\n"
    "                          (-c 100 cm; -c 100 C gives every temperature\n"
    "                          scale); exit 1 when a row is out of range\n"
    "  -c, --convert -         read lines \"QTY FROM TO\" from standard input\n"
    "                          and answer each on a line of its own (an empty\n"
    "                          line for one that fails)\n"
    "  --list                  print every unit as BASE, NAME and FACTOR\n"
    "                          separated by tabs\n"
    "  --names                 print every unit name and alias of the table,\n"
    "                          sorted, one a line (for shell completion)\n"
    "  --check [FILE]          report factors that disagree, repeated names,\n"
    "                          lines the reading drops and entries a save would\n"
    "                          not keep; exit 1 if there are any\n"
    "  -d, --digits N          give --convert's answers N significant digits,\n"
    "                          1 to 17 (15 unless asked), never more than the\n"
    "                          number holds\n"
    "  -f, --file FILE         read the table from FILE\n"
    "  -h, --help              show this help and exit\n"
    "  --version               show the version and exit\n"
    "  --                      end the options; a QTY such as -5 needs none\n"
    "\n"
    "Exit status: 0 when all went well; 1 when a save failed, --check found\n"
    "something, a table of --convert was printed in part (a row out of range)\n"
    "or the output could not be written; 2 for a wrong command line, a file\n"
    "that cannot be read or a question not answered; 128+N after signal N.\n";

int exitstatus(outcome o)
{
    switch (o) {
    case outcome::done:
        return 0;
    case outcome::findings:
    case outcome::partial:
    case outcome::unwritten:
        return 1;
    case outcome::badinput:
        break;
    }
    return 2;
}

void* xmalloc(size_t n)
{
    void* p = malloc(n);
    if (!p) {
        errline(stderr, "%s", strerror(ENOMEM));
        exit(exitstatus(outcome::badinput));
    }
    return p;
}

// Flushes out and reports a failed write (a full disk, a closed pipe) the
// way a script can see it. Returns o, or unwritten when the write failed.
static outcome finish(FILE* out, FILE* err, outcome o)
{
    if (fflush(out) != 0 || ferror(out)) {
        errline(err, "cannot write output: %s", strerror(errno));
        return outcome::unwritten;
    }
    return o;
}

// Reads N of -d N: 1 to MAXDIGITS. Returns false after a message.
static bool digitsarg(const char* opt, const char* text, int* digits, FILE* err)
{
    char* end;
    long n = strtol(text, &end, 10);
    if (text[0] < '0' || text[0] > '9' || *end || n < 1 || n > MAXDIGITS) {
        errline(err, "option '%s' takes a number of digits from 1 to %d, not '%s'", safe(opt).s,
                MAXDIGITS, safe(text).s);
        return false;
    }
    *digits = (int)n;
    return true;
}

// What an option takes from the argument after it (or after its "=").
enum class takes { nothing, file, digits };

// The options: their names, the mode each chooses (screen for none) and
// the argument each takes.
struct flag {
    const char* shortname;  // or nullptr
    const char* longname;
    climode what;
    takes arg;
};

static const flag FLAGS[] = {
    {"-h", "--help", climode::help, takes::nothing},
    {nullptr, "--version", climode::version, takes::nothing},
    {"-c", "--convert", climode::convert, takes::nothing},
    {nullptr, "--list", climode::list, takes::nothing},
    {nullptr, "--names", climode::names, takes::nothing},
    {nullptr, "--check", climode::check, takes::nothing},
    {"-f", "--file", climode::screen, takes::file},
    {"-d", "--digits", climode::screen, takes::digits},
};

// The option that a names, with *value set to what follows its "=" when
// it is written --name=VALUE, or to what follows a short name at once
// (-d5, -fFILE): only an option that takes a FILE or a number may be;
// else nullptr. nullptr when a names none.
static const flag* findflag(const char* a, const char** value)
{
    *value = nullptr;
    for (const flag& f : FLAGS) {
        if ((f.shortname && strcmp(a, f.shortname) == 0) || strcmp(a, f.longname) == 0)
            return &f;
        if (f.arg == takes::nothing)
            continue;
        size_t n = strlen(f.longname);
        if (strncmp(a, f.longname, n) == 0 && a[n] == '=') {
            *value = a + n + 1;
            return &f;
        }
        if (f.shortname && strncmp(a, f.shortname, 2) == 0 && a[2]) {
            *value = a + 2;
            return &f;
        }
    }
    return nullptr;
}

// Whether a begins like a negative or signed number (-5, -40, +.5, -½),
// which is --convert's QTY and never an option.
static bool signednumber(const char* a)
{
    return (a[0] == '-' || a[0] == '+') && beginsquantity(a + 1);
}

// Reads argv into r. Options may come in any order, before or after the
// operands; "--" ends them; "-" and a word that begins like a number are
// operands. Returns false after a message on err.
static bool parse(int argc, char** argv, request* r, FILE* err)
{
    bool options = true;
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        if (options && strcmp(a, "--") == 0) {
            options = false;
            continue;
        }
        const char* value;
        bool operand = !options || a[0] != '-' || strcmp(a, "-") == 0 || signednumber(a);
        const flag* f = operand ? nullptr : findflag(a, &value);
        if (!f) {
            if (!operand) {
                errline(err, "unknown option '%s' (kestrum --help lists the options)", safe(a).s);
                return false;
            }
            if (options && a[0] == '-' && !r->dashed)
                r->dashed = a;
            if (r->nwords < MAXWORDS + 2)
                r->words[r->nwords++] = a;
            continue;
        }
        if (f->what == climode::help || f->what == climode::version) {
            r->what = f->what;  // answers at once, whatever else stands there
            return true;
        }
        if (f->what != climode::screen) {
            if (r->what != climode::screen) {
                errline(err, "'%s' and an earlier mode cannot go together (kestrum --help)",
                        safe(a).s);
                return false;
            }
            r->what = f->what;
        }
        // As the messages name it: -d5 as -d, --digits=5 as --digits.
        const char* name = value ? a[1] == '-' ? f->longname : f->shortname : a;
        if (f->arg != takes::nothing && !value) {
            if (i + 1 == argc) {
                errline(err, "option '%s' requires %s (kestrum --help)", name,
                        f->arg == takes::file ? "a FILE" : "a number of digits");
                return false;
            }
            value = argv[++i];
        }
        if (f->arg == takes::file) {
            r->file = value;
        } else if (f->arg == takes::digits) {
            if (!digitsarg(name, value, &r->digits, err))
                return false;
            r->digitsopt = name;
        }
    }
    return true;
}

// The name of a mode, as its option is written, for a message.
static const char* modename(climode m)
{
    for (const flag& f : FLAGS)
        if (f.what == m && m != climode::screen)
            return f.longname;
    return "the screen program";
}

// Adds " WORD" to *line as a shell reads it back: as it stands when every
// byte means nothing to a shell, else in single quotes, a quote in it
// written '\''. Returns false for a word that a message would show escaped
// (a control byte), which no command line typed from the message gives.
static bool addshellword(const char* w, textbuf* line)
{
    if (strcmp(safe(w).s, w) != 0)
        return false;
    bool plain = *w != 0;
    for (const char* p = w; *p; p++)
        plain = plain && ((unsigned char)*p >= 0x80 || strchr("%+,-./:=@^_", *p) ||
                          (*p >= '0' && *p <= '9') || ((*p | 0x20) >= 'a' && (*p | 0x20) <= 'z'));
    textadd(line, " ");
    if (plain) {
        textadd(line, w);
        return true;
    }
    textadd(line, "'");
    for (const char* p = w; *p; p++)
        textadd(line, *p == '\'' ? "'\\''" : p, *p == '\'' ? 4 : 1);
    textadd(line, "'");
    return true;
}

// A command line that asks again, as the words of r with the option -c
// before them and r's -f FILE after, for a message: "kestrum -c 3 ft m".
// Returns false when a word cannot be shown as typed; line->cut tells one
// that did not fit.
static bool asconvert(const request* r, textbuf* line)
{
    textadd(line, "kestrum -c");
    for (int i = 0; i < r->nwords; i++)
        if (!addshellword(r->words[i], line))
            return false;
    if (r->file) {
        textadd(line, " -f");
        return addshellword(r->file, line);
    }
    return true;
}

// r with its first operand taken as --convert's QTY and the rest as its
// FROM and TO.
static request asquestion(const request* r)
{
    request q = *r;
    q.qty = r->words[0];
    q.nwords = r->nwords - 1;
    for (int i = 0; i < q.nwords; i++)
        q.words[i] = r->words[i + 1];
    q.words[q.nwords] = nullptr;
    return q;
}

// Whether the operands of r, a command line for the screen, ask a question
// that the table answers, as a units user types one first (kestrum 3 ft m).
// Says so on err with the command line that asks it.
static bool offerquestion(const request* r, FILE* err)
{
    const char* qty = r->words[0];
    if (r->nwords < 2 || !(signednumber(qty) || beginsquantity(qty)))
        return false;
    request q = asquestion(r);
    if (!answerable(&q, findconfig(r->file)))
        return false;
    // Whole or not at all: a command cut short would be another command.
    char text[SAFELEN];
    textbuf again = textat(text, sizeof text);
    if (!asconvert(r, &again) || again.cut)
        return false;
    errline(err, "one configuration file at most, not '%s' as well; did you mean %s?",
            safe(r->words[1]).s, again.s);
    return true;
}

// The operands each mode takes, the options it uses, and the file they
// name. Returns false after a message on err.
static bool checkoperands(request* r, FILE* err)
{
    if (r->what == climode::convert) {
        if (r->nwords == 0) {
            errline(err, "--convert takes QTY FROM [TO] (kestrum --help)");
            return false;
        }
        *r = asquestion(r);
    }
    int most = r->what == climode::convert ? MAXWORDS : r->what == climode::list || r->what == climode::names ? 0 : 1;
    bool batch = r->what == climode::convert && strcmp(r->qty, "-") == 0;
    if (batch)
        most = 0;
    if (r->what == climode::screen && offerquestion(r, err))
        return false;
    if (r->what != climode::convert && r->digitsopt) {
        errline(err, "option '%s' is for --convert; %s does not use it (kestrum --help)",
                safe(r->digitsopt).s, modename(r->what));
        return false;
    }
    if (r->what != climode::convert && r->dashed) {
        errline(err, "unknown option '%s' (kestrum --help lists the options)", safe(r->dashed).s);
        return false;
    }
    if (r->nwords > most) {
        const char* extra = r->words[most];
        if (r->what == climode::screen)
            errline(err, "one configuration file at most, not '%s' as well", safe(extra).s);
        else if (batch)
            errline(err, "--convert - reads its questions from standard input, not '%s'",
                    safe(extra).s);
        else if (r->what == climode::convert)
            errline(err, "--convert takes QTY FROM [TO], not %d words (kestrum --help)",
                    r->nwords);
        else if (r->what == climode::list || r->what == climode::names)
            errline(err, "%s takes no '%s' (kestrum --help)",
                    r->what == climode::list ? "--list" : "--names", safe(extra).s);
        else
            errline(err, "--check takes one FILE at most (kestrum --help)");
        return false;
    }
    if (r->what == climode::convert && !batch && r->nwords == 0) {
        errline(err, "--convert takes QTY FROM [TO] (kestrum --help)");
        return false;
    }
    if (r->what == climode::screen || r->what == climode::check) {
        if (r->nwords && r->file) {
            errline(err, "one configuration file at most, not '%s' as well",
                    safe(r->words[0]).s);
            return false;
        }
        if (r->nwords)
            r->file = r->words[0];
    }
    return true;
}

// Runs the mode r asks for. Returns its outcome.
static outcome runmode(const request* r, FILE* in, FILE* out, FILE* err)
{
    if (r->what == climode::convert || r->what == climode::list || r->what == climode::check)
        tellbackup(findconfig(r->file), err);
    switch (r->what) {
    case climode::help:
        fputs(USAGE, out);
        return outcome::done;
    case climode::version:
        fputs("kestrum " KESTRUM_VERSION "\n"
              "Copyright (C) 2026 the Kestrum developers\n"
              "License MIT: <https://opensource.org/license/mit>\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n",
              out);
        return outcome::done;
    case climode::convert:
        if (strcmp(r->qty, "-") == 0)
            return toolbatch(r, findconfig(r->file), in, out, err);
        return toolconvert(r, findconfig(r->file), out, err);
    case climode::list:
        return toollist(findconfig(r->file), out, err);
    case climode::names:
        return toolnames(findconfig(r->file), out, err);
    case climode::check:
        return toolcheck(findconfig(r->file), out, err);
    case climode::screen:
    case climode::wrong:
        break;
    }
    return outcome::done;
}

request clirun(int argc, char** argv, FILE* in, FILE* out, FILE* err)
{
    request r;
    if (argc < 2)
        return r;
    if (!parse(argc, argv, &r, err) || !checkoperands(&r, err)) {
        r.what = climode::wrong;
        r.result = outcome::badinput;
        return r;
    }
    if (r.what != climode::screen)
        r.result = finish(out, err, runmode(&r, in, out, err));
    return r;
}

request clirun(int argc, char** argv, FILE* out, FILE* err) { return clirun(argc, argv, stdin, out, err); }

request cli(int argc, char** argv) { return clirun(argc, argv, stdin, stdout, stderr); }
