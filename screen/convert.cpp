// The conversion table in the bottom box: name, factor, "=" and product for
// every transform of the selected base unit, blanks below. The only place
// products are computed and shown; always redrawn whole.
#include "driver/driver.h"
#include "screen/console.h"

void dogroup::doconvert(double quantity, base* table)
{
    const base* b = &table[basesel];
    for (int i = 0; i < b->count; i++) {
        int y = 10 + i;
        for (int k = 0; k < NAMELEN; k++)
            ScreenPutChar((unsigned char)b->xforms[i].name[k], WHITE, 3 + k, y);
        gotoxy(22, y + 1);
        textattr(GREY);
        cprintf("%18.9f", b->xforms[i].factor);
        ScreenPutChar('=', WHITE, 41, y);
        gotoxy(43, y + 1);
        textattr(WHITE);
        cprintf("%35.15g", quantity * b->xforms[i].factor);
    }
    for (int y = 10 + b->count; y <= 23; y++)
        for (int x = 3; x <= 76; x++)
            ScreenPutChar(' ', WHITE, x, y);
}
