// The table's globals and the one operation every part shares.
#include "table/table.h"

#include <cstring>

int isEdited = 0;
const char* configname = "convert.cfg";

void clearbase(base* b) { memset(b, 0, sizeof *b); }
