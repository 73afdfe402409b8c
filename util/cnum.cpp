// The C locale for numbers, made once and used for every conversion; and
// the decimal mark of the person's own locale, for what they type.
#include "util/cnum.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>

static locale_t cloc;  // made on the first conversion; the program has one thread

static locale_t clocale()
{
    if (!cloc)
        cloc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return cloc;
}

double cstrtod(const char* s, char** end) { return strtod_l(s, end, clocale()); }

long double cstrtold(const char* s, char** end) { return strtold_l(s, end, clocale()); }

bool commamark()
{
    const char* now = setlocale(LC_NUMERIC, nullptr);
    // The name is copied: the next setlocale may overwrite what now points at.
    char* keep = strdup(now ? now : "C");
    bool comma = setlocale(LC_NUMERIC, "") && strcmp(localeconv()->decimal_point, ",") == 0;
    setlocale(LC_NUMERIC, keep ? keep : "C");
    free(keep);
    return comma;
}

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
