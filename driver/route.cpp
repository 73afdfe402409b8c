// Conversion from any unit of the table to any other, for the command line
// and for scripts that send many questions at once. Every name of the table
// is a unit; each transform joins its base unit and its target, and a name
// that stands in several groups joins them, so a route may pass through
// several groups. The shortest route gives the answer, by the table's own
// factors: multiplied along a transform, divided on the way back, combined
// before the quantity is applied. Names are taken as people type them:
// the table's names, the aliases of the alias files, other case, plurals
// and parts of a name, never one of several units picked silently.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>
#include <unistd.h>

#include "driver/alias.h"
#include "driver/tools.h"
#include "screen/screen.h"
#include "util/cnum.h"
#include "util/msg.h"
#include "table/table.h"

namespace {

constexpr int MAXUNITS = MAXBASE * (MAXXFORM + 1);  // every name of a full table

// Where a unit number is wanted but a name gave no single unit. Units
// themselves are numbered from 0.
enum nounit : int {
    NOUNIT = -1,   // none: no such name, or no unit at all (a table has no TO)
    SEVERAL = -2,  // a name that several units answer to
};
constexpr int MAXEDGES = MAXBASE * MAXXFORM;
constexpr int MAXROUTES = 4096;  // shortest routes compared for one answer, at most
constexpr int HASHSLOTS = 1024;  // more than twice MAXUNITS, so lookups stay short

// One transform as a step between two units.
struct edge {
    int base, target;  // unit numbers
    int group;         // the base unit's record
    double factor;
};

}  // namespace

// The units of a table and the transforms between them, made once for all
// the questions about one file.
struct units {
    const base* table;
    char names[MAXUNITS][UNITNAMELEN];
    int nunits = 0;
    edge edges[MAXEDGES];
    int nedges = 0;
    int ofbase[MAXBASE];  // the unit of each base record, NOUNIT for none
    // The edges at each unit: at[first[i]] to at[first[i + 1] - 1].
    int first[MAXUNITS + 1];
    int at[2 * MAXEDGES];
    // Names by hash, for the exact match a batch line tries many times:
    // unit + 1 in a slot, 0 for none.
    int slot[HASHSLOTS];
    char initial[MAXUNITS];  // each name's first byte in lower case, for a quick scan
    unsigned char length[MAXUNITS];  // each name's length
    // Where each word of a name begins (unit, offset), by the word's first
    // byte in lower case: the parts of names a typed name may be.
    std::vector<std::pair<int, int>> wordstarts[256];
    // The aliases whose target is a unit here: the unit of each, and those
    // of four bytes or more, which are words and also match in other case,
    // by their text in lower case.
    std::unordered_map<std::string, int> alias;
    std::unordered_multimap<std::string, int> wordaliases;
    // Steps from every unit to unit t, filled when t is first asked for:
    // a script asks for the same few targets again and again.
    short dist[MAXUNITS][MAXUNITS];
    bool known[MAXUNITS];
};

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// A text with its ASCII letters in lower case.
std::string folded(std::string s)
{
    for (char& c : s)
        c = lower(c);
    return s;
}


unsigned hashname(const char* s)
{
    unsigned h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h % HASHSLOTS;
}

int unitof(units* u, const char* field)
{
    char name[UNITNAMELEN];
    unitname(field, name);
    if (!name[0])
        return NOUNIT;
    for (int i = 0; i < u->nunits; i++)
        if (strcmp(u->names[i], name) == 0)
            return i;
    strcpy(u->names[u->nunits], name);
    return u->nunits++;
}

int exactunit(const units* u, const char* name);

// The unit that an alias's target names exactly, or NOUNIT.
int targetunit(const units* u, const std::string& target)
{
    if (target.size() >= UNITNAMELEN)
        return NOUNIT;
    char name[4 * UNITNAMELEN];
    escapename(target.data(), target.size(), name);
    return exactunit(u, name);
}

// Fills u from the table and the aliases whose target it holds.
void makeunits(const base* table, const std::vector<aliasline>& aliases, units* u)
{
    u->table = table;
    for (int b = 0; b < MAXBASE; b++)
        u->ofbase[b] = unitof(u, table[b].name);
    for (int b = 0; b < MAXBASE; b++)
        for (int k = 0; k < table[b].count; k++) {
            const xform* x = &table[b].xforms[k];
            int t = unitof(u, x->name);
            // A factor of 0 or infinity leads nowhere and has no way back.
            if (t >= 0 && u->ofbase[b] >= 0 && t != u->ofbase[b] && x->factor != 0 &&
                std::isfinite(x->factor))
                u->edges[u->nedges++] = {u->ofbase[b], t, b, x->factor};
        }
    int n = 0;
    for (int i = 0; i < u->nunits; i++) {
        u->first[i] = n;
        for (int e = 0; e < u->nedges; e++)
            if (u->edges[e].base == i || u->edges[e].target == i)
                u->at[n++] = e;
    }
    u->first[u->nunits] = n;
    for (int i = 0; i < u->nunits; i++) {
        u->initial[i] = lower(u->names[i][0]);
        u->length[i] = (unsigned char)strlen(u->names[i]);
        for (int k = 0; k < u->length[i]; k++)
            if (k == 0 || u->names[i][k - 1] == ' ')
                u->wordstarts[(unsigned char)lower(u->names[i][k])].emplace_back(i, k);
        unsigned h = hashname(u->names[i]);
        while (u->slot[h])
            h = (h + 1) % HASHSLOTS;
        u->slot[h] = i + 1;
    }
    for (const aliasline& a : aliases) {
        int t = targetunit(u, a.target);
        if (t < 0)
            continue;  // a table of one's own need not have it
        u->alias[a.name] = t;
        if (a.name.size() >= 4)
            u->wordaliases.emplace(folded(a.name), t);
    }
}

int exactunit(const units* u, const char* name)
{
    for (unsigned h = hashname(name); u->slot[h]; h = (h + 1) % HASHSLOTS)
        if (strcmp(u->names[u->slot[h] - 1], name) == 0)
            return u->slot[h] - 1;
    return NOUNIT;
}


bool sameletters(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// How well a text names a unit, best first.
enum fit { EXACT, ALIAS, ANYCASE, PLURAL, GRIDNUMBER, PARTIAL, NOFIT };

struct match {
    int unit;  // or NOUNIT, or SEVERAL (hits lists them)
    fit how;
    int hits[MAXUNITS];  // each unit once, in the table's order of units
    int nhits;

    void add(int i)
    {
        for (int k = 0; k < nhits; k++)
            if (hits[k] == i)
                return;
        int k = nhits++;
        for (; k > 0 && hits[k - 1] > i; k--)
            hits[k] = hits[k - 1];
        hits[k] = i;
    }
};

// Units that name (escaped, len bytes) and the alias text arg give as a
// whole: the exact name, an alias, the same name or a long alias in other
// case. Adds them to m and returns the best fit found, or NOFIT.
fit wholename(const units* u, const char* name, size_t len, const std::string& arg, match* m)
{
    int exact = exactunit(u, name);
    if (exact >= 0) {
        m->add(exact);
        return EXACT;
    }
    auto al = u->alias.find(arg);
    if (al != u->alias.end()) {
        m->add(al->second);
        return ALIAS;
    }
    char initial = lower(name[0]);
    for (int i = 0; i < u->nunits; i++)
        if (u->initial[i] == initial && u->names[i][len] == 0 && sameletters(u->names[i], name, len))
            m->add(i);
    if (arg.size() >= 4) {
        auto [from, to] = u->wordaliases.equal_range(folded(arg));
        for (auto it = from; it != to; ++it)
            m->add(it->second);
    }
    return m->nhits ? ANYCASE : NOFIT;
}

// The units that name (escaped, len bytes) begins, or of which it is a
// whole word or run of words, in any case.
void partname(const units* u, const char* name, size_t len, match* m)
{
    for (auto [i, k] : u->wordstarts[(unsigned char)lower(name[0])]) {
        const char* w = u->names[i] + k;
        if (k + len <= u->length[i] && sameletters(w, name, len) &&
            (k == 0 || w[len] == 0 || w[len] == ' '))
            m->add(i);
    }
}

// The singular forms of an English plural: the name without "s", and
// without "es" ("inches"); the text for aliases alongside.
int singulars(const char* name, const std::string& arg, char out[2][4 * UNITNAMELEN],
              std::string args[2])
{
    size_t len = strlen(name);
    int n = 0;
    for (size_t cut : {1, 2}) {
        if (len <= cut + 1 || arg.size() <= cut || lower(name[len - 1]) != 's' ||
            (cut == 2 && lower(name[len - 2]) != 'e'))
            continue;
        memcpy(out[n], name, len - cut);
        out[n][len - cut] = 0;
        args[n] = arg.substr(0, arg.size() - cut);
        n++;
    }
    return n;
}

// Finds the unit that arg names, in this order: its exact name; an alias;
// the same name in other case (or an alias of four bytes or more); the
// same with an English plural ending dropped; the number 1 to 20 of a base
// unit in the grid; the names it begins or of which it is a whole word,
// in any case. The first of these that gives any unit decides: one unit
// is the answer, more are an ambiguity that lists them. Fills *m.
void findunit(const units* u, const char* arg, match* m)
{
    m->nhits = 0;
    m->unit = NOUNIT;
    m->how = NOFIT;
    // Typed as the file holds it, or as --list shows it: both compare alike.
    size_t len = strlen(arg);
    if (len >= UNITNAMELEN) {  // too long for a name of the table, not for an alias
        auto al = u->alias.find(arg);
        if (al != u->alias.end()) {
            m->add(al->second);
            m->unit = al->second;
            m->how = ALIAS;
        }
        return;
    }
    char name[4 * UNITNAMELEN];
    escapename(arg, len, name);
    len = strlen(name);
    std::string text(arg);
    fit how = wholename(u, name, len, text, m);
    char one[2][4 * UNITNAMELEN];
    std::string ones[2];
    int nones = singulars(name, text, one, ones);
    if (how == NOFIT) {
        for (int k = 0; k < nones; k++)
            if (wholename(u, one[k], strlen(one[k]), ones[k], m) != NOFIT)
                how = PLURAL;
    }
    if (how == NOFIT) {
        char* end;
        long k = strtol(arg, &end, 10);
        if (arg[0] >= '0' && arg[0] <= '9' && *end == 0 && k >= 1 && k <= MAXBASE &&
            u->ofbase[k - 1] >= 0) {
            m->add(u->ofbase[k - 1]);
            how = GRIDNUMBER;
        }
    }
    if (how == NOFIT && len) {
        partname(u, name, len, m);
        for (int k = 0; k < nones && !m->nhits; k++)
            partname(u, one[k], strlen(one[k]), m);
        if (m->nhits)
            how = PARTIAL;
    }
    if (m->nhits) {
        m->unit = m->nhits == 1 ? m->hits[0] : SEVERAL;
        m->how = how;
    }
}

// Where the messages of one question go, and, in a batch, its line.
struct asker {
    FILE* out;
    FILE* err;
    const char* file;
    long line;   // 0 on the command line
    int digits;  // significant digits in an answer
};

void complain(const asker* a, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void complain(const asker* a, const char* fmt, ...)
{
    fflush(a->out);  // so that a terminal shows answers and errors in order
    va_list ap;
    va_start(ap, fmt);
    verrline(a->err, a->line, fmt, ap);
    va_end(ap);
}

// The unit that arg names, or NOUNIT after a message; *how, when asked
// for, says how well arg named it.
int unitarg(const asker* a, const units* u, const char* arg, fit* how = nullptr)
{
    static match m;
    findunit(u, arg, &m);
    if (how)
        *how = m.how;
    if (m.unit == NOUNIT)
        complain(a, "no unit '%s' in %s", safe(arg).s, safe(a->file).s);
    if (m.unit == SEVERAL) {
        char list[MAXUNITS * 8] = "";
        size_t n = 0;
        for (int k = 0; k < m.nhits && n < sizeof list - UNITNAMELEN - 8; k++)
            n += snprintf(list + n, sizeof list - n, "%s%s", k ? ", " : "", u->names[m.hits[k]]);
        complain(a, "'%s' matches several units: %s", safe(arg).s, list);
        return NOUNIT;
    }
    return m.unit;
}

// A quantity as typed: an optional sign, digits with at most one point (at
// least one digit), an optional exponent; nothing else. Returns false, after
// a message, when text is not that or its value lies beyond a double's
// range (overflowing, or so small that it reads as 0 or a subnormal).
bool quantity(const asker* a, const char* text, double* value)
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
        return false;
    }
    *value = cstrtod(text, nullptr);
    // A subnormal number has lost digits of what was typed, as 0 has all.
    if (std::isinf(*value) || (*value == 0 && nonzero) ||
        std::fpclassify(*value) == FP_SUBNORMAL) {
        complain(a, "'%s' is out of range for a number", safe(text).s);
        return false;
    }
    return true;
}

// A route of steps from one unit to another.
struct route {
    int steps[MAXUNITS];  // edge numbers, in order
    int n = 0;
};

// A route's factor after one more step from unit `from` along edge e.
long double step(const units* u, int e, int from, long double v)
{
    const edge* x = &u->edges[e];
    return from == x->base ? v * x->factor : v / x->factor;
}

int other(const units* u, int e, int from)
{
    return u->edges[e].base == from ? u->edges[e].target : u->edges[e].base;
}

// "metre > inch > foot (groups inch, foot)" for a message.
void routetext(const units* u, int from, const route* r, char* out, size_t len)
{
    size_t n = snprintf(out, len, "%s", u->names[from]);
    int at = from;
    for (int i = 0; i < r->n && n < len; i++) {
        at = other(u, r->steps[i], at);
        n += snprintf(out + n, len - n, " > %s", u->names[at]);
    }
    for (int i = 0; i < r->n && n < len; i++) {
        char bname[UNITNAMELEN];
        unitname(u->table[u->edges[r->steps[i]].group].name, bname);
        n += snprintf(out + n, len - n, "%s%s", i ? ", " : " (in ", bname);
    }
    if (r->n && n < len)
        snprintf(out + n, len - n, ")");
}

// The shortest routes to one unit: dist[] of every unit from it in steps,
// -1 when unreached.
// A route's factors are combined first, with a wider range than a
// double's, so that no step in the middle overflows or underflows.
struct paths {
    const short* dist;
    route first;  // the first shortest route found to the target
    long double factor = 0;
    route other;  // a route as short whose factor disagrees with the first's
    long double otherfactor = 0;
    bool disagree = false;
    int walked = 0;
};

// The steps from every unit to unit t (-1: unreached), by a search in
// breadth from t, made once for each t.
const short* distances(units* u, int t)
{
    short* dist = u->dist[t];
    if (u->known[t])
        return dist;
    int queue[MAXUNITS], head = 0, tail = 0;
    for (int i = 0; i < u->nunits; i++)
        dist[i] = -1;
    dist[t] = 0;
    queue[tail++] = t;
    while (head < tail) {
        int at = queue[head++];
        for (int k = u->first[at]; k < u->first[at + 1]; k++) {
            int to = other(u, u->at[k], at);
            if (dist[to] < 0) {
                dist[to] = (short)(dist[at] + 1);
                queue[tail++] = to;
            }
        }
    }
    u->known[t] = true;
    return dist;
}

// Walks every shortest route from `at` (reached with factor v by `r`) to
// the target, keeping the first and the first that disagrees with it.
void walk(const units* u, paths* p, int at, int target, long double v, route* r)
{
    if (p->disagree || p->walked >= MAXROUTES)
        return;
    if (at == target) {
        if (p->walked++ == 0) {
            p->first = *r;
            p->factor = v;
        } else if (disagree(v, p->factor)) {
            p->other = *r;
            p->otherfactor = v;
            p->disagree = true;
        }
        return;
    }
    for (int k = u->first[at]; k < u->first[at + 1]; k++) {
        int e = u->at[k];
        int to = other(u, e, at);
        // Only steps that bring the target one step nearer.
        if (p->dist[to] != p->dist[at] - 1)
            continue;
        r->steps[r->n++] = e;
        walk(u, p, to, target, step(u, e, at, v), r);
        r->n--;
    }
}

// One line of a table: a name, the factor in its cell, "=" and the product.
void tableline(const asker* a, const char* name, double factor, double q)
{
    char plain[NAMELEN + 1], cell[FACTORCOLS + 1], product[VALUELEN];
    plainname(name, plain);
    factorcell(factor, cell);
    valuetext(q * factor, product, a->digits);
    fprintf(a->out, "%s %s = %s\n", plain, cell, product);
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

// The question a line or a command line asks: the quantity as typed, the
// units, and whether FROM was typed as its own name.
struct question {
    const char* qty;
    int from, to;  // to: NOUNIT for a table
    bool named;    // FROM was its unit's exact name, so the table needs no title
};

// Answers a question on a->out. Returns 0, or 2 after a message.
int answer(const asker* a, units* u, const question* k)
{
    double q;
    if (!quantity(a, k->qty, &q))
        return 2;
    const char* from = u->names[k->from];
    if (k->to == NOUNIT) {
        // A table says which unit FROM was when it was not typed in full.
        if (!k->named)
            fprintf(a->out, "%s %s:\n", k->qty, from);
        table(a, u, k->from, q);
        return 0;
    }
    const char* to = u->names[k->to];
    paths p;
    p.dist = distances(u, k->to);
    if (p.dist[k->from] < 0) {
        complain(a, "no route from %s to %s in %s", from, to, safe(a->file).s);
        return 2;
    }
    route r;
    walk(u, &p, k->from, k->to, 1, &r);
    // The quantity is applied once, to the route's whole factor.
    double v = (double)(q * p.factor);
    if (std::isinf(v)) {
        complain(a, "%s %s in %s is out of range for a number", k->qty, from, to);
        return 2;
    }
    // A subnormal result has lost digits; 0 from a quantity that is not
    // has lost them all.
    if (q != 0 && (v == 0 || std::fpclassify(v) == FP_SUBNORMAL)) {
        complain(a, "%s %s in %s is too small for a number", k->qty, from, to);
        return 2;
    }
    char value[VALUELEN];
    valuetext(v, value, a->digits);
    fprintf(a->out, "%s %s = %s %s\n", k->qty, from, value, to);
    if (p.disagree) {
        char one[1024], two[1024], v1[VALUELEN], v2[VALUELEN];
        routetext(u, k->from, &p.first, one, sizeof one);
        routetext(u, k->from, &p.other, two, sizeof two);
        valuetext(v, v1, a->digits);
        valuetext((double)(q * p.otherfactor), v2, a->digits);
        complain(a, "warning: routes as short disagree: %s gives %s, %s gives %s", one, v1, two,
                 v2);
    }
    return 0;
}

constexpr int WORDSLEN = 256;  // bytes of FROM or TO joined from words, at most

// The words of FROM and TO, split at blanks.
struct wordlist {
    const char* w[MAXWORDS];
    int n = 0;

    // Words i to j - 1, one blank apart, into out (WORDSLEN bytes); false
    // when they do not fit, which no unit's name does, with out cut short
    // and ending in "..." for a message.
    bool join(int i, int j, char* out) const
    {
        size_t len = 0;
        out[0] = 0;
        for (int k = i; k < j; k++) {
            size_t wlen = strlen(w[k]);
            if (len + wlen + 2 > WORDSLEN) {
                if (k > i)
                    out[len++] = ' ';
                if (len > WORDSLEN - 4)
                    len = WORDSLEN - 4;
                size_t room = WORDSLEN - 4 - len;  // before "..." and the end
                memcpy(out + len, w[k], room);
                memcpy(out + len + room, "...", 4);
                return false;
            }
            if (k > i)
                out[len++] = ' ';
            memcpy(out + len, w[k], wlen + 1);
            len += wlen;
        }
        return true;
    }
};

// One way to read the words: FROM is words[0..split), TO the rest.
struct reading {
    int split;
    match from, to;  // to.unit is -1 when there is no TO
    fit how;         // the worse fit of the two; NOFIT when either names none
};

// Reads the words as FROM and TO at one split.
void readsplit(const units* u, const wordlist* ws, int split, reading* r)
{
    char f[WORDSLEN], t[WORDSLEN];
    r->split = split;
    r->from.unit = NOUNIT;
    r->from.how = NOFIT;
    r->from.nhits = 0;
    r->to.unit = NOUNIT;
    r->to.how = EXACT;
    r->to.nhits = 0;
    r->how = NOFIT;
    // A part too long to join names no unit; the other is still looked up,
    // so that a message can name the part that names nothing.
    if (ws->join(0, split, f))
        findunit(u, f, &r->from);
    if (split < ws->n && ws->join(split, ws->n, t))
        findunit(u, t, &r->to);
    bool both = r->from.unit >= 0 && (split == ws->n || r->to.unit >= 0);
    if (both)
        r->how = r->from.how > r->to.how ? r->from.how : r->to.how;
}

// Says why no split names two units, for the likeliest reading: the one
// with the longest FROM that names something, and when that FROM names
// several units, their list, else why its TO names none or several; when
// no FROM names anything, the FROM before the longest TO that does.
void explain(const asker* a, const units* u, const wordlist* ws)
{
    char f[WORDSLEN], t[WORDSLEN];
    static reading r;
    for (int split = ws->n; split >= 1; split--) {
        readsplit(u, ws, split, &r);
        if (r.from.unit == NOUNIT)
            continue;
        ws->join(0, split, f);
        ws->join(split, ws->n, t);
        unitarg(a, u, r.from.unit == SEVERAL ? f : t);
        return;
    }
    int split = 1;
    while (split < ws->n && (readsplit(u, ws, split, &r), r.to.unit == NOUNIT))
        split++;
    ws->join(0, split, f);
    unitarg(a, u, f);
}

// Reads the words after a quantity as FROM and TO. Names hold blanks, so
// every split is tried, the whole as FROM too; the split whose worse name
// fits best wins, and two splits as good are an error. A tab, when there
// is one, separates FROM and TO itself. Fills k's units; returns 0, or 2
// after a message.
int readunits(const asker* a, const units* u, char* rest, question* k)
{
    char* tab = strchr(rest, '\t');
    if (tab) {
        *tab = 0;
        char* t = tab + 1;
        while (*t == ' ')
            t++;
        fit how;
        k->from = unitarg(a, u, rest, &how);
        k->to = *t ? unitarg(a, u, t) : NOUNIT;
        k->named = k->from >= 0 && how == EXACT;
        return k->from < 0 || (*t && k->to < 0) ? 2 : 0;
    }
    wordlist ws;
    for (char* p = strtok(rest, " "); p; p = strtok(nullptr, " ")) {
        if (ws.n == MAXWORDS) {
            complain(a, "too many words");
            return 2;
        }
        ws.w[ws.n++] = p;
    }
    if (ws.n == 0) {
        complain(a, "a quantity and a unit are wanted");
        return 2;
    }
    static reading best, r;  // some 2 KiB each, kept off the stack
    best.how = NOFIT;
    int ties = 0;
    for (int split = ws.n; split >= 1; split--) {
        readsplit(u, &ws, split, &r);
        if (r.how < best.how) {
            best = r;
            ties = 0;
        } else if (r.how == best.how && r.how != NOFIT) {
            ties++;
        }
    }
    if (best.how == NOFIT) {
        explain(a, u, &ws);
        return 2;
    }
    if (ties) {
        char all[WORDSLEN];
        ws.join(0, ws.n, all);
        complain(a, "'%s' can be read as units in more than one way; put a tab between FROM and TO",
                 safe(all).s);
        return 2;
    }
    k->from = best.from.unit;
    k->to = best.split < ws.n ? best.to.unit : NOUNIT;
    k->named = best.from.how == EXACT;
    return 0;
}

// Lines of a stream, read straight from its descriptor. Before it waits
// for more input it flushes out, so that a program that sends one question
// and waits gets its answer, while a file of questions is answered in full
// buffers.
struct linereader {
    int fd;
    FILE* out;
    char buf[65536];
    size_t pos = 0, len = 0;
    bool eof = false;
    bool skipping = false;  // passing over the rest of a line too long to keep

    // The next line without its line end, or nullptr at the end. A line
    // longer than the buffer comes back cut, with *cut set.
    char* next(bool* cut)
    {
        *cut = false;
        for (;;) {
            char* nl = (char*)memchr(buf + pos, '\n', len - pos);
            if (skipping) {
                pos = nl ? (size_t)(nl + 1 - buf) : len;
                skipping = !nl;
                if (nl)
                    continue;
            } else if (nl || (eof && pos < len) || (pos == 0 && len == sizeof buf - 1)) {
                char* line = buf + pos;
                char* end = nl ? nl : buf + len;
                *cut = skipping = !nl && !eof;
                pos = nl ? (size_t)(nl + 1 - buf) : len;
                *end = 0;
                return line;
            }
            if (eof)
                return nullptr;
            memmove(buf, buf + pos, len - pos);
            len -= pos;
            pos = 0;
            fflush(out);
            ssize_t n = read(fd, buf + len, sizeof buf - 1 - len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                eof = true;
            else
                len += n;
        }
    }
};

// The units of a table and the aliases that apply, made afresh in the one
// record a run needs: some 220 KiB, most of it the cache of distances.
units* unitsof(const base* tbl, const std::vector<aliasline>& aliases)
{
    static units u;
    u = units{};
    makeunits(tbl, aliases, &u);
    return &u;
}
units* unitsof(const base* tbl) { return unitsof(tbl, loadaliases()); }

}  // namespace

const units* tableunits(const base* table) { return unitsof(table, {}); }

bool isunitname(const units* u, const std::string& text) { return targetunit(u, text) != NOUNIT; }

int toolconvert(const char* qty, const char* const* words, int nwords, const char* file,
                int digits, FILE* out, FILE* err)
{
    asker a = {out, err, file, 0, digits};
    double q;
    if (!quantity(&a, qty, &q))  // before the file, which may not matter
        return 2;
    // The words as a batch line would give them: a word that holds a blank
    // was quoted as one name, so a tab keeps FROM and TO apart as typed.
    bool quoted = false;
    for (int i = 0; i < nwords; i++)
        quoted |= nwords == 2 && strpbrk(words[i], " \t");
    std::string rest;
    for (int i = 0; i < nwords; i++)
        rest += (i ? quoted ? "\t" : " " : "") + std::string(words[i]);
    if (nwords == 1)
        rest += '\t';
    base tbl[MAXBASE];
    if (loadtable(file, tbl, err))
        return 2;
    units* u = unitsof(tbl);
    question k = {qty, NOUNIT, NOUNIT, false};
    if (readunits(&a, u, rest.data(), &k))
        return 2;
    return answer(&a, u, &k);
}

int toolbatch(const char* file, int digits, FILE* in, FILE* out, FILE* err)
{
    base tbl[MAXBASE];
    if (loadtable(file, tbl, err))
        return 2;
    units* u = unitsof(tbl);
    static linereader lr;
    lr = {};
    lr.fd = fileno(in);
    lr.out = out;
    int status = 0;
    bool cut;
    asker a = {out, err, file, 0, digits};
    for (char* line; (line = lr.next(&cut));) {
        a.line++;
        size_t n = strlen(line);
        if (n && line[n - 1] == '\r')
            line[--n] = 0;
        if (cut) {
            complain(&a, "line too long");
            status = 2;
            continue;
        }
        char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (!*p)
            continue;  // empty lines ask nothing
        char* qty = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        if (*p)
            *p++ = 0;
        while (*p == ' ' || *p == '\t')
            p++;
        question k = {qty, NOUNIT, NOUNIT, false};
        if (readunits(&a, u, p, &k) || answer(&a, u, &k))
            status = 2;
    }
    return status;
}

int toolnames(const char* file, FILE* out, FILE* err)
{
    base tbl[MAXBASE];
    if (loadtable(file, tbl, err))
        return 2;
    units* u = unitsof(tbl);
    std::vector<std::string> names(u->names, u->names + u->nunits);
    for (const auto& [name, unit] : u->alias)
        names.push_back(name);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names)
        fprintf(out, "%s\n", n.c_str());
    return 0;
}
