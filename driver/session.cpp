// One run of the program on whatever backend is set: start-up, the focus
// cycle over the three areas, and the save question.
#include <cstdio>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

// Asks whether to save, over the help lines. Returns the answer, one of
// y n Y N (Enter counts as y).
static int asksave()
{
    char line[79];
    snprintf(line, sizeof line, "%-78s", "You have made changes in the config data.");
    ScreenPutString(line, WHITE, 1, 7);
    snprintf(line, sizeof line, "%-78s", "Would you like to save these changes to the config file? Y/n");
    ScreenPutString(line, WHITE, 1, 8);
    int answer = 0;
    while (answer != 'y' && answer != 'n' && answer != 'Y' && answer != 'N') {
        gotoxy(63, 9);
        answer = getche();
        if (answer == '\r')
            answer = 'y';
    }
    return answer;
}

// Shows why a save did not go through, where the save messages go.
static void showfailure(const savenote* note)
{
    gotoxy(20, 12);
    cprintf("%s", note->shown);
    if (note->rescued[0]) {
        gotoxy(20, 13);
        cprintf("%s", note->rescued);
    }
}

int session(int argc, char** argv, savenote* note)
{
    base table[MAXBASE];
    dogroup group;
    edit field;
    double quantity = 0.0;

    FILE* file = loadconfig(table, argc, argv);
    drawintro();
    drawscreen(table);

    do {
        quantity = field.number(quantity);
        if (quantity != 0)
            quantity = group.dounit(quantity, table);
        if (quantity != 0)
            quantity = group.editconvert(quantity, table);
    } while (quantity != 0);

    if (!isEdited)
        return 0;
    int answer = asksave();
    if (answer != 'y' && answer != 'Y')
        return 0;
    if (savecfg(file, table, note) == 0)
        return 0;
    showfailure(note);
    return 1;
}
