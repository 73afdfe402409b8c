// The fixed picture of the screen: the intro and the main screen's frame,
// help lines and grid of base names, where in the grid a base unit is and
// where the conversion list's cells are; the drawing of a fixed-width text
// and of blanks, which every area uses; and how a factor and a result show
// in the conversion table, which the command line prints the same way.
#pragma once

#include "table/table.h"

// The cell of base unit i in the grid: 4 columns of 5 names, filled column
// by column; gridcol is the column of the cell's first byte.
constexpr int gridrow(int i) { return 1 + i % 5; }
constexpr int gridcol(int i) { return 3 + 19 * (i / 5); }

// The conversion list in the bottom box: transform slot i on row
// listrow(i); in each row the name cell, the factor cell, "=" and the
// product, from left to right. The width of the factor cell places the
// rest, and the product runs up to LISTRIGHT.
constexpr int FACTORCOLS = 18;  // cells of a factor in the conversion list
constexpr int listrow(int i) { return 10 + i; }
constexpr int NAMEX = 3;                                  // first cell of a name
constexpr int FACTORX = NAMEX + NAMELEN + 1;              // first cell of a factor: 21
constexpr int EQUALSX = FACTORX + FACTORCOLS + 2;         // the "=": 41
constexpr int PRODUCTX = EQUALSX + 1;                     // first cell of a product: 42
constexpr int LISTRIGHT = 76;                             // last cell a row's text covers
constexpr int PRODUCTCOLS = LISTRIGHT - PRODUCTX + 1;     // cells of a product: 35
// The two values of dogroup::xcol: the name cell's first cell, and the
// cursor column (1-based) of the factor cell's first cell.
constexpr int XCOLNAME = NAMEX;
constexpr int XCOLFACTOR = FACTORX + 1;

// The intro picture: 25 rows of 80 cells, each a character then an attribute.
extern const unsigned char IMAGEDATA[4000];

// Shows the intro screen and waits for one key, which is discarded.
void drawintro();

// Draws the main screen: both boxes, the help lines and the 20 base names.
void drawscreen(base* table);

// Draws len bytes of a fixed-width text from cell (x, y) on, a NUL as an
// empty cell: a name, the quantity.
void puttext(const char* text, int len, int attr, int x, int y);

// Draws the 17 bytes of a name from cell (x, y) on, as puttext does.
void putname(const char* name, int attr, int x, int y);

// Writes blanks in cells x0 to x1 of row y.
void putblanks(int attr, int x0, int x1, int y);

// A factor as its cell shows it, right-aligned in FACTORCOLS characters:
// "%18.9f" when that fits, else the shortest text that reads back as the
// same double (fixed, else with an exponent), else the closest "%.Ng" that
// fits; a number that is not finite as the console spells it (nonfinite).
// out holds FACTORCOLS + 1.
void factorcell(double factor, char* out);

constexpr int VALUELEN = 32;    // room for a value's text and its end
constexpr int SHOWNDIGITS = 15;  // significant digits of a value on the screen

// A product or a converted quantity as the conversion table shows it: up to
// SHOWNDIGITS significant digits (or as many as the command line's --digits
// asks) as "%.*g" gives them in the C locale, a number that is not finite
// as the console spells it (nonfinite). Returns the text's length; out
// holds VALUELEN.
int valuetext(double v, char* out, int digits = SHOWNDIGITS);

// Prints factor into the factor cell of row y in attribute attr, leaving the
// cursor after it, as formatted output does.
void putfactor(double factor, int attr, int y);
