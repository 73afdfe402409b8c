// A quantity as a person types it on the command line or a batch line:
// decimal digits in the C locale, a comma as the point only where the
// person's locale writes the point so, a fraction (3/4, 1 1/2) or a vulgar
// fraction character (½, 1½); never the screen's field rules.
#include <cmath>
#include <cstring>

#include "cli/cli.h"
#include "util/cnum.h"
#include "util/msg.h"

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

// The fraction characters of Unicode's Number Forms that people type.
struct vulgar {
    const char* bytes;  // UTF-8
    int num, den;
};

const vulgar VULGARS[] = {
    {"\u00bd", 1, 2}, {"\u2153", 1, 3}, {"\u2154", 2, 3}, {"\u00bc", 1, 4}, {"\u00be", 3, 4},
    {"\u2155", 1, 5}, {"\u2156", 2, 5}, {"\u2157", 3, 5}, {"\u2158", 4, 5}, {"\u2159", 1, 6},
    {"\u215a", 5, 6}, {"\u215b", 1, 8}, {"\u215c", 3, 8}, {"\u215d", 5, 8}, {"\u215e", 7, 8},
};

// The vulgar fraction that all of p is, or nullptr.
const vulgar* vulgarof(const char* p)
{
    if ((unsigned char)*p < 0xC2)  // every one of them begins with a byte above ASCII
        return nullptr;
    for (const vulgar& v : VULGARS)
        if (strcmp(p, v.bytes) == 0)
            return &v;
    return nullptr;
}

// Digits at *p read as a whole number into *v (when v is given), *p moved
// past them; false when there are none.
bool wholenumber(const char** p, long double* v)
{
    const char* s = *p;
    while (digit(**p))
        (*p)++;
    if (*p == s)
        return false;
    if (!v)
        return true;
    if (*p - s < 19) {  // exact as it stands
        long long n = 0;
        for (const char* d = s; d < *p; d++)
            n = n * 10 + (*d - '0');
        *v = (long double)n;
    } else {
        *v = cstrtold(s, nullptr);  // stops at the first byte that is no digit
    }
    return true;
}

// How a quantity's text read.
enum class reading { number, notnumber, zeroden };

// A fraction after the sign: "3/4", "1 1/2", "1½", "1 ½" or "½"; its value
// into *v when v is given.
reading fraction(const char* p, long double* v, bool* isfraction)
{
    *isfraction = false;
    long double whole = 0, num = 0, den = 1;
    long double *w = v ? &whole : nullptr, *nu = v ? &num : nullptr, *de = v ? &den : nullptr;
    const vulgar* vf = vulgarof(p);
    if (!vf) {
        if (!wholenumber(&p, w))
            return reading::notnumber;
        if (*p == '/') {  // "3/4": the digits were the numerator
            num = whole;
            whole = 0;
        } else {
            if (*p == ' ')
                p++;
            vf = vulgarof(p);
            if (!vf && !wholenumber(&p, nu))
                return reading::notnumber;
        }
    }
    if (vf) {
        num = vf->num;
        den = vf->den;
    } else {
        if (*p++ != '/' || !wholenumber(&p, de) || *p)
            return reading::notnumber;
        if (v && den == 0) {
            *isfraction = true;
            return reading::zeroden;
        }
    }
    *isfraction = true;
    if (v)
        *v = whole + num / den;
    return reading::number;
}

// The decimal form after the sign: digits with at most one point (at
// least one digit), an optional exponent; nothing else. *nonzero tells
// whether a digit of the number is not 0.
bool decimal(const char* p, bool* nonzero)
{
    int digits = 0;
    *nonzero = false;
    for (; digit(*p); p++, digits++)
        *nonzero |= *p != '0';
    if (*p == '.')
        for (p++; digit(*p); p++, digits++)
            *nonzero |= *p != '0';
    bool ok = digits > 0;
    if (ok && (*p == 'e' || *p == 'E')) {
        p++;
        if (*p == '+' || *p == '-')
            p++;
        ok = digit(*p);
        while (digit(*p))
            p++;
    }
    return ok && !*p;
}

constexpr int QTYLEN = 256;  // a decimal quantity with its comma made a point, and its end

// Reads text into *lv and *dv (the double as strtod reads the decimal
// form, so that it is the nearest double to what was typed; *lv the same
// unless wantlong); *nonzero tells whether what was typed is not 0.
reading readtext(const asker* a, const char* text, long double* lv, double* dv, bool* nonzero,
                 bool wantlong)
{
    const char* typed = text;
    const char* p = text + (*text == '+' || *text == '-');
    // A whole number of up to 18 digits, the most common quantity, is its
    // own exact value.
    long long whole = 0;
    int n = 0;
    while (digit(p[n]) && n < 18)
        whole = whole * 10 + (p[n++] - '0');
    if (n > 0 && !p[n]) {
        *lv = *text == '-' ? -(long double)whole : (long double)whole;
        *dv = (double)*lv;
        *nonzero = whole != 0;
        return reading::number;
    }
    bool isfraction;
    long double v = 0;
    // The form first, the value only of a fraction: most quantities are
    // decimals, which strtod reads.
    reading got = fraction(p, nullptr, &isfraction);
    if (isfraction)
        got = fraction(p, &v, &isfraction);
    if (isfraction) {
        *nonzero = v != 0;
        *lv = *text == '-' ? -v : v;
        *dv = (double)*lv;
        return got;
    }
    // Where the locale writes the point as a comma, a person types it so;
    // elsewhere a comma is no part of a number, and never a thousands
    // separator guessed.
    char copy[QTYLEN];
    const char* comma = strchr(text, ',');
    if (a->comma && comma && strlen(text) < sizeof copy && !strchr(text, '.') &&
        !strchr(comma + 1, ',')) {
        strcpy(copy, text);
        copy[comma - text] = '.';
        text = copy;
        p = copy + (p - typed);
    }
    if (!decimal(p, nonzero))
        return reading::notnumber;
    *dv = cstrtod(text, nullptr);
    *lv = wantlong ? cstrtold(text, nullptr) : *dv;
    return reading::number;
}

// readtext, with a message for a text that gives no quantity: not a number
// is misuse; a value beyond a double's range (overflowing, or so small that
// it reads as 0 or a subnormal) is out of range.
asked readquantity(const asker* a, const char* text, long double* lv, double* dv, bool wantlong)
{
    bool nonzero = false;
    reading got = readtext(a, text, lv, dv, &nonzero, wantlong);
    if (got == reading::zeroden) {
        complain(a, "'%s' is not a number (a fraction's denominator is 0)", safe(text).s);
        return asked::misuse;
    }
    if (got == reading::notnumber) {
        complain(a, "'%s' is not a number (write it like 12.5 or 1.5e-3)", safe(text).s);
        return asked::misuse;
    }
    // A subnormal number has lost digits of what was typed, as 0 has all.
    if (std::isinf(*dv) || (*dv == 0 && nonzero) || std::fpclassify(*dv) == FP_SUBNORMAL) {
        complain(a, "'%s' is out of range for a number", safe(text).s);
        return asked::outofrange;
    }
    return asked::answered;
}

}  // namespace

asked quantity(const asker* a, const char* text, double* value)
{
    long double lv;
    return readquantity(a, text, &lv, value, false);
}

asked quantityl(const asker* a, const char* text, long double* value)
{
    double dv;
    return readquantity(a, text, value, &dv, true);
}

bool beginsquantity(const char* text)
{
    return digit(text[0]) || (text[0] == '.' && digit(text[1])) || vulgarof(text);
}

bool isnumberword(const asker* a, const char* text)
{
    // The forms alone, no value: a word is asked about many times.
    const char* p = text + (*text == '+' || *text == '-');
    // Every number begins with a digit, a point (or the comma that stands
    // for one) or a fraction character: a name is let go at once.
    if (!digit(*p) && *p != '.' && *p != ',' && (unsigned char)*p < 0x80)
        return false;
    // Nor are digits alone, the most common number, read as every form.
    const char* d = p;
    while (digit(*d))
        d++;
    if (d > p && !*d)
        return true;
    bool isfraction, nonzero;
    if (fraction(p, nullptr, &isfraction) == reading::number || isfraction)
        return true;
    if (a->comma && strchr(p, ',') && !strchr(p, '.')) {
        char copy[QTYLEN];
        const char* comma = strchr(p, ',');
        if (strlen(p) >= sizeof copy || strchr(comma + 1, ','))
            return false;
        strcpy(copy, p);
        copy[comma - p] = '.';
        return decimal(copy, &nonzero);
    }
    return decimal(p, &nonzero);
}
