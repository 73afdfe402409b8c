// stub: to be written
#include "driver/driver.h"
#include "screen/console.h"
double edit::number(double q) { return bioskey(0) == K_ESC ? 0 : (q ? q : 1); }
