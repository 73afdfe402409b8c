// The base unit grid in the top box: 4 columns of 5 names, filled column by
// column. The user moves the selection, clears a base unit or opens its name
// editor; the conversion table follows the selection.
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

// Draws the 17 name bytes of the selected base unit in its cell.
static void drawsel(const dogroup* g, const base* table, int attr)
{
    putname(table[g->basesel].name, attr, g->basecol, g->baserow);
}

// Selects base unit i and the cell that shows it.
static void pick(dogroup* g, int i)
{
    g->basesel = i;
    g->baserow = gridrow(i);
    g->basecol = gridcol(i);
}

// The base unit a move key selects from base unit i; -1 for other keys.
// Up and Down wrap inside their column, Left and Right inside their row.
static int moveto(int i, int key)
{
    switch (key) {
    case K_UP: return i % 5 == 0 ? i + 4 : i - 1;
    case K_DOWN: return i % 5 == 4 ? i - 4 : i + 1;
    case K_LEFT: return i < 5 ? i + 15 : i - 5;
    case K_RIGHT: return i >= 15 ? i - 15 : i + 5;
    case K_HOME: return 0;
    case K_END: return 4;  // the foot of the first column
    case K_PGUP: return 15;
    case K_PGDN: return 19;
    }
    return -1;
}

// Runs the grid until Tab or Esc. Returns the quantity on Tab, with the
// selected name left in white so the list's base unit stays visible, and 0
// on Esc. Del clears the selected base unit at once and sets isEdited.
double dogroup::dounit(double quantity, base* table)
{
    drawsel(this, table, GRIDSEL);
    doconvert(quantity, table);
    for (;;) {
        // The cursor waits on the selected name, where the focus is, for
        // the eye and for screen readers that follow the cursor.
        gotoxy(basecol + 1, baserow + 1);
        int key = bioskey(0);
        if (key == K_ESC)
            return 0;
        if (key == K_TAB) {
            drawsel(this, table, WHITE);
            return quantity;
        }
        if (key == K_F2) {
            editbase(table);
            continue;
        }
        if (key == K_DEL) {
            isEdited = 1;
            clearbase(&table[basesel]);
            drawsel(this, table, GRIDSEL);
            doconvert(quantity, table);
            continue;
        }
        int next = moveto(basesel, key);
        if (next < 0)
            continue;
        drawsel(this, table, GREY);
        pick(this, next);
        drawsel(this, table, GRIDSEL);
        doconvert(quantity, table);
    }
}
