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

// How a session ended: where the person left (Esc in the focus cycle, or
// Esc or q at the too-small notice, con.left, where nothing is asked; a
// signal or a terminal gone end the run the same way), how the save went
// (NONE when none ran), and, for a run left with edits and no save, whether
// the table was kept in a rescue file.
enum class leftat { CYCLE, NOTICE };
enum class apartkept {
    NOTHING,  // nothing to keep: no edits, or a save question was answered
    KEPT,     // the edited table is in a rescue file that note->why names
    LOST,     // no rescue file could be written (note->why says why)
};
struct sessionend {
    leftat left = leftat::CYCLE;
    saveresult saved = saveresult::NONE;
    apartkept kept = apartkept::NOTHING;
};

// Runs one whole session on the current backend: reads the configuration
// file cf chose (chooseconfig), shows the intro and the main screen, runs
// the focus cycle and, after a change, the save question. Unless the save
// ended NONE or SAVED, its message is on the screen and note holds the line
// for standard error. A run left at the notice (con.left) after a change
// keeps the table in a rescue file (keepunsaved), named in note->why.
sessionend session(cfgstate* cf, savenote* note);

// The exit status for how the save of a session ended: 1 when it did not go
// through or another program's version had to be kept apart, else 0.
int savestatus(saveresult r);
