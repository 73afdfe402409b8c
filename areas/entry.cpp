// The conversion entry editor: F2 in the conversion list edits the selected
// transform's name or factor in place on its row. Text typed into an empty
// row makes a new transform in the first free slot, so the transforms stay
// without gaps.
#include <cstring>

#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

// When the selection stands on an empty row, makes the row a transform:
// count rises by one, and what the row holds moves up to the first free
// slot, which the selection follows. Returns false, changing nothing, on a
// row that already holds a transform.
static bool newxform(dogroup* g, base* b)
{
    if (g->xsel < b->count)
        return false;
    b->count++;
    int first = b->count - 1;
    if (g->xsel > first) {
        b->xforms[first] = b->xforms[g->xsel];
        b->xforms[g->xsel] = {};
    }
    pickxform(g, first);  // xsel was at least first
    return true;
}

// Factor mode: a factor is always typed afresh into a blanked cell; the old
// one stays in the table until the editor ends, and is printed again then.
static void editfactor(dogroup* g, double quantity, base* table)
{
    base* b = &table[g->basesel];
    char text[NUMLEN] = {};
    gotoxy(FACTORX + 1, g->xrow + 1);
    putblanks(LISTSEL, FACTORX, FACTORX + FACTORCOLS - 1, g->xrow);
    field f = {text, NUMLEN, FACTORX, g->xrow, LISTSEL, numchar};
    if (editfield(&f)) {
        newxform(g, b);
        b->xforms[g->xsel].factor = fieldvalue(text, NUMLEN);
        g->doconvert(quantity, table);
    } else if (g->xsel >= b->count) {
        b->xforms[g->xsel].factor = 0;
    }
    putfactor(b->xforms[g->xsel].factor, LISTSEL, g->xrow);
}

// Name mode edits the table's name itself, as it is typed; after an edit
// the list is redrawn and the name highlighted again where it now stands.
static void editname(dogroup* g, double quantity, base* table)
{
    base* b = &table[g->basesel];
    if (g->xsel >= b->count)
        memset(b->xforms[g->xsel].name, 0, NAMELEN);
    gotoxy(NAMEX + 1, g->xrow + 1);
    field f = {b->xforms[g->xsel].name, NAMELEN, NAMEX, g->xrow, LISTSEL, namechar};
    if (!editfield(&f))
        return;
    if (newxform(g, b))
        b->xforms[g->xsel].factor = 0;  // a transform made from a name
    g->doconvert(quantity, table);
    putname(b->xforms[g->xsel].name, LISTSEL, NAMEX, g->xrow);
}

// Runs the editor on the selected cell (xcol 3: the name, 22: the factor)
// until Tab or Esc. Afterwards xsel and xrow have moved only if a new
// transform went up to the first free slot; count has grown by at most
// one. The list is redrawn once at the end, and only after an edit.
void dogroup::editunit(double quantity, base* table)
{
    if (xcol == XCOLFACTOR)
        editfactor(this, quantity, table);
    else
        editname(this, quantity, table);
}
