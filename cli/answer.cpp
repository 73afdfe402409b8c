// The answer to one question, on the streams of its asker: "QTY FROM =
// VALUE TO" by the shortest route, its value with no more digits than the
// double holds, with a warning when routes as short disagree; without TO,
// the table of every unit FROM converts to, its own group's rows first as
// the screen shows them; and the complaint of a question not answered.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "cli/cli.h"
#include "util/cnum.h"
#include "util/msg.h"

outcome answeroutcome(asked a)
{
    return a == asked::answered ? outcome::done : a == asked::partial ? outcome::partial : outcome::badinput;
}

void complain(const asker* a, const char* fmt, ...)
{
    fflush(a->out);  // so that a terminal shows answers and errors in order
    va_list ap;
    va_start(ap, fmt);
    verrline(a->err, a->line, fmt, ap);
    va_end(ap);
}

constexpr int CELLNAMELEN = NAMELEN + 4;  // a name in its cells, and the room escape keeps for a cut

asked tablerow(const asker* a, const char* field, const double* factor, long double v)
{
    char cells[CELLNAMELEN], cell[FACTORCOLS + 1], product[VALUELEN];
    escape(field, NAMELEN, esc::padded, cells, sizeof cells);
    if (factor)
        factorcell(*factor, cell);
    else
        snprintf(cell, sizeof cell, "%*s", FACTORCOLS, "");
    double d = (double)v;
    // A product beyond a double's range, or one that lost its digits to
    // the bottom of it, says so in place of a number that would be wrong.
    // A factor that is itself infinite is the table's own word, shown as
    // the screen shows it.
    bool own = factor && !std::isfinite(*factor);
    const char* why = own ? nullptr
                      : std::isinf(d) ? "out of range"
                      : (d == 0 && v != 0) || std::fpclassify(d) == FP_SUBNORMAL ? "too small"
                                                                                 : nullptr;
    if (!why)
        answertext(d, a->digits, product);
    fprintf(a->out, "%s %s = %s\n", cells, cell, why ? why : product);
    return why ? asked::partial : asked::answered;
}

asked tablehead(const asker* a, const char* left)
{
    if (a->oneline) {
        complain(a, "a line asks QTY FROM TO: the table of a unit alone is for --convert QTY FROM");
        return asked::misuse;
    }
    fprintf(a->out, "%s:\n", left);
    return asked::answered;
}

asked tableend(const asker* a, const char* left, asked got)
{
    if (got == asked::partial)
        complain(a, "%s: some rows are beyond the range of a number", left);
    return got;
}

namespace {

// The worse of two rows' outcomes.
asked worse(asked a, asked b) { return a == asked::answered ? b : a; }

// One row of a table from a name field of the table.
asked fieldrow(const asker* a, const char* field, double factor, long double v)
{
    return tablerow(a, field, &factor, v);
}

// The unit of a name field of the table, or NOUNIT for an empty one.
int fieldunit(const units* u, const char* field)
{
    char name[UNITNAMELEN];
    unitname(field, name);
    return name[0] ? exactunit(u, name) : NOUNIT;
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
    cnumtext(v, 'e', -1, shortest, sizeof shortest);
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

asked unittable(const asker* a, units* u, const char* left, int from, double q)
{
    asked got = tablehead(a, left);
    if (got != asked::answered)
        return got;
    bool shown[MAXUNITS] = {};
    shown[from] = true;
    // The group's rows first, as the screen shows a base unit's; for any
    // other unit, the base units of the groups that hold it.
    int own = -1;
    for (int b = 0; b < MAXBASE && own < 0; b++)
        if (u->ofbase[b] == from)
            own = b;
    if (own >= 0) {
        const base* B = &u->table[own];
        for (int k = 0; k < B->count; k++) {
            const xform* x = &B->xforms[k];
            got = worse(got, fieldrow(a, x->name, x->factor, (long double)q * x->factor));
            int t = fieldunit(u, x->name);
            if (t >= 0)
                shown[t] = true;
        }
    } else {
        for (int e = 0; e < u->nedges; e++) {
            const edge* x = &u->edges[e];
            if (x->target == from && !shown[x->base]) {
                shown[x->base] = true;
                double f = 1 / x->factor;
                got = worse(got, fieldrow(a, u->table[x->group].name, f, (long double)q * f));
            }
        }
    }
    // Then every other unit that any route reaches, once, in the order
    // the table names them, by the route an answer with TO takes.
    const short* reach = distances(u, from);
    for (int b = 0; b < MAXBASE; b++)
        for (int k = -1; k < u->table[b].count; k++) {
            const char* field = k < 0 ? u->table[b].name : u->table[b].xforms[k].name;
            int t = fieldunit(u, field);
            if (t < 0 || shown[t] || reach[t] < 0)
                continue;
            shown[t] = true;
            paths p;
            p.dist = distances(u, t);
            shortest(u, &p, from, t);
            got = worse(got, fieldrow(a, field, (double)p.factor, q * p.factor));
        }
    return tableend(a, left, got);
}

asked answerin(const asker* a, const char* left, const char* from, long double v, bool zero,
               const char* to)
{
    // LEFT is not joined into a buffer: a quantity as typed has no bound.
    const char* gap = from ? " " : "";
    if (!from)
        from = "";
    double d = (double)v;
    if (std::isinf(d)) {
        complain(a, "%s%s%s in %s is out of range for a number", left, gap, from, to);
        return asked::outofrange;
    }
    // A subnormal result has lost digits; 0 from a quantity that is not
    // has lost them all.
    if (!zero && (d == 0 || std::fpclassify(d) == FP_SUBNORMAL)) {
        complain(a, "%s%s%s in %s is too small for a number", left, gap, from, to);
        return asked::outofrange;
    }
    char value[VALUELEN];
    answertext(d, a->digits, value);
    fprintf(a->out, "%s%s%s = %s %s\n", left, gap, from, value, to);
    return asked::answered;
}

asked answer(const asker* a, units* u, const question* k)
{
    double q;
    asked got = quantity(a, k->qty, &q);
    if (got != asked::answered)
        return got;
    const char* from = u->names[k->from];
    if (k->to == NOUNIT) {
        // Headed alike for every unit, so that a script reads one shape.
        char left[TYPEDLEN + UNITNAMELEN];
        snprintf(left, sizeof left, "%s %s", k->qty, from);
        return unittable(a, u, left, k->from, q);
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
    long double v = q * p.factor;
    got = answerin(a, k->qty, from, v, q == 0, to);
    if (got != asked::answered)
        return got;
    if (p.disagree) {
        char one[ROUTELEN], two[ROUTELEN], v1[VALUELEN], v2[VALUELEN];
        routetext(u, k->from, &p.first, one);
        routetext(u, k->from, &p.other, two);
        answertext((double)v, a->digits, v1);
        answertext((double)(q * p.otherfactor), a->digits, v2);
        complain(a, "warning: routes as short disagree: %s gives %s, %s gives %s", one, v1, two,
                 v2);
    }
    return asked::answered;
}
