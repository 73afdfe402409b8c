// A quantity as a person types it on the command line or a batch line:
// decimal digits in the C locale, never the screen's field rules.
#include <cmath>

#include "cli/cli.h"
#include "util/cnum.h"
#include "util/msg.h"

// Not a number is misuse; a value beyond a double's range (overflowing, or
// so small that it reads as 0 or a subnormal) is out of range.
asked quantity(const asker* a, const char* text, double* value)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const char* p = text;
    if (*p == '+' || *p == '-')
        p++;
    int digits = 0;
    bool nonzero = false;
    for (; digit(*p); p++, digits++)
        nonzero |= *p != '0';
    if (*p == '.')
        for (p++; digit(*p); p++, digits++)
            nonzero |= *p != '0';
    bool ok = digits > 0;
    if (ok && (*p == 'e' || *p == 'E')) {
        p++;
        if (*p == '+' || *p == '-')
            p++;
        ok = digit(*p);
        while (digit(*p))
            p++;
    }
    if (!ok || *p) {
        complain(a, "'%s' is not a number (write it like 12.5 or 1.5e-3)", safe(text).s);
        return asked::misuse;
    }
    *value = cstrtod(text, nullptr);
    // A subnormal number has lost digits of what was typed, as 0 has all.
    if (std::isinf(*value) || (*value == 0 && nonzero) ||
        std::fpclassify(*value) == FP_SUBNORMAL) {
        complain(a, "'%s' is out of range for a number", safe(text).s);
        return asked::outofrange;
    }
    return asked::answered;
}
