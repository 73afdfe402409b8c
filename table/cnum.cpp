// The C locale for numbers, made once and used for every conversion.
#include "table/cnum.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

static locale_t clocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

double cstrtod(const char* s, char** end) { return strtod_l(s, end, clocale()); }

int csnprintf(char* out, size_t size, const char* fmt, ...)
{
    // printf has no _l form; the thread's locale is switched for the call.
    locale_t old = uselocale(clocale());
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(out, size, fmt, ap);
    va_end(ap);
    uselocale(old);
    return n;
}
