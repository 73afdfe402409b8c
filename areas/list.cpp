// The conversion list: the lower box while it holds the keyboard. One cell
// of one row is selected; the arrows move the selection, Ins and Del insert
// and delete transforms, F2 opens the entry editor. The rows themselves are
// drawn by doconvert; this file draws only the selected cell. The move of
// the selection to a slot (pickxform) is shared with the entry editor.
#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

// The selection starts on the first row's name cell.
static_assert(dogroup().xrow == listrow(0) && dogroup().xcol == XCOLNAME);

// Draws the selected cell in its selected form (LISTSEL) or its normal
// form (the colours doconvert uses). An empty row gets blanks: 17 over the
// name cell, 18 over the factor cell.
static void drawlistsel(const dogroup* g, const base* b, bool selected)
{
    int attr = selected ? LISTSEL : WHITE;
    if (g->xsel < b->count) {
        const xform* x = &b->xforms[g->xsel];
        if (g->xcol == XCOLNAME) {
            putname(x->name, attr, NAMEX, g->xrow);
        } else {
            putfactor(x->factor, selected ? LISTSEL : GREY, g->xrow);
        }
    } else if (g->xcol == XCOLNAME) {
        putblanks(attr, NAMEX, NAMEX + NAMELEN - 1, g->xrow);
    } else {
        putblanks(attr, FACTORX, FACTORX + FACTORCOLS - 1, g->xrow);
    }
}

void pickxform(dogroup* g, int sel)
{
    g->xsel = sel;
    g->xrow = listrow(sel);
}

// Deletes the transform in slot sel, moving the ones after it up. Returns
// false, changing nothing, when the slot holds no transform.
static bool deletexform(base* b, int sel)
{
    if (sel < 0 || sel >= b->count)
        return false;
    b->count--;
    for (int i = sel; i < b->count; i++)
        b->xforms[i] = b->xforms[i + 1];
    b->xforms[b->count] = {};
    return true;
}

// Opens an empty transform in slot sel, moving it and the ones after it
// down. Returns false, changing nothing, when the slot holds no transform
// or no slot is free.
static bool insertxform(base* b, int sel)
{
    if (sel < 0 || sel >= b->count || b->count >= MAXXFORM)
        return false;
    b->count++;
    for (int i = b->count - 2; i >= sel; i--)
        b->xforms[i + 1] = b->xforms[i];
    b->xforms[sel] = {};
    return true;
}

// Runs the list until Tab or Esc. Returns quantity on Tab, with the cell
// back in its normal form, or 0 on Esc, with the cell left highlighted.
// The selection may stand on an empty row; it is kept from call to call.
double dogroup::editconvert(double quantity, base* table)
{
    base* b = &table[basesel];
    drawlistsel(this, b, true);
    for (;;) {
        // The cursor waits on the first cell of the selected name or
        // factor, where the focus is and where F2 starts typing.
        gotoxy((xcol == XCOLNAME ? NAMEX : FACTORX) + 1, xrow + 1);
        int key = bioskey(0);
        switch (key) {
        case K_ESC:
            return 0;
        case K_TAB:
            drawlistsel(this, b, false);
            return quantity;
        case K_F2:
            // The editor leaves the cell drawn its own way.
            editunit(quantity, table);
            break;
        case K_LEFT:
        case K_RIGHT:
            drawlistsel(this, b, false);
            xcol = xcol == XCOLNAME ? XCOLFACTOR : XCOLNAME;
            drawlistsel(this, b, true);
            break;
        case K_UP:
            drawlistsel(this, b, false);
            pickxform(this, xsel == 0 ? MAXXFORM - 1 : xsel - 1);
            drawlistsel(this, b, true);
            break;
        case K_DOWN:
            drawlistsel(this, b, false);
            pickxform(this, xsel == MAXXFORM - 1 ? 0 : xsel + 1);
            drawlistsel(this, b, true);
            break;
        case K_DEL:
        case K_INS:
            if (key == K_DEL ? deletexform(b, xsel) : insertxform(b, xsel)) {
                doconvert(quantity, table);
                isEdited = 1;
            }
            drawlistsel(this, b, true);
            break;
        }
    }
}
