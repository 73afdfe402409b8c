// The conversion entry editor: F2 in the conversion list edits the selected
// transform's name or factor in place on its row. Text typed into an empty
// row makes a new transform in the first free slot, so the transforms stay
// without gaps.
#include <cstring>

#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

// Runs the editor on the selected cell (xcol 3: the name, 22: the factor)
// until Tab or Esc. Afterwards xsel and xrow have moved only if a new
// transform went up to the first free slot; count has grown by at most
// one. The list is redrawn once at the end, and only after an edit.
void dogroup::editunit(double quantity, base* table)
{
    base* b = &table[basesel];

    if (xcol == XCOLFACTOR) {
        // A factor is always typed afresh; the old one stays until the end.
        char text[NUMLEN] = {};
        gotoxy(FACTORX + 1, xrow + 1);
        putblanks(LISTSEL, FACTORX, FACTORX + FACTORCOLS - 1, xrow);
        field f = {text, NUMLEN, FACTORX, xrow, LISTSEL, isnumchar};
        if (editfield(&f)) {
            if (xsel >= b->count) {
                b->count++;
                if (xsel > b->count - 1) {
                    xsel = b->count - 1;
                    xrow = listrow(xsel);
                    memset(b->xforms[xsel].name, 0, NAMELEN);
                }
            }
            b->xforms[xsel].factor = fieldvalue(text, NUMLEN);
            doconvert(quantity, table);
        } else if (xsel >= b->count) {
            b->xforms[xsel].factor = 0;
        }
        putfactor(b->xforms[xsel].factor, LISTSEL, xrow);
        return;
    }

    // Name mode edits the table's name itself, as it is typed.
    if (xsel >= b->count)
        memset(b->xforms[xsel].name, 0, NAMELEN);
    gotoxy(NAMEX + 1, xrow + 1);
    field f = {b->xforms[xsel].name, NAMELEN, NAMEX, xrow, LISTSEL, isnamechar};
    if (!editfield(&f))
        return;
    if (xsel >= b->count) {
        b->count++;
        if (xsel > b->count - 1) {
            char* from = b->xforms[xsel].name;
            char* to = b->xforms[b->count - 1].name;
            for (int k = 0; k < NAMELEN; k++) {
                to[k] = from[k];
                from[k] = 0;
            }
            xsel = b->count - 1;
        }
        xrow = listrow(xsel);
        b->xforms[xsel].factor = 0;
    }
    doconvert(quantity, table);
    putname(b->xforms[xsel].name, LISTSEL, NAMEX, xrow);
}
