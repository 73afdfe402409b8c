// The records that live for the whole run: the selection (dogroup) and the
// quantity field (edit), and the run itself from intro to save question.
#pragma once

#include <cstddef>
#include <cstdio>

#include "table/table.h"

constexpr int NUMLEN = 16;  // cells in the quantity field and a factor text

// The selection in the base unit grid and in the conversion list.
class dogroup {
public:
    int baserow = 1;  // screen row of the selected base name, 1 to 5
    int basecol = 3;  // screen column where its cell begins: 3, 22, 41, 60
    int basesel = 0;  // selected base unit, 0 to 19
    int xrow = 10;    // screen row of the selected list row, always xsel + 10
    int xcol = 3;     // 3 for the name cell, 22 for the factor cell
    int xsel = 0;     // selected transform slot, 0 to 13

    double dounit(double quantity, base* table);        // base unit grid
    void editbase(base* table);                         // base name editor
    double editconvert(double quantity, base* table);   // conversion list
    void editunit(double quantity, base* table);        // entry editor
    void doconvert(double quantity, base* table);       // conversion table
};

// The quantity field.
class edit {
public:
    int col = 65;            // cursor column, 1-based, always 65 + pos
    int pos = 0;             // cursor index in text, 0 to 15
    char text[NUMLEN] = {};  // digits, '.' or NUL; no terminator when full

    double number(double quantity);
};

// How a session ended. SAVEFAILED: its message is on the screen and the
// savenote holds the line for standard error. LEFTATNOTICE: the person left
// where the screen could not be shown (con.left), without the question.
enum sessionend { SESSIONDONE = 0, SAVEFAILED = 1, LEFTATNOTICE = 2 };

// Runs one whole session on the current backend: reads the configuration
// named by the command line, shows the intro and the main screen, runs the
// focus cycle and, after a change, the save question.
sessionend session(int argc, char** argv, savenote* note);

// Command-line modes that need no screen (--help, --version, ...). Returns
// the exit status when the command line was handled here, or -1 when the
// screen program should run, with its FILE as argv[1] (null when the
// command line names none).
int cli(int argc, char** argv);
