// stub: to be written
#include "driver/driver.h"
int cli(int, char**) { return -1; }
