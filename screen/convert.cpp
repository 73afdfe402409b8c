// The conversion table in the bottom box: name, factor, "=" and product for
// every transform of the selected base unit, blanks below. The only place
// the screen computes and shows products; always redrawn whole. Also the
// one rule for how a factor shows in its cell, for the list, the entry
// editor and the command line alike.
#include <cstring>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "util/cnum.h"

void factorcell(double factor, char* out)
{
    char t[400];  // "%.9f" of the largest double and its sign
    int n;
    if (const char* word = nonfinite(factor)) {
        n = csnprintf(t, sizeof t, "%s", word);
    } else {
        n = cnumtext(factor, 'f', 9, t, sizeof t);
        // Nine decimals of a large factor would not fit, and a double has
        // only about 17 digits worth showing anyway.
        if (n > FACTORCOLS)
            n = cnumtext(factor, 'f', -1, t, sizeof t);
        if (n > FACTORCOLS)
            n = cnumtext(factor, 'e', -1, t, sizeof t);
        for (int digits = 17; n > FACTORCOLS && digits > 0; digits--)
            n = cnumtext(factor, 'g', digits, t, sizeof t);
    }
    memset(out, ' ', FACTORCOLS - n);
    memcpy(out + FACTORCOLS - n, t, n);
    out[FACTORCOLS] = 0;
}

int valuetext(double v, char* out, int digits)
{
    if (const char* word = nonfinite(v))
        return csnprintf(out, VALUELEN, "%s", word);
    return cnumtext(v, 'g', digits, out, VALUELEN);
}

void putfactor(double factor, int attr, int y)
{
    char text[FACTORCOLS + 1];
    factorcell(factor, text);
    gotoxy(FACTORX + 1, y + 1);
    textattr(attr);
    cprintf("%s", text);
}

void dogroup::doconvert(double quantity, base* table)
{
    const base* b = &table[basesel];
    for (int i = 0; i < b->count; i++) {
        int y = listrow(i);
        putname(b->xforms[i].name, WHITE, NAMEX, y);
        putfactor(b->xforms[i].factor, GREY, y);
        ScreenPutChar('=', WHITE, EQUALSX, y);
        char product[VALUELEN];
        valuetext(quantity * b->xforms[i].factor, product);
        gotoxy(PRODUCTX + 1, y + 1);
        textattr(WHITE);
        cprintf("%*s", PRODUCTCOLS, product);
    }
    for (int i = b->count; i < MAXXFORM; i++)
        putblanks(WHITE, NAMEX, LISTRIGHT, listrow(i));
}
