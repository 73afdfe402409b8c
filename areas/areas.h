// What the areas share: for the three in-place editors, one overwrite-mode
// field routine, one End rule and the value of a number field, and the key
// loop of the two editors that change the table; for the conversion list
// and the entry editor, the one way the list's selection moves to a slot.
#pragma once

class dogroup;

// A fixed-width field edited in overwrite mode. Cell p of text is drawn at
// (x + p, y) in attr; the cursor for it is column x + p + 1, row y + 1.
struct field {
    char* text;
    int len;
    int x, y;
    int attr;
    int (*take)(int ch);  // what the field stores for typed ch; 0 drops it
};

// The End rule: from the first cell, pass over characters and over a single
// empty cell that has a character right after it; stop on any other empty
// cell or on the last cell. Returns the position reached.
int endpos(const char* text, int len);

// Acts on one key other than Tab and Esc: moves (Left, Right, Home, End),
// erases (Backspace, Del, PgUp) or stores what the field takes for a typed
// character, and leaves the cursor on the cell of *pos. A printable typed
// character that the field drops rings the bell, so that a mistyped "," or
// "-" is never lost without a sign; keys that type nothing stay silent.
// Returns false for the four moving keys, true for every other key, so
// callers can tell edits from moves.
bool fieldkey(field* f, int* pos, int key);

// The key loop of the base name editor and the entry editor: reads keys
// into f from its first cell until Tab or Esc. Every key but Tab and the
// four moving keys is an edit and sets isEdited, Esc and refused keys
// included, so opening and leaving with Esc is enough for the save question.
// Returns whether an edit was read. Places no cursor before the first key.
bool editfield(field* f);

// The value of a number field (the quantity, a typed factor): the longest
// leading run of digits with at most one point, read from at most len
// cells and never past a NUL, with a decimal point whatever the locale.
// No digits at all ("", ".", an empty first cell) gives 0.
double fieldvalue(const char* text, int len);

// What a number field (the quantity, a typed factor) stores for typed
// character ch: a digit or "." as typed, and a "," as "." where the
// person's decimal mark is the comma (con.comma); 0 for anything else.
int numchar(int ch);
// What a name field stores: ch when printable, 32 to 126, except the group
// marker "*"; 0 for anything else.
int namechar(int ch);

// Selects transform slot sel in the conversion list and the row that shows
// it (xrow always follows xsel); the selected cell, xcol, stays. list.cpp.
void pickxform(dogroup* g, int sel);
