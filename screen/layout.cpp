// The fixed picture of the main screen: its two boxes, help lines and grid
// of base names, drawn once. The areas draw their own cells on top
// afterwards, with the text and blank drawing here. The intro screen is in
// intro.cpp.
#include "screen/screen.h"
#include "screen/console.h"

// A box frame over the whole width, from row top to row bottom.
static void box(int top, int bottom, int attr)
{
    ScreenPutChar(218, attr, 0, top);
    ScreenPutChar(191, attr, SCREENW - 1, top);
    ScreenPutChar(217, attr, SCREENW - 1, bottom);
    ScreenPutChar(192, attr, 0, bottom);
    for (int x = 1; x < SCREENW - 1; x++) {
        ScreenPutChar(196, attr, x, top);
        ScreenPutChar(196, attr, x, bottom);
    }
    for (int y = top + 1; y < bottom; y++) {
        ScreenPutChar(179, attr, SCREENW - 1, y);
        ScreenPutChar(179, attr, 0, y);
    }
}

// Draws the main screen from a cleared console: the top box, both help
// lines, the bottom box and all 17 bytes of every base name (a NUL shows as
// an empty cell). Reads the table and changes nothing.
void drawscreen(base* table)
{
    textmode(3);
    box(0, 6, REDFRAME);
    ScreenPutString("Base units above (hm, end, pgup, pgdn, arw, del), xform below (arw, del, ins).",
                    WHITE, 1, 7);
    ScreenPutString("Tab to areas, after editing.  f2 edits, esc exits.  Quantity:  ", WHITE, 1, 8);
    box(9, 24, BLUEFRAME);
    for (int i = 0; i < MAXBASE; i++)
        putname(table[i].name, GREY, gridcol(i), gridrow(i));
}

void puttext(const char* text, int len, int attr, int x, int y)
{
    for (int k = 0; k < len; k++)
        ScreenPutChar((unsigned char)text[k], attr, x + k, y);
}

void putname(const char* name, int attr, int x, int y) { puttext(name, NAMELEN, attr, x, y); }

void putblanks(int attr, int x0, int x1, int y)
{
    for (int x = x0; x <= x1; x++)
        ScreenPutChar(' ', attr, x, y);
}
