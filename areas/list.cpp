// stub: to be written
#include "driver/driver.h"
#include "screen/console.h"
double dogroup::editconvert(double q, base*) { return bioskey(0) == K_ESC ? 0 : q; }
