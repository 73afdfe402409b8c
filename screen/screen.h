// The fixed picture of the screen: the intro and the main screen's frame,
// help lines and grid of base names.
#pragma once

#include "table/table.h"

// The intro picture: 25 rows of 80 cells, each a character then an attribute.
extern const unsigned char IMAGEDATA[4000];

// Shows the intro screen and waits for one key, which is discarded.
void drawintro();

// Draws the main screen: both boxes, the help lines and the 20 base names.
void drawscreen(base* table);
