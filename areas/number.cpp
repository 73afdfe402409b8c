// The quantity field: 16 cells on row 8 where the user types the quantity
// that every factor is multiplied by. Its text and cursor survive between
// visits; it never changes the unit table.
#include <cstring>

#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

constexpr int QTYX = 64;  // screen column of the field's first cell
constexpr int QTYY = 8;   // screen row of the field

// Runs the field until Tab or Esc. A quantity of exactly 0 means the first
// visit: the field starts blank. Returns the converted text on Tab, never 0
// (a text without a number becomes "1" in its first cell), or 0 on Esc,
// which leaves the field as it stands on the screen and in the record.
double edit::number(double quantity)
{
    gotoxy(col, QTYY + 1);
    if (quantity == 0) {
        memset(text, 0, NUMLEN);
        putblanks(QTYSEL, QTYX, QTYX + NUMLEN - 1, QTYY);
    } else {
        puttext(text, NUMLEN, QTYSEL, QTYX, QTYY);
    }

    field f = {text, NUMLEN, QTYX, QTYY, QTYSEL, numchar};
    for (;;) {
        int key = bioskey(0);
        if (key == K_ESC)
            return 0;
        if (key == K_TAB)
            break;
        // The quantity is not part of the table, so no key here is an edit.
        fieldkey(&f, &pos, key);
        col = QTYX + 1 + pos;
    }

    double value = fieldvalue(text, NUMLEN);
    if (value == 0) {
        text[0] = '1';
        value = 1;
    }
    puttext(text, NUMLEN, GREY, QTYX, QTYY);
    return value;
}
