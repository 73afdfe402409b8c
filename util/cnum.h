// Numbers as text, always with a decimal point whatever the user's locale
// says: cstrtod reads one and cnumtext writes one. csnprintf is formatted
// output in the same form, for the console's cprintf, whose contract is a
// whole printf format. commamark tells what a person's own locale writes
// as the decimal mark, for what they type. cnumtext is numtext.cpp's, the
// rest cnum.cpp's.
#pragma once

#include <cstddef>

// strtod as the C locale reads: the longest decimal (or what strtod also
// takes) at the start of s; *end, when end is not null, just after it.
double cstrtod(const char* s, char** end);
// The same in long double, for the readings that a double would round.
long double cstrtold(const char* s, char** end);

// Whether the decimal mark of the user's LC_NUMERIC (as the environment
// sets it) is the comma. LC_NUMERIC itself is put back, so numbers are
// still read and written with the point.
bool commamark();

// Writes v into out (size bytes), as the C locale writes it, and ends it
// with a NUL. With prec 0 or more, as printf's "%.<prec>f", "%.<prec>e"
// or "%.<prec>g" (form 'f', 'e' or 'g'). With prec below 0, the shortest
// text that reads back as v: always fixed ('f'), always with an exponent
// ('e'), or whichever of the two is shorter ('g'). Infinities and
// not-a-number come out as printf spells them ("inf", "-nan"). Returns
// the length, or -1 with out empty when the text does not fit.
int cnumtext(double v, char form, int prec, char* out, size_t size);

// snprintf as the C locale formats. Returns what snprintf returns.
int csnprintf(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
