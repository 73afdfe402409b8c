// Helpers for screen tests: key words for typed text, the cell buffer as
// rows of text and attribute letters, small table builders and checks, and
// command lines run through the tools.
#pragma once

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/script.h"
#include "screen/screen.h"
#include "table/table.h"

// A typed character as a key word (scan code of a letter key, so it is
// never one of the key words the areas react to).
inline int ch(char c) { return 0x1E00 | (unsigned char)c; }

// Row y of the screen as text: code 0 as '~', box lines as - | +, any
// other code below 32 or above 127 as '?'.
std::string row(int y);

// Row y's attributes, one letter per cell: '.' 7, 'b' 9, 'r' 12, 'w' 15,
// 'G' 19, 'Q' 62, 'L' 67, '?' anything else.
std::string attrs(int y);

// The whole screen as 25 rows of text.
std::vector<std::string> screen();

// Text of cells x0..x1 (inclusive) of row y, and their attribute letters.
std::string cells(int y, int x0, int x1);
std::string cellattrs(int y, int x0, int x1);

// A key script that lives as long as the test: set it, then run the area.
struct keys {
    std::vector<int> k;
    keys(std::initializer_list<int> list) : k(list) { scriptkeys(k.data(), (int)k.size()); }
    explicit keys(const std::vector<int>& list) : k(list) { scriptkeys(k.data(), (int)k.size()); }
};

// Where the cursor stood each time a key was read, as "col,row" (1-based),
// while this lives; the keys still come from the script.
struct cursortrail {
    std::vector<std::string> at;
    cursortrail();
    ~cursortrail();
};

// Key words typing each character of s.
std::vector<int> typing(const char* s);

// Copies s into a 17-byte name field, NUL-filled.
inline void setname(char* name, const char* s)
{
    memset(name, 0, NAMELEN);
    memcpy(name, s, strnlen(s, NAMELEN));
}

// A name field as a string of exactly 17 bytes, NULs included.
inline std::string name17(const char* name) { return std::string(name, NAMELEN); }

// s as name17 shows a field that holds it: NUL-padded to 17 bytes.
inline std::string padname(const char* s)
{
    std::string n(s, strnlen(s, NAMELEN));
    n.resize(NAMELEN, '\0');
    return n;
}

// Empties the table and resets isEdited, as at start-up with no file.
void emptytable(base* table);

// Adds a transform at the end of a base.
void addxform(base* b, const char* name, double factor);

// Selects transform slot sel of the list and its name (col 3) or factor
// (col 22) cell, as the list's own moves leave the selection.
inline void selectxform(dogroup& g, int sel, int col)
{
    pickxform(&g, sel);
    g.xcol = col;
}

// Slots from count on are empty, as every change must leave them.
void expectfreeslotsempty(const base* b);

// Joins two key or input lists.
template <class T>
std::vector<T> operator+(std::vector<T> a, const std::vector<T>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A parameterised test's name from its case's words, as ctest lists it:
// each word begun with a capital and run together, anything but letters
// and digits left out ("NULs join words" gives "NULsJoinWords").
std::string casename(const std::string& what);

// Reads a temporary file from its start, then closes it.
std::string slurp(FILE* f);

// One command line run through clirun: its exit status, what it printed,
// whether it asks for the screen program and the file that would read (""
// when it names none). input is what the command line finds on standard
// input.
struct cliresult {
    int status;
    std::string out, err, file;
    bool screen;
};
cliresult runcli(std::vector<std::string> args, const std::string& input = "");
