// stub: to be written
#include "driver/driver.h"
void dogroup::editbase(base*) {}
