// The command line: the options that answer without the screen, and the
// errors that must stop the program before it takes over the terminal.
// Nothing here touches the terminal modes.
#include <cerrno>
#include <cstring>

#include "driver/driver.h"
#include "driver/tools.h"

#ifndef KESTRUM_VERSION
#define KESTRUM_VERSION "1.0"
#endif

static const char USAGE[] =
    "Usage: kestrum [FILE]\n"
    "       kestrum --convert QTY BASE [FILE]\n"
    "       kestrum --check [FILE]\n"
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
    "  --convert QTY BASE [FILE]  print the conversion table of QTY in the base\n"
    "                             unit BASE (a name, its start, or its number\n"
    "                             1 to 20), one transform a line\n"
    "  --check [FILE]             report factors that disagree, repeated names\n"
    "                             and entries a save would not keep; exit 1 if\n"
    "                             there are any\n"
    "  -h, --help                 show this help and exit\n"
    "  --version                  show the version and exit\n";

// Flushes out and reports a failed write (a full disk, a closed pipe) the
// way a script can see it. Returns status, or 1 when the write failed.
static int finish(FILE* out, FILE* err, int status)
{
    if (fflush(out) != 0 || ferror(out)) {
        fprintf(err, "kestrum: cannot write output: %s\n", strerror(errno));
        return 1;
    }
    return status;
}

int clirun(int argc, char** argv, FILE* out, FILE* err)
{
    if (argc < 2)
        return -1;
    const char* a = argv[1];
    if (strcmp(a, "-h") == 0 || strcmp(a, "--help") == 0) {
        fputs(USAGE, out);
        return finish(out, err, 0);
    }
    if (strcmp(a, "--version") == 0) {
        fputs("kestrum " KESTRUM_VERSION "\n"
              "Copyright (C) 2026 the Kestrum developers\n"
              "License MIT: <https://opensource.org/license/mit>\n"
              "This is free software: you are free to change and redistribute it.\n"
              "There is NO WARRANTY, to the extent permitted by law.\n",
              out);
        return finish(out, err, 0);
    }
    if (strcmp(a, "--convert") == 0) {
        if (argc < 4 || argc > 5) {
            fprintf(err, "kestrum: --convert takes QTY BASE [FILE] (kestrum --help)\n");
            return 2;
        }
        int status = toolconvert(argv[2], argv[3], findconfig(argc > 4 ? argv[4] : nullptr), out, err);
        return finish(out, err, status);
    }
    if (strcmp(a, "--check") == 0) {
        if (argc > 3) {
            fprintf(err, "kestrum: --check takes one FILE at most (kestrum --help)\n");
            return 2;
        }
        return finish(out, err, toolcheck(findconfig(argc > 2 ? argv[2] : nullptr), out, err));
    }
    int first = 1;  // where the file name stands
    if (strcmp(a, "--") == 0) {
        first = 2;
    } else if (a[0] == '-') {
        fprintf(err, "kestrum: unknown option '%s' (kestrum --help lists the options)\n", a);
        return 2;
    }
    // The screen program reads one file; a second name is most likely a
    // name with a blank that lost its quotes, and would open the wrong file.
    if (argc > first + 1) {
        fprintf(err, "kestrum: one configuration file at most, not '%s' as well\n", argv[first + 1]);
        return 2;
    }
    // The screen program takes its file from argv[1]; "--" alone names
    // none, which leaves the choice to findconfig.
    if (first == 2)
        argv[1] = argc > 2 ? argv[2] : nullptr;
    return -1;
}

int cli(int argc, char** argv) { return clirun(argc, argv, stdout, stderr); }
