// The base name editor: F2 in the grid edits the selected base unit's name
// in place on its highlighted cell. Changes go straight into the table, so
// there is nothing to commit or cancel.
#include "areas/areas.h"
#include "driver/driver.h"
#include "screen/console.h"

// Edits the name of base unit basesel until Tab or Esc, from its first
// character, with the editors' key loop (Esc counts as an edit). Draws
// nothing on entry or exit; the selection is not changed.
void dogroup::editbase(base* table)
{
    field f = {table[basesel].name, NAMELEN, basecol, baserow, GRIDSEL, namechar};
    gotoxy(basecol + 1, baserow + 1);
    editfield(&f);
}
