// The C locale for numbers, made once and used for every conversion; and
// the decimal mark of the person's own locale, for what they type.
#include "util/cnum.h"

#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <locale.h>

static locale_t clocale()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

double cstrtod(const char* s, char** end) { return strtod_l(s, end, clocale()); }

long double cstrtold(const char* s, char** end) { return strtold_l(s, end, clocale()); }

bool commamark()
{
    const char* now = setlocale(LC_NUMERIC, nullptr);
    std::string keep = now ? now : "C";
    bool comma = setlocale(LC_NUMERIC, "") && strcmp(localeconv()->decimal_point, ",") == 0;
    setlocale(LC_NUMERIC, keep.c_str());
    return comma;
}

int cnumtext(double v, char form, int prec, char* out, size_t size)
{
    if (size == 0)
        return -1;
    // to_chars never looks at the locale, and is much cheaper than printf
    // on a redraw of the whole conversion table.
    std::chars_format f = form == 'f'   ? std::chars_format::fixed
                          : form == 'e' ? std::chars_format::scientific
                                        : std::chars_format::general;
    char* last = out + size - 1;
    std::to_chars_result r = prec >= 0          ? std::to_chars(out, last, v, f, prec)
                             : form == 'g'      ? std::to_chars(out, last, v)
                                                : std::to_chars(out, last, v, f);
    if (r.ec != std::errc()) {
        *out = 0;
        return -1;
    }
    *r.ptr = 0;
    return (int)(r.ptr - out);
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
