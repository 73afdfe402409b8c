// One run of the program on whatever backend is set: start-up, the focus
// cycle over the three areas, and the save question.
#include <cstdio>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"

// Asks whether to save, over the help lines. Returns the answer, one of
// y n Y N (Enter counts as y), or 0 when the person left (con.left).
static int asksave()
{
    char line[79];
    snprintf(line, sizeof line, "%-78s", "You have made changes in the config data.");
    ScreenPutString(line, WHITE, 1, 7);
    snprintf(line, sizeof line, "%-78s", "Would you like to save these changes to the config file? Y/n");
    ScreenPutString(line, WHITE, 1, 8);
    int answer = 0;
    while (answer != 'y' && answer != 'n' && answer != 'Y' && answer != 'N') {
        if (con.left)
            return 0;
        gotoxy(63, 9);
        answer = getche();
        if (answer == '\r')
            answer = 'y';
    }
    return answer;
}

// Shows why a save did not go through, or whose version it kept apart,
// where the save messages go.
static void showfailure(const savenote* note)
{
    gotoxy(20, 12);
    cprintf("%s", note->shown);
    if (note->rescued[0]) {
        gotoxy(20, 13);
        cprintf("%s", note->rescued);
    }
}

sessionend session(cfgstate* cf, savenote* note)
{
    base table[MAXBASE];
    dogroup group;
    edit field;
    double quantity = 0.0;

    loadconfig(table, cf);
    drawintro();
    drawscreen(table);

    do {
        quantity = field.number(quantity);
        if (quantity != 0)
            quantity = group.dounit(quantity, table);
        if (quantity != 0)
            quantity = group.editconvert(quantity, table);
    } while (quantity != 0);

    sessionend end;
    if (!isEdited && !con.left)
        return end;
    int answer = con.left ? 0 : asksave();
    // Left without an answer: nothing is asked, and the edits are kept.
    if (con.left) {
        end.left = leftat::NOTICE;
        if (isEdited)
            end.kept = keepunsaved(cf, table, note) ? apartkept::KEPT : apartkept::LOST;
        return end;
    }
    if (answer != 'y' && answer != 'Y')
        return end;
    end.saved = savecfg(cf, table, note);
    if (end.saved != saveresult::SAVED)
        showfailure(note);
    return end;
}

int savestatus(saveresult r)
{
    switch (r) {
    case saveresult::NONE:
    case saveresult::SAVED:
    case saveresult::TAILKEPT:
        return 0;
    case saveresult::THEIRSKEPT:
    case saveresult::REFUSED:
    case saveresult::FAILED:
        break;
    }
    return 1;
}
