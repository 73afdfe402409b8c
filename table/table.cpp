// The table's globals and the operations every part shares.
#include "table/table.h"

#include <cstring>

int isEdited = 0;
const char* configname = CFGNAME;
const char* saveto = nullptr;

void clearbase(base* b) { memset(b, 0, sizeof *b); }

bool isemptybase(const base* b)
{
    if (b->count != 0)
        return false;
    for (int i = 0; i < NAMELEN; i++)
        if (b->name[i])
            return false;
    return true;
}
