// The base name editor: F2 in the grid edits the selected base unit's name
// in place on its highlighted cell. Changes go straight into the table, so
// there is nothing to commit or cancel.
#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"

// Edits the name of base unit basesel until Tab or Esc, from its first
// character. Every key but Tab and the four moving keys sets isEdited, Esc
// and refused keys included, so opening and leaving with Esc is enough for
// the save question. Draws nothing on entry or exit; the selection is not
// changed.
void dogroup::editbase(base* table)
{
    field f = {table[basesel].name, NAMELEN, basecol, baserow, GRIDSEL, isnamechar};
    int pos = 0;
    gotoxy(basecol + 1, baserow + 1);
    for (;;) {
        int key = bioskey(0);
        if (key == K_TAB)
            return;
        if (key == K_ESC) {
            isEdited = 1;
            return;
        }
        if (fieldkey(&f, &pos, key))
            isEdited = 1;
    }
}
