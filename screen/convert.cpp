// stub: to be written
#include "driver/driver.h"
void dogroup::doconvert(double, base*) {}
