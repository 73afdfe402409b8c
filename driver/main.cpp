// stub: to be written
#include "driver/driver.h"
int main(int argc, char** argv) { int r = cli(argc, argv); if (r >= 0) return r; char why[512]; return session(argc, argv, why, sizeof why); }
