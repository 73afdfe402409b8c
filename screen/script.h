// The scripted backend, for tests and benchmarks only (the program never
// links it): keys come from a list and nothing is shown; the cell buffer is
// read back directly.
#pragma once

#include "screen/console.h"

// Sets the keys the scripted backend hands out, from the first, for a new
// run: a person who left the last one (con.left) is back. Running out
// is reported on stderr and answered with Esc, and the program aborts if it
// keeps reading after that.
void scriptkeys(const int* keys, int n);
int scriptleft();      // keys not read yet
int scriptoverrun();   // reads after the script ran out
extern const backend scriptbackend;
