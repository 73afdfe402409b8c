// The two modes for scripts and table curators: a one-shot conversion that
// prints what the screen's conversion table would show, and a check of a
// table for entries that disagree or will not survive a save. Both read the
// file with the screen program's own reader and never touch the terminal.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "driver/tools.h"
#include "table/table.h"

namespace {

// Numbers are read and printed with a point whatever the user's locale.
struct pointlocale {
    locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    locale_t old = c ? uselocale(c) : (locale_t)0;
    ~pointlocale()
    {
        if (c) {
            uselocale(old);
            freelocale(c);
        }
    }
};

// Reads the table from path with the screen program's reader. Returns 0,
// or 2 after a one-line message on err when the file cannot be read.
int readfile(const char* path, base* table, FILE* err)
{
    FILE* f = fopen(path, "r");
    struct stat st;
    int why = 0;
    if (!f)
        why = errno;
    else if (fstat(fileno(f), &st) == 0 && S_ISDIR(st.st_mode))
        why = EISDIR;  // opening works; the reads would fail
    if (!why) {
        errno = 0;
        readtable(f, table);
        if (ferror(f))
            why = errno ? errno : EIO;
    }
    if (f)
        fclose(f);
    if (why) {
        fprintf(err, "kestrum: cannot read %s: %s\n", path, strerror(why));
        return 2;
    }
    return 0;
}

// A name as plain text for a line of output: NUL bytes as blanks, as on the
// screen, and any other byte outside printable ASCII as "?", so that no
// control byte from a file reaches the terminal. out holds NAMELEN + 1.
void plainname(const char* name, char* out)
{
    for (int i = 0; i < NAMELEN; i++) {
        unsigned char c = (unsigned char)name[i];
        out[i] = c == 0 ? ' ' : c >= 32 && c < 127 ? (char)c : '?';
    }
    out[NAMELEN] = 0;
}

// The name as a person would type it: plainname without trailing blanks.
void typedname(const char* name, char* out)
{
    plainname(name, out);
    for (int i = NAMELEN - 1; i >= 0 && out[i] == ' '; i--)
        out[i] = 0;
}

// A name in double quotes for a message, with what cannot be seen spelled
// out: a NUL inside the name as \0, other unprintable bytes as \xNN. The
// NUL bytes that fill the field after the name are left out. out holds 80.
void quoted(const char* name, char* out)
{
    int end = NAMELEN;
    while (end > 0 && name[end - 1] == 0)
        end--;
    char* p = out;
    *p++ = '"';
    for (int i = 0; i < end; i++) {
        unsigned char c = (unsigned char)name[i];
        if (c == 0) {
            *p++ = '\\';
            *p++ = '0';
        } else if (c == '"' || c == '\\') {
            *p++ = '\\';
            *p++ = (char)c;
        } else if (c < 32 || c >= 127) {
            p += sprintf(p, "\\x%02X", c);
        } else {
            *p++ = (char)c;
        }
    }
    *p++ = '"';
    *p = 0;
}

// A number as the screen prints it with fmt: the C library's "inf" is
// spelled "Inf", as the console does.
void number(char* out, size_t len, const char* fmt, double v)
{
    if (std::isnan(v))
        snprintf(out, len, "NaN");
    else if (std::isinf(v))
        snprintf(out, len, v < 0 ? "-Inf" : "Inf");
    else
        snprintf(out, len, fmt, v);
}

// A quantity as typed on the command line: an optional sign, digits with
// at most one point (at least one digit), an optional exponent. Returns
// true and the value when text is that and finite.
bool quantity(const char* text, double* value)
{
    const char* p = text;
    if (*p == '+' || *p == '-')
        p++;
    int digits = 0;
    while (*p >= '0' && *p <= '9')
        p++, digits++;
    if (*p == '.')
        for (p++; *p >= '0' && *p <= '9'; p++)
            digits++;
    if (digits == 0)
        return false;
    if (*p == 'e' || *p == 'E') {
        p++;
        if (*p == '+' || *p == '-')
            p++;
        if (!(*p >= '0' && *p <= '9'))
            return false;
        while (*p >= '0' && *p <= '9')
            p++;
    }
    if (*p)
        return false;
    *value = strtod(text, nullptr);
    return std::isfinite(*value);
}

bool sameletters(char a, char b)
{
    if (a >= 'A' && a <= 'Z')
        a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
        b = (char)(b - 'A' + 'a');
    return a == b;
}

// Finds the base unit that arg names: an exact name, else its number 1 to
// 20, else a case-insensitive prefix of exactly one name. Returns its index,
// -1 when none matches, -2 when several do (err then lists them).
int findbase(const base* table, const char* arg, FILE* err)
{
    char name[NAMELEN + 1];
    int hits[MAXBASE], n = 0;
    for (int i = 0; i < MAXBASE; i++) {
        typedname(table[i].name, name);
        if (name[0] && strcmp(name, arg) == 0)
            hits[n++] = i;
    }
    if (n == 0) {
        char* end;
        long k = strtol(arg, &end, 10);
        if (arg[0] >= '0' && arg[0] <= '9' && *end == 0 && k >= 1 && k <= MAXBASE)
            return (int)k - 1;
        size_t len = strlen(arg);
        for (int i = 0; i < MAXBASE; i++) {
            typedname(table[i].name, name);
            if (!name[0] || strlen(name) < len)
                continue;
            size_t k2 = 0;
            while (k2 < len && sameletters(name[k2], arg[k2]))
                k2++;
            if (k2 == len)
                hits[n++] = i;
        }
    }
    if (n == 1)
        return hits[0];
    if (n == 0)
        return -1;
    fprintf(err, "kestrum: '%s' matches several base units:", arg);
    for (int k = 0; k < n; k++) {
        typedname(table[hits[k]].name, name);
        fprintf(err, "%s %s (%d)", k ? "," : "", name, hits[k] + 1);
    }
    fprintf(err, "\n");
    return -2;
}

bool samename(const char* a, const char* b) { return memcmp(a, b, NAMELEN) == 0; }

// True when the two factors differ by more than one part in 10^9 of want.
bool disagree(double got, double want) { return fabs(got - want) > 1e-9 * fabs(want); }

bool usable(double f) { return f != 0 && std::isfinite(f); }

// What one check run reports into.
struct report {
    FILE* out;
    const char* file;
    int found;
};

void finding(report* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void finding(report* r, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fprintf(r->out, "%s: ", r->file);
    vfprintf(r->out, fmt, ap);
    fputc('\n', r->out);
    va_end(ap);
    r->found++;
}

// How a base is named in a message: its name, or its number when it has none.
void basetitle(const base* table, int i, char* out)
{
    char name[NAMELEN + 1];
    typedname(table[i].name, name);
    if (name[0])
        quoted(table[i].name, out);
    else
        sprintf(out, "base %d", i + 1);
}

// Reads text with the real reader; the first group's base lands in *b.
void readback(const char* text, size_t len, base* b)
{
    base scratch[MAXBASE];
    FILE* f = fmemopen((void*)text, len, "r");
    if (!f) {
        clearbase(b);
        return;
    }
    readtable(f, scratch);
    fclose(f);
    *b = scratch[0];
}

// The names of base i as a save writes them and the reader reads them back:
// the base name on the line after its marker, each transform name in its
// 17-byte field before a factor.
void checknames(report* r, const base* table, int i)
{
    const base* b = &table[i];
    char title[80], was[80], now[80], line[NAMELEN + 8];
    base back;
    basetitle(table, i, title);

    line[0] = '*';
    memcpy(line + 1, b->name, NAMELEN);
    memcpy(line + 1 + NAMELEN, "\r\n", 2);
    readback(line, NAMELEN + 3, &back);
    if (!samename(back.name, b->name)) {
        quoted(b->name, was);
        quoted(back.name, now);
        finding(r, "base %d's name %s reads back as %s after a save", i + 1, was, now);
    }

    for (int k = 0; k < b->count; k++) {
        memcpy(line, "*\r\n", 3);
        memcpy(line + 3, b->xforms[k].name, NAMELEN);
        memcpy(line + 3 + NAMELEN, " 1\r\n", 4);
        readback(line, NAMELEN + 7, &back);
        quoted(b->xforms[k].name, was);
        if (back.count == 1 && samename(back.xforms[0].name, b->xforms[k].name))
            continue;
        if (back.count == 1) {
            quoted(back.xforms[0].name, now);
            finding(r, "%s: transform %s reads back as %s after a save", title, was, now);
        } else {
            finding(r, "%s: transform %s reads back as %d transforms after a save", title, was,
                    back.count);
        }
    }
}

}  // namespace

int checktable(const base* table, const char* file, FILE* out)
{
    report r = {out, file, 0};
    char ta[80], tb[80], tx[80], n1[80];

    for (int a = 0; a < MAXBASE; a++) {
        const base* A = &table[a];
        basetitle(table, a, ta);
        for (int k = 0; k < A->count; k++) {
            const xform* t = &A->xforms[k];
            quoted(t->name, n1);
            if (t->factor == 0)
                finding(&r, "%s to %s has factor 0", ta, n1);
            else if (!std::isfinite(t->factor))
                finding(&r, "%s to %s has an infinite factor", ta, n1);
            for (int j = 0; j < k; j++)
                if (samename(A->xforms[j].name, t->name)) {
                    finding(&r, "%s lists %s twice (transforms %d and %d)", ta, n1, j + 1, k + 1);
                    break;
                }
        }
    }

    // A transform named like another base unit can be checked against that
    // base's own transforms: the way back, and every target both share.
    for (int a = 0; a < MAXBASE; a++) {
        const base* A = &table[a];
        basetitle(table, a, ta);
        for (int k = 0; k < A->count; k++) {
            const xform* ab = &A->xforms[k];
            if (!usable(ab->factor))
                continue;
            for (int b = 0; b < MAXBASE; b++) {
                const base* B = &table[b];
                if (b == a || isemptybase(B) || !samename(B->name, ab->name))
                    continue;
                basetitle(table, b, tb);
                for (int m = 0; m < B->count; m++) {
                    const xform* bx = &B->xforms[m];
                    if (!usable(bx->factor))
                        continue;
                    double via = ab->factor * bx->factor;
                    if (samename(bx->name, A->name)) {
                        // Each pair once, from the lower base.
                        if (a < b && disagree(via, 1))
                            finding(&r, "%s to %s is %.15g, but back is %.15g: together %.15g, not 1",
                                    ta, tb, ab->factor, bx->factor, via);
                        continue;
                    }
                    for (int n = 0; n < A->count; n++) {
                        const xform* ax = &A->xforms[n];
                        if (!usable(ax->factor) || !samename(ax->name, bx->name))
                            continue;
                        if (disagree(via, ax->factor)) {
                            quoted(bx->name, tx);
                            finding(&r, "%s to %s to %s gives %.15g, but %s to %s is %.15g", ta, tb,
                                    tx, via, ta, tx, ax->factor);
                        }
                    }
                }
            }
        }
    }

    for (int a = 0; a < MAXBASE; a++)
        checknames(&r, table, a);

    // A save writes an empty base without its group marker, so the reader
    // takes the next base unit for it.
    for (int a = 1; a < MAXBASE; a++) {
        if (!isemptybase(&table[a]))
            continue;
        int last = a;
        while (last + 1 < MAXBASE && isemptybase(&table[last + 1]))
            last++;
        if (last + 1 < MAXBASE) {
            if (last == a)
                finding(&r, "base %d is empty: a save drops it and the base units after it move up",
                        a + 1);
            else
                finding(&r, "bases %d to %d are empty: a save drops them and the base units after "
                            "them move up", a + 1, last + 1);
        }
        a = last;
    }
    return r.found;
}

int toolconvert(const char* qty, const char* basearg, const char* file, FILE* out, FILE* err)
{
    pointlocale c;
    double q;
    if (!quantity(qty, &q)) {
        fprintf(err, "kestrum: '%s' is not a number (write it like 12.5 or 1.5e-3)\n", qty);
        return 2;
    }
    base table[MAXBASE];
    if (readfile(file, table, err))
        return 2;
    int i = findbase(table, basearg, err);
    if (i == -1)
        fprintf(err, "kestrum: no base unit '%s' in %s\n", basearg, file);
    if (i < 0)
        return 2;

    const base* b = &table[i];
    char factors[MAXXFORM][512], name[NAMELEN + 1], product[64];
    int width = 18;
    for (int k = 0; k < b->count; k++) {
        number(factors[k], sizeof factors[k], "%18.9f", b->xforms[k].factor);
        width = std::max(width, (int)strlen(factors[k]));
    }
    for (int k = 0; k < b->count; k++) {
        plainname(b->xforms[k].name, name);
        number(product, sizeof product, "%.15g", q * b->xforms[k].factor);
        fprintf(out, "%s %*s = %s\n", name, width, factors[k], product);
    }
    return 0;
}

int toolcheck(const char* file, FILE* out, FILE* err)
{
    pointlocale c;
    base table[MAXBASE];
    if (readfile(file, table, err))
        return 2;
    fprintf(out, "Checking %s\n", file);  // which file the default choice took
    int found = checktable(table, file, out);
    int bases = 0, xforms = 0;
    for (const base& b : table) {
        bases += !isemptybase(&b);
        xforms += b.count;
    }
    fprintf(out, "%s: %d finding%s in %d base units and %d transforms\n", file, found,
            found == 1 ? "" : "s", bases, xforms);
    return found ? 1 : 0;
}
