// stub: to be written
#include "driver/driver.h"
void dogroup::editunit(double, base*) {}
