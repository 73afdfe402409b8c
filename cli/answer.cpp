// The answer to one question, on the streams of its asker: "QTY FROM =
// VALUE TO" by the shortest route, its value with no more digits than the
// double holds, with a warning when routes as short disagree; without TO, the table of what FROM converts to, as the screen
// shows a base unit's; and the complaint of a question not answered.
#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "util/cnum.h"
#include "util/msg.h"

outcome answeroutcome(asked a) { return a == asked::answered ? outcome::done : outcome::badinput; }

void complain(const asker* a, const char* fmt, ...)
{
    fflush(a->out);  // so that a terminal shows answers and errors in order
    va_list ap;
    va_start(ap, fmt);
    verrline(a->err, a->line, fmt, ap);
    va_end(ap);
}

namespace {

constexpr int CELLNAMELEN = NAMELEN + 4;  // a name in its cells, and the room escape keeps for a cut

// One line of a table: a name in its cells, the factor in its cell, "="
// and the product.
void tableline(const asker* a, const char* name, double factor, double q)
{
    char cells[CELLNAMELEN], cell[FACTORCOLS + 1], product[VALUELEN];
    escape(name, NAMELEN, esc::padded, cells, sizeof cells);
    factorcell(factor, cell);
    valuetext(q * factor, product, a->digits);
    fprintf(a->out, "%s %s = %s\n", cells, cell, product);
}

// Without a target: a base unit's own table, as the screen shows it; for
// any other unit, every unit one step away (the base units of the groups
// that hold it).
void table(const asker* a, const units* u, int from, double q)
{
    for (int b = 0; b < MAXBASE; b++)
        if (u->ofbase[b] == from) {
            const base* B = &u->table[b];
            for (int k = 0; k < B->count; k++)
                tableline(a, B->xforms[k].name, B->xforms[k].factor, q);
            return;
        }
    bool shown[MAXUNITS] = {};
    for (int e = 0; e < u->nedges; e++) {
        const edge* x = &u->edges[e];
        if (x->target == from && !shown[x->base]) {
            shown[x->base] = true;
            tableline(a, u->table[x->group].name, 1 / x->factor, q);
        }
    }
}

}  // namespace

void answertext(double v, int digits, char* out)
{
    // Up to DBL_DIG digits, every decimal that short comes back from its
    // double as it was, so %g never shows more than the shortest form.
    if (digits <= DBL_DIG) {
        valuetext(v, out, digits);
        return;
    }
    // The shortest form's significant digits and exponent.
    char shortest[VALUELEN];
    auto end = std::to_chars(shortest, shortest + sizeof shortest - 1, v, std::chars_format::scientific).ptr;
    *end = 0;
    const char* e = strchr(shortest, 'e');
    int need = 0;
    for (const char* p = shortest; e && p < e; p++)
        need += *p >= '0' && *p <= '9';
    if (!e || !std::isfinite(v) || digits <= need) {
        valuetext(v, out, digits);
        return;
    }
    // As %g with digits lays it out (fixed unless the exponent is below -4
    // or reaches digits), with the shortest form's digits alone.
    int exp = atoi(e + 1);
    if (v == 0 || (exp >= -4 && exp < digits))
        cnumtext(v, 'f', std::max(0, need - 1 - exp), out, VALUELEN);
    else
        cnumtext(v, 'e', need - 1, out, VALUELEN);
}

asked answer(const asker* a, units* u, const question* k)
{
    double q;
    asked got = quantity(a, k->qty, &q);
    if (got != asked::answered)
        return got;
    const char* from = u->names[k->from];
    if (k->to == NOUNIT) {
        // A table says which unit FROM was when it was not typed in full.
        if (!k->named)
            fprintf(a->out, "%s %s:\n", k->qty, from);
        table(a, u, k->from, q);
        return asked::answered;
    }
    const char* to = u->names[k->to];
    paths p;
    p.dist = distances(u, k->to);
    if (p.dist[k->from] < 0) {
        complain(a, "no route from %s to %s in %s", from, to, safe(a->file).s);
        return asked::noroute;
    }
    shortest(u, &p, k->from, k->to);
    // The quantity is applied once, to the route's whole factor.
    double v = (double)(q * p.factor);
    if (std::isinf(v)) {
        complain(a, "%s %s in %s is out of range for a number", k->qty, from, to);
        return asked::outofrange;
    }
    // A subnormal result has lost digits; 0 from a quantity that is not
    // has lost them all.
    if (q != 0 && (v == 0 || std::fpclassify(v) == FP_SUBNORMAL)) {
        complain(a, "%s %s in %s is too small for a number", k->qty, from, to);
        return asked::outofrange;
    }
    char value[VALUELEN];
    answertext(v, a->digits, value);
    fprintf(a->out, "%s %s = %s %s\n", k->qty, from, value, to);
    if (p.disagree) {
        char one[ROUTELEN], two[ROUTELEN], v1[VALUELEN], v2[VALUELEN];
        routetext(u, k->from, &p.first, one);
        routetext(u, k->from, &p.other, two);
        answertext(v, a->digits, v1);
        answertext((double)(q * p.otherfactor), a->digits, v2);
        complain(a, "warning: routes as short disagree: %s gives %s, %s gives %s", one, v1, two,
                 v2);
    }
    return asked::answered;
}
