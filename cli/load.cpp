// A table read for a mode without the screen, always by the screen
// program's own reader and its own choice of what may be opened, and the
// one message for a file that cannot be read.
#include <cerrno>
#include <cstring>

#include "cli/cli.h"
#include "util/msg.h"
#include "util/syserr.h"

outcome cannotread(const char* path, int why, FILE* err)
{
    errline(err, "cannot read %s: %s", safe(path).s,
            why == EINVAL ? "not a regular file or a pipe" : strerror(why));
    return outcome::badinput;
}

outcome loadtable(const char* path, base* table, FILE* err)
{
    FILE* f = openconfig(path);
    if (!f)
        return cannotread(path, errno, err);
    errno = 0;
    readtable(f, table);
    int why = ferror(f) ? lasterr() : 0;
    fclose(f);
    return why ? cannotread(path, why, err) : outcome::done;
}

void readmemory(const char* text, size_t len, base* table, readwatch* watch)
{
    // fmemopen refuses an empty buffer; an empty text is an empty table.
    FILE* f = len ? fmemopen((void*)text, len, "r") : nullptr;
    if (!f) {
        for (int i = 0; i < MAXBASE; i++)
            clearbase(&table[i]);
        return;
    }
    if (watch)
        readwatched(f, table, watch);
    else
        readtable(f, table);
    fclose(f);
}

void readfirst(const char* text, size_t len, base* b)
{
    base scratch[MAXBASE];
    readmemory(text, len, scratch);
    *b = scratch[0];
}
