// Numbers as files and command lines write them: always with a decimal
// point, whatever the user's locale says. The one place that knows how.
#pragma once

#include <cstddef>

// strtod as the C locale reads: the longest decimal (or what strtod also
// takes) at the start of s; *end, when end is not null, just after it.
double cstrtod(const char* s, char** end);

// snprintf as the C locale formats. Returns what snprintf returns.
int csnprintf(char* out, size_t size, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
