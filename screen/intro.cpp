// stub: to be written
#include "screen/screen.h"
const unsigned char IMAGEDATA[4000] = {};
