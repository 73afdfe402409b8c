// stub: to be written
#include "screen/screen.h"
#include "screen/console.h"
void drawintro() { textmode(3); ScreenUpdate(IMAGEDATA); getch(); }
void drawscreen(base*) { textmode(3); }
