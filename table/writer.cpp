// stub: to be written
#include "table/table.h"
int savecfg(FILE*, base*, char*, size_t) { return 0; }
