// cnumtext: a double as decimal text, without the locale and without the
// C++ library's formatter, fast enough for a redraw of the whole conversion
// table and for a batch's every line. The digits are the exact value's,
// rounded half to even as printf rounds, worked out in 128-bit integers for
// the doubles that fit there (about 1e-21 to 1e38, the numbers people use),
// and asked of printf in the C locale for the rest. The shortest text that
// reads back as the double comes from one pass of digits in 128-bit
// integers too; beyond them it is the first of 15, 16 and 17 digits that
// reads back (for a subnormal, of 1 to 17).
#include "util/cnum.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

typedef unsigned __int128 wide;

constexpr int MAXSHIFT = 74;   // a mantissa (53 bits) shifted this far still fits in 127 bits
constexpr int MAXFRAC = 124;   // bits below the point that a fraction times 10 can hold
constexpr int MAXPREC = 40;    // digits asked for beyond which printf does the whole job
constexpr int DIGITROOM = 360; // the 309 whole digits of the largest double and MAXPREC more
constexpr int TEXTROOM = 400;  // any text laid out here: a subnormal's shortest fixed form is the longest

// The decimal digits of a double's magnitude: 0.d[0]d[1]... times
// 10^point. n is 0 for a value that rounded to nothing.
struct decimal {
    char d[DIGITROOM];
    int n;
    int point;
};

// The digit at i, with the zeros on either side of the digits held.
char digitat(const decimal* r, int i) { return i >= 0 && i < r->n ? r->d[i] : '0'; }

// Writes the digits of w (none for 0) into d; returns how many.
int wholedigits(wide w, char* d)
{
    char t[40];
    int k = sizeof t;
    uint64_t x;
    if (w >> 64) {
        constexpr uint64_t e19 = 10000000000000000000ull;
        wide q = w / e19;
        uint64_t low = (uint64_t)(w - q * e19);
        for (int i = 0; i < 19; i++, low /= 10)
            t[--k] = (char)('0' + low % 10);
        x = (uint64_t)q;  // w < 2^127, so q < 2^64
    } else {
        x = (uint64_t)w;
    }
    for (; x; x /= 10)
        t[--k] = (char)('0' + x % 10);
    memcpy(d, t + k, sizeof t - k);
    return (int)sizeof t - k;
}

// Adds one in the last of r's n digits; all nines become 1 and zeros, one
// place up (keep: with as many digits as before, else one more, for a
// fixed last place).
void roundup(decimal* r, bool keep)
{
    int i = r->n - 1;
    while (i >= 0 && r->d[i] == '9')
        r->d[i--] = '0';
    if (i >= 0) {
        r->d[i]++;
        return;
    }
    r->point++;
    if (r->n == 0 || !keep)
        r->d[r->n++] = '0';
    r->d[0] = '1';
}

// The digits of |v| (finite) rounded half to even: to count places after
// the point (fixed), or to count significant digits. Returns false when
// |v| is beyond what 128 bits hold exactly.
bool exact(double v, bool fixed, int count, decimal* r)
{
    uint64_t bits;
    memcpy(&bits, &v, sizeof bits);
    int be = (int)(bits >> 52 & 0x7ff);
    uint64_t m = bits & ((1ull << 52) - 1);
    int e = -1074;
    if (be) {
        m |= 1ull << 52;
        e = be - 1075;
    }
    r->n = 0;
    r->point = 1;  // zero: "0", and "0e+00"
    if (m == 0)
        return true;
    wide whole, frac = 0, mask = 0;
    int s = 0;
    if (e >= 0) {
        if (e > MAXSHIFT)
            return false;
        whole = (wide)m << e;
    } else {
        s = -e;
        if (s > MAXFRAC) {
            // Below 2^-71, so below half of 10^-20: nothing at 20 places.
            return fixed && count <= 20;
        }
        mask = ((wide)1 << s) - 1;
        whole = (wide)m >> s;
        frac = (wide)m & mask;
    }
    int n = wholedigits(whole, r->d);
    r->point = n;
    // A fraction's leading zeros only move the point; a fixed form stops
    // once they pass its last place and the place after it.
    while (n == 0 && !(fixed && r->point + count < 0)) {
        frac *= 10;
        int d = (int)(frac >> s);
        frac &= mask;
        if (d)
            r->d[n++] = (char)('0' + d);
        else
            r->point--;
    }
    int total = fixed ? r->point + count : count;
    if (total < 0) {
        r->n = 0;
        return true;
    }
    while (n <= total && frac) {
        frac *= 10;
        r->d[n++] = (char)('0' + (int)(frac >> s));
        frac &= mask;
    }
    bool up = false;
    if (n > total) {
        int dropped = r->d[total] - '0';
        bool rest = frac != 0;
        for (int i = total + 1; i < n && !rest; i++)
            rest = r->d[i] != '0';
        bool odd = total > 0 && (r->d[total - 1] - '0') % 2;
        up = dropped > 5 || (dropped == 5 && (rest || odd));
        n = total;
    }
    while (n < total)
        r->d[n++] = '0';
    r->n = n;
    if (up)
        roundup(r, !fixed);
    return true;
}

// The same digits as printf in the C locale gives them, for what exact
// cannot hold.
void printed(double v, bool fixed, int count, decimal* r)
{
    char t[TEXTROOM];
    if (fixed)
        csnprintf(t, sizeof t, "%.*f", count, fabs(v));
    else
        csnprintf(t, sizeof t, "%.*e", count - 1, fabs(v));
    r->n = 0;
    r->point = 0;
    const char* p = t;
    bool lead = true;  // still before the first digit that is not 0
    for (; *p >= '0' && *p <= '9'; p++) {
        if (lead && *p == '0')
            continue;
        lead = false;
        r->d[r->n++] = *p;
        r->point++;
    }
    if (*p == '.')
        p++;
    for (; *p >= '0' && *p <= '9'; p++) {
        if (lead && *p == '0') {
            r->point--;
            continue;
        }
        lead = false;
        r->d[r->n++] = *p;
    }
    if (*p == 'e')
        r->point = atoi(p + 1) + 1;
}

void digits(double v, bool fixed, int count, decimal* r)
{
    if (!exact(v, fixed, count, r))
        printed(v, fixed, count, r);
}

// Lays out r as printf's "%.<prec>f" (fixed) or "%.<prec>e" into t;
// returns the length.
int layout(bool neg, const decimal* r, bool fixed, int prec, char* t)
{
    int k = 0;
    if (neg)
        t[k++] = '-';
    int from = fixed ? r->point : 1;  // the first digit after the point
    if (!fixed || r->point <= 0)
        t[k++] = fixed ? '0' : digitat(r, 0);
    else
        for (int i = 0; i < r->point; i++)
            t[k++] = digitat(r, i);
    if (prec > 0) {
        t[k++] = '.';
        for (int i = from; i < from + prec; i++)
            t[k++] = digitat(r, i);
    }
    if (!fixed) {
        int x = r->n ? r->point - 1 : 0;
        t[k++] = 'e';
        t[k++] = x < 0 ? '-' : '+';
        x = x < 0 ? -x : x;
        if (x < 10) {
            t[k++] = '0';
            t[k++] = (char)('0' + x);
        } else {
            k += wholedigits((wide)x, t + k);
        }
    }
    return k;
}

// Whether the digits of r, as a decimal, read back as a.
bool readsback(const decimal* r, double a)
{
    char t[TEXTROOM];
    int k = layout(false, r, false, r->n - 1, t);
    t[k] = 0;
    return cstrtod(t, nullptr) == a;
}

// The fewest significant digits that read back as a (finite, above 0),
// those nearest it when several do, worked out in one pass: the digits of
// a go on until one of the two texts they end in (the digit, or one more)
// lies nearer to a than the doubles on either side of it do (the free-
// format generation of Steele and White, with Burger and Dybvig's start).
// A tie keeps the even digit, as the reading back does. Returns false
// beyond what 128 bits hold: a subnormal, or a above 1e34 or below 7e-21.
bool freedigits(double a, decimal* r)
{
    uint64_t bits;
    memcpy(&bits, &a, sizeof bits);
    int be = (int)(bits >> 52 & 0x7ff);
    int e = be - 1075;
    if (be == 0 || e > 60 || e < -120)
        return false;
    uint64_t m = (bits & ((1ull << 52) - 1)) | 1ull << 52;
    bool even = m % 2 == 0;
    // At a power of two the double below is half as far as the one above.
    int lop = m == 1ull << 52 && be > 1;
    // a is num / den, den being tens << sh; the doubles around it are up
    // from it above and up >> lop below, all in units of twice (at a power
    // of two, four times) a's own.
    wide num, tens = 1, up;
    int sh;
    if (e >= 0) {
        num = (wide)m << (e + 1 + lop);
        sh = 1 + lop;
        up = (wide)1 << (e + lop);
    } else {
        num = (wide)m << (1 + lop);
        sh = 1 - e + lop;
        up = (wide)1 << lop;
    }
    // The point: from the binary exponent, never too far right, then
    // moved on while the upper neighbour's halfway reaches 10^k.
    int k = (int)ceil((e + 52) * 0.30102999566398114 - 1e-9);
    for (int i = 0; i < (k < 0 ? -k : k); i++) {
        if (k > 0) {
            tens *= 10;
        } else {
            num *= 10;
            up *= 10;
        }
    }
    while (even ? num + up >= tens << sh : num + up > tens << sh) {
        tens *= 10;
        k++;
    }
    wide den = tens << sh;
    // num < 10 den, so each digit is the bits of num above den's (a below
    // 1), else num >> sh divided by tens in 64 bits (a below 2^53), else
    // found in steps of 8, 4, 2 and 1 times den.
    wide den8 = den << 3, den4 = den << 2, den2 = den << 1;
    bool small = tens >> 63 == 0;
    int n = 0;
    for (;;) {
        num *= 10;
        up *= 10;
        int d;
        if (tens == 1) {
            d = (int)(num >> sh);
            num &= den - 1;
        } else if (small) {
            d = (int)((uint64_t)(num >> sh) / (uint64_t)tens);
            num -= (wide)(d * (uint64_t)tens) << sh;
        } else {
            d = 0;
            if (num >= den8)
                num -= den8, d += 8;
            if (num >= den4)
                num -= den4, d += 4;
            if (num >= den2)
                num -= den2, d += 2;
            if (num >= den)
                num -= den, d += 1;
        }
        bool low = even ? num <= up >> lop : num < up >> lop;
        bool high = even ? num + up >= den : num + up > den;
        if (!low && !high) {
            r->d[n++] = (char)('0' + d);
            continue;
        }
        bool more = high;
        if (low && high)
            more = (num << 1) > den || ((num << 1) == den && d % 2);
        r->d[n++] = (char)('0' + d + more);
        break;
    }
    r->n = n;
    r->point = k;
    return true;
}

// The fewest significant digits that read back as |v| (finite, not 0),
// those nearest it when several do, without the zeros after them.
void shortest(double v, decimal* r)
{
    double a = fabs(v);
    if (freedigits(a, r)) {
        // the doubles people use
    } else if (a < DBL_MIN) {
        // A subnormal holds fewer digits, down to one, evenly spaced.
        for (int k = 1; k <= 17; k++) {
            digits(a, false, k, r);
            if (readsback(r, a))
                break;
        }
    } else {
        digits(a, false, 15, r);
        if (!readsback(r, a)) {
            // Two 16-digit decimals may lie around a; at a power of two
            // the doubles below are closer together than those above, so
            // the nearest may not read back when the next one up does.
            digits(a, false, 16, r);
            if (!readsback(r, a)) {
                decimal up = *r;
                roundup(&up, true);
                if (readsback(&up, a))
                    *r = up;
                else
                    digits(a, false, 17, r);
            }
        }
    }
    while (r->n > 1 && r->d[r->n - 1] == '0')
        r->n--;
}

}  // namespace

int cnumtext(double v, char form, int prec, char* out, size_t size)
{
    if (size == 0)
        return -1;
    char t[TEXTROOM];
    int k = 0;
    bool neg = std::signbit(v);
    if (!std::isfinite(v)) {
        k = csnprintf(t, sizeof t, "%s%s", neg ? "-" : "", std::isinf(v) ? "inf" : "nan");
    } else if (prec > MAXPREC) {
        k = form == 'f'   ? csnprintf(out, size, "%.*f", prec, v)
            : form == 'e' ? csnprintf(out, size, "%.*e", prec, v)
                          : csnprintf(out, size, "%.*g", prec, v);
        if (k < 0 || (size_t)k >= size) {
            *out = 0;
            return -1;
        }
        return k;
    } else if (form == 'f' && prec == 0 && std::fabs(v) < 1e18 && v == (double)(long long)v) {
        // A whole number, as a sum's counts are: its digits at once.
        if (neg)
            t[k++] = '-';
        int n = wholedigits((wide)(long long)std::fabs(v), t + k);
        if (n == 0)
            t[k + n++] = '0';
        k += n;
    } else if (prec >= 0) {
        decimal r;
        bool fixed = form == 'f';
        int p = prec;
        if (form == 'g') {
            // As %g: the digits to prec significant ones, laid out fixed
            // unless the exponent is below -4 or reaches prec, and without
            // the zeros at the end of the fraction.
            p = p ? p : 1;
            digits(v, false, p, &r);
            int x = r.n ? r.point - 1 : 0;
            fixed = x >= -4 && x < p;
            while (r.n > 0 && r.d[r.n - 1] == '0')
                r.n--;
            p = fixed ? r.n - r.point : r.n - 1;
            p = p > 0 ? p : 0;
        } else {
            digits(v, fixed, fixed ? prec : prec + 1, &r);
        }
        k = layout(neg, &r, fixed, p, t);
    } else {
        decimal r;
        r.n = 0;
        r.point = 1;
        if (v != 0)
            shortest(v, &r);
        // The lengths of the two forms: a general form takes the shorter,
        // the fixed one on a tie.
        int x = r.n ? r.point - 1 : 0;
        int scilen = r.n + (r.n > 1) + 2 + (x <= -100 || x >= 100 ? 3 : 2);
        int fixlen = r.point <= 0 ? 2 - r.point + r.n : r.point < r.n ? r.n + 1 : r.point;
        bool fixed = form == 'f' || (form == 'g' && fixlen <= scilen);
        int p = r.n - (fixed ? r.point : 1);
        // A whole number written fixed is written with all its digits, as
        // "%.0f" gives them, not the shortest form's digits and zeros.
        if (fixed && p < 0)
            digits(v, true, 0, &r);
        k = layout(neg, &r, fixed, p > 0 ? p : 0, t);
    }
    if (k < 0 || (size_t)k >= size) {
        *out = 0;
        return -1;
    }
    memcpy(out, t, k);
    out[k] = 0;
    return k;
}
