// A save without the screen, for tests that watch the save path's system
// calls from outside (strace): reads FILE, changes its table so that the
// save has something new to write, saves it, and exits 0 when the save
// went through, 1 with the reason on standard error when it did not.
// getppid() marks where the save begins and ends in a trace, and the
// save's own count of its calls goes to standard output, one name a line.
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "tests/sysfault.h"
#include "table/table.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kestrum_savetool FILE\n");
        return 2;
    }
    base table[MAXBASE];
    cfgstate cf;
    chooseconfig(argc, argv, &cf);
    loadconfig(table, &cf);
    base* b = &table[0];
    if (b->count < MAXXFORM) {
        memcpy(b->xforms[b->count].name, "added", 5);
        b->xforms[b->count++].factor = 1.0 / 3;
    }
    savenote why;
    getppid();
    sysreset();
    saveresult r = savecfg(&cf, table, &why);
    getppid();
    for (long i = 0; i < sysfault.calls && i < MAXTRACE; i++)
        printf("%s\n", sysfault.trace[i]);
    if (r == saveresult::SAVED)
        return 0;
    fprintf(stderr, "%s\n", why.why);
    return 1;
}
