// The bytes of a saved table, everything after the preamble: the file
// format as a save puts it down, so that the reader gives the same table
// again. How those bytes reach the disk safely is table/save.cpp.
#include <cmath>
#include <cstring>

#include "util/cnum.h"
#include "table/table.h"

namespace {

constexpr int FACTORW = 18;    // columns of a factor text, right-aligned
bool same(double a, double b) { return memcmp(&a, &b, sizeof a) == 0; }

// A factor as written: "%18.9f" when that reads back as the very same
// double, else the shortest text that does (infinity as 1e999, which reads
// back as infinity), right-aligned in 18 columns. Never depends on the
// locale. Returns the text's length.
int factortext(double f, char* out)
{
    char t[MAXFACTOR];
    int n;
    if (std::isinf(f)) {
        n = f < 0 ? 6 : 5;
        memcpy(t, f < 0 ? "-1e999" : "1e999", n);
    } else {
        n = cnumtext(f, 'f', 9, t, sizeof t);
        if (!same(cstrtod(t, nullptr), f))
            n = cnumtext(f, 'g', -1, t, sizeof t);
    }
    int pad = n < FACTORW ? FACTORW - n : 0;
    memset(out, ' ', pad);
    memcpy(out + pad, t, n);
    return pad + n;
}

// The table in the file's format, everything after the preamble's "*":
// every base's 17 name bytes, then each transform's 17 name bytes and its
// factor, lines ending in CR LF, and a "*" before every base that is not
// empty (base 0 has the preamble's). A blank goes between a full name and a
// factor that would touch it, so that the pair reads back. Returns the
// length.
size_t tabletext(const base* table, char* out)
{
    char* p = out;
    for (int i = 0; i < MAXBASE; i++) {
        const base* b = &table[i];
        memcpy(p, b->name, NAMELEN);
        p += NAMELEN;
        *p++ = '\r';
        *p++ = '\n';
        for (int j = 0; j < b->count; j++) {
            const xform* x = &b->xforms[j];
            char f[MAXFACTOR];
            int n = factortext(x->factor, f);
            memcpy(p, x->name, NAMELEN);
            p += NAMELEN;
            char last = x->name[NAMELEN - 1];
            if (last != 0 && last != ' ' && f[0] != ' ')
                *p++ = ' ';
            memcpy(p, f, n);
            p += n;
            *p++ = '\r';
            *p++ = '\n';
        }
        if (i + 1 < MAXBASE && !isemptybase(&table[i + 1]))
            *p++ = '*';
    }
    return p - out;
}

}  // namespace

size_t buildtext(const base* table, bool star, char* out)
{
    size_t n = 0;
    if (!star)
        out[n++] = '*';
    return n + tabletext(table, out + n);
}
