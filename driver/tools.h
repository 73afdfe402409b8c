// The command-line modes that run without the screen: help, version, and
// the checks and conversions a script can call. Output goes to the streams
// passed in, so tests can read it back.
#pragma once

#include <cstdio>

// Handles the command line when its first argument is an option. Returns
// the exit status (0, or 2 for a command-line error, 1 when the output
// could not be written), or -1 when the screen program should run. For
// "-- FILE" it leaves FILE as argv[1] before returning -1.
int clirun(int argc, char** argv, FILE* out, FILE* err);
