// stub: to be written
#include "table/table.h"
FILE* loadconfig(base* table, int, char**) { for (int i = 0; i < MAXBASE; i++) clearbase(&table[i]); return nullptr; }
void readtable(FILE*, base* table) { for (int i = 0; i < MAXBASE; i++) clearbase(&table[i]); }
