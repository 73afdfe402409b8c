// The conversion table in the bottom box: name, factor, "=" and product for
// every transform of the selected base unit, blanks below. The only place
// the screen computes and shows products; always redrawn whole. Also the
// one rule for how a factor shows in its cell, for the list, the entry
// editor and the command line alike.
#include <charconv>
#include <cmath>
#include <cstring>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "table/cnum.h"

void factorcell(double factor, char* out)
{
    char t[400];  // "%.9f" of the largest double and its sign
    int n;
    if (std::isinf(factor)) {
        n = csnprintf(t, sizeof t, factor < 0 ? "-Inf" : "Inf");
    } else if (std::isnan(factor)) {
        n = csnprintf(t, sizeof t, "NaN");
    } else {
        n = csnprintf(t, sizeof t, "%.9f", factor);
        // Nine decimals of a large factor would not fit, and a double has
        // only about 17 digits worth showing anyway.
        if (n > FACTORCOLS)
            n = (int)(std::to_chars(t, t + sizeof t, factor, std::chars_format::fixed).ptr - t);
        if (n > FACTORCOLS)
            n = (int)(std::to_chars(t, t + sizeof t, factor, std::chars_format::scientific).ptr - t);
        for (int digits = 17; n > FACTORCOLS && digits > 0; digits--)
            n = csnprintf(t, sizeof t, "%.*g", digits, factor);
    }
    memset(out, ' ', FACTORCOLS - n);
    memcpy(out + FACTORCOLS - n, t, n);
    out[FACTORCOLS] = 0;
}

int valuetext(double v, char* out, int digits)
{
    int n;
    if (std::isinf(v))
        n = csnprintf(out, VALUELEN, v < 0 ? "-Inf" : "Inf");
    else if (std::isnan(v))
        n = csnprintf(out, VALUELEN, "NaN");
    else  // as "%.*g", without printf's cost on every redraw and answer
        n = (int)(std::to_chars(out, out + VALUELEN - 1, v, std::chars_format::general, digits).ptr - out);
    out[n] = 0;
    return n;
}

void putfactor(double factor, int attr, int y)
{
    char text[FACTORCOLS + 1];
    factorcell(factor, text);
    gotoxy(22, y + 1);
    textattr(attr);
    cprintf("%s", text);
}

void dogroup::doconvert(double quantity, base* table)
{
    const base* b = &table[basesel];
    for (int i = 0; i < b->count; i++) {
        int y = 10 + i;
        putname(b->xforms[i].name, WHITE, 3, y);
        putfactor(b->xforms[i].factor, GREY, y);
        ScreenPutChar('=', WHITE, 41, y);
        char product[VALUELEN];
        valuetext(quantity * b->xforms[i].factor, product);
        gotoxy(43, y + 1);
        textattr(WHITE);
        cprintf("%35s", product);
    }
    for (int y = 10 + b->count; y <= 23; y++)
        putblanks(WHITE, 3, 76, y);
}
