// The conversion table in the bottom box: name, factor, "=" and product for
// every transform of the selected base unit, blanks below. The only place
// the screen computes and shows products; always redrawn whole.
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

void dogroup::doconvert(double quantity, base* table)
{
    const base* b = &table[basesel];
    for (int i = 0; i < b->count; i++) {
        int y = 10 + i;
        putname(b->xforms[i].name, WHITE, 3, y);
        gotoxy(22, y + 1);
        textattr(GREY);
        cprintf("%18.9f", b->xforms[i].factor);
        ScreenPutChar('=', WHITE, 41, y);
        gotoxy(43, y + 1);
        textattr(WHITE);
        cprintf("%35.15g", quantity * b->xforms[i].factor);
    }
    for (int y = 10 + b->count; y <= 23; y++)
        putblanks(WHITE, 3, 76, y);
}
