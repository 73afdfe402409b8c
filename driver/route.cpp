// Conversion from any unit of the table to any other, for the command line
// and for scripts that send many questions at once. Every name of the table
// is a unit; each transform joins its base unit and its target, and a name
// that stands in several groups joins them, so a route may pass through
// several groups. The shortest route gives the answer, by the table's own
// factors: multiplied along a transform, divided on the way back.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <unistd.h>

#include "driver/tools.h"
#include "screen/screen.h"
#include "table/cnum.h"
#include "table/msg.h"
#include "table/table.h"

namespace {

constexpr int MAXUNITS = MAXBASE * (MAXXFORM + 1);  // every name of a full table
constexpr int MAXEDGES = MAXBASE * MAXXFORM;
constexpr int MAXROUTES = 4096;  // shortest routes compared for one answer, at most
constexpr int HASHSLOTS = 1024;  // more than twice MAXUNITS, so lookups stay short

// One transform as a step between two units.
struct edge {
    int base, target;  // unit numbers
    int group;         // the base unit's record
    double factor;
};

// The units of a table and the transforms between them, made once for all
// the questions about one file.
struct units {
    const base* table;
    char names[MAXUNITS][UNITNAMELEN];
    int nunits = 0;
    edge edges[MAXEDGES];
    int nedges = 0;
    int ofbase[MAXBASE];  // the unit of each base record, -1 for none
    // The edges at each unit: at[first[i]] to at[first[i + 1] - 1].
    int first[MAXUNITS + 1];
    int at[2 * MAXEDGES];
    // Names by hash, for the exact match a batch line tries many times:
    // unit + 1 in a slot, 0 for none.
    int slot[HASHSLOTS];
    char initial[MAXUNITS];  // each name's first byte in lower case, for a quick scan
    // Steps from every unit to unit t, filled when t is first asked for:
    // a script asks for the same few targets again and again.
    short dist[MAXUNITS][MAXUNITS];
    bool known[MAXUNITS];
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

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
        return -1;
    for (int i = 0; i < u->nunits; i++)
        if (strcmp(u->names[i], name) == 0)
            return i;
    strcpy(u->names[u->nunits], name);
    return u->nunits++;
}

void makeunits(const base* table, units* u)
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
        unsigned h = hashname(u->names[i]);
        while (u->slot[h])
            h = (h + 1) % HASHSLOTS;
        u->slot[h] = i + 1;
    }
}

int exactunit(const units* u, const char* name)
{
    for (unsigned h = hashname(name); u->slot[h]; h = (h + 1) % HASHSLOTS)
        if (strcmp(u->names[u->slot[h] - 1], name) == 0)
            return u->slot[h] - 1;
    return -1;
}


bool sameletters(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// How well a text names a unit, best first.
enum fit { EXACT, ANYCASE, GRIDNUMBER, PREFIX, NOFIT };

struct match {
    int unit;  // -1: none; -2: several (hits lists them)
    fit how;
    int hits[MAXUNITS];
    int nhits;
};

// Finds the unit that arg names: its exact name, else a unique name that
// differs only in case, else the number 1 to 20 of a base unit in the grid,
// else a case-insensitive prefix of exactly one name.
match findunit(const units* u, const char* arg)
{
    match m;
    m.nhits = 0;
    // Typed as the file holds it, or as --list shows it: both compare alike.
    size_t len = strlen(arg);
    if (len >= UNITNAMELEN) {
        m.unit = -1;
        m.how = NOFIT;
        return m;
    }
    char name[4 * UNITNAMELEN];
    escapename(arg, len, name);
    len = strlen(name);
    int exact = exactunit(u, name);
    if (exact >= 0) {
        m.hits[m.nhits++] = exact;
        m.unit = exact;
        m.how = EXACT;
        return m;
    }
    // One pass over the names finds both the same name in other case and
    // the longer names it begins; the first kind wins, then a base unit's
    // grid number, then the second kind.
    int longer[MAXUNITS], nlonger = 0;
    char initial = lower(name[0]);
    for (int i = 0; i < u->nunits; i++) {
        const char* n = u->names[i];
        if (u->initial[i] != initial || !sameletters(n, name, len))
            continue;  // a shorter name differs at its end
        if (n[len] == 0)
            m.hits[m.nhits++] = i;
        else
            longer[nlonger++] = i;
    }
    fit how = ANYCASE;
    if (!m.nhits) {
        how = GRIDNUMBER;
        char* end;
        long k = strtol(arg, &end, 10);
        if (arg[0] >= '0' && arg[0] <= '9' && *end == 0 && k >= 1 && k <= MAXBASE && u->ofbase[k - 1] >= 0)
            m.hits[m.nhits++] = u->ofbase[k - 1];
    }
    if (!m.nhits) {
        how = PREFIX;
        memcpy(m.hits, longer, nlonger * sizeof *longer);
        m.nhits = nlonger;
    }
    if (m.nhits) {
        m.unit = m.nhits == 1 ? m.hits[0] : -2;
        m.how = how;
        return m;
    }
    m.unit = -1;
    m.how = NOFIT;
    return m;
}

// Where the messages of one question go, and, in a batch, its line.
struct asker {
    FILE* out;
    FILE* err;
    const char* file;
    long line;  // 0 on the command line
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

// The unit that arg names, or -1 after a message.
int unitarg(const asker* a, const units* u, const char* arg)
{
    match m = findunit(u, arg);
    if (m.unit == -1)
        complain(a, "no unit '%s' in %s", safe(arg).s, safe(a->file).s);
    if (m.unit == -2) {
        char list[MAXUNITS * 8] = "";
        size_t n = 0;
        for (int k = 0; k < m.nhits && n < sizeof list - UNITNAMELEN - 8; k++)
            n += snprintf(list + n, sizeof list - n, "%s%s", k ? ", " : "", u->names[m.hits[k]]);
        complain(a, "'%s' matches several units: %s", safe(arg).s, list);
        return -1;
    }
    return m.unit;
}

// A quantity as typed: an optional sign, digits with at most one point (at
// least one digit), an optional exponent; nothing else. Returns false, after
// a message, when text is not that or its value lies beyond a double's
// range (overflowing, or so small that it reads as 0).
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
    if (std::isinf(*value) || (*value == 0 && nonzero)) {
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

// value after one step from unit `from` along edge e.
double step(const units* u, int e, int from, double v)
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
struct paths {
    const short* dist;
    route first;  // the first shortest route found to the target
    double value = 0;
    route other;  // a route as short whose value disagrees with the first's
    double othervalue = 0;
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

// Walks every shortest route from `at` (reached with value v by `r`) to
// the target, keeping the first and the first that disagrees with it.
void walk(const units* u, paths* p, int at, int target, double v, route* r)
{
    if (p->disagree || p->walked >= MAXROUTES)
        return;
    if (at == target) {
        if (p->walked++ == 0) {
            p->first = *r;
            p->value = v;
        } else if (disagree(v, p->value)) {
            p->other = *r;
            p->othervalue = v;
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
void tableline(FILE* out, const char* name, double factor, double q)
{
    char plain[NAMELEN + 1], cell[FACTORCOLS + 1], product[VALUELEN];
    plainname(name, plain);
    factorcell(factor, cell);
    valuetext(q * factor, product);
    fprintf(out, "%s %s = %s\n", plain, cell, product);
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
                tableline(a->out, B->xforms[k].name, B->xforms[k].factor, q);
            return;
        }
    bool shown[MAXUNITS] = {};
    for (int e = 0; e < u->nedges; e++) {
        const edge* x = &u->edges[e];
        if (x->target == from && !shown[x->base]) {
            shown[x->base] = true;
            tableline(a->out, u->table[x->group].name, 1 / x->factor, q);
        }
    }
}

// Answers "qty from [to]" on a->out. Returns 0, or 2 after a message.
int answer(const asker* a, units* u, const char* qty, int from, int to)
{
    double q;
    if (!quantity(a, qty, &q))
        return 2;
    if (to < 0) {
        table(a, u, from, q);
        return 0;
    }
    paths p;
    p.dist = distances(u, to);
    if (p.dist[from] < 0) {
        complain(a, "no route from %s to %s in %s", u->names[from], u->names[to], safe(a->file).s);
        return 2;
    }
    route r;
    walk(u, &p, from, to, q, &r);
    if (std::isinf(p.value)) {
        complain(a, "%s %s in %s is out of range for a number", qty, u->names[from], u->names[to]);
        return 2;
    }
    char value[VALUELEN];
    valuetext(p.value, value);
    fprintf(a->out, "%s %s = %s %s\n", qty, u->names[from], value, u->names[to]);
    if (p.disagree) {
        char one[1024], two[1024], v1[VALUELEN], v2[VALUELEN];
        routetext(u, from, &p.first, one, sizeof one);
        routetext(u, from, &p.other, two, sizeof two);
        valuetext(p.value, v1);
        valuetext(p.othervalue, v2);
        complain(a, "warning: routes as short disagree: %s gives %s, %s gives %s", one, v1, two,
                 v2);
    }
    return 0;
}

// Splits the words of a batch line after its quantity into FROM and TO.
// Names hold blanks, so every split is tried, the whole as FROM too; the
// split whose worse name fits best wins, and two splits as good are an
// error. A tab, when there is one, separates FROM and TO itself.
int readunits(const asker* a, const units* u, char* rest, int* from, int* to)
{
    char* tab = strchr(rest, '\t');
    if (tab) {
        *tab = 0;
        char* t = tab + 1;
        while (*t == ' ')
            t++;
        *from = unitarg(a, u, rest);
        *to = *t ? unitarg(a, u, t) : -1;
        return *from < 0 || (*t && *to < 0) ? 2 : 0;
    }
    char* words[64];
    int n = 0;
    for (char* p = strtok(rest, " "); p; p = strtok(nullptr, " ")) {
        if (n == 64) {
            complain(a, "too many words");
            return 2;
        }
        words[n++] = p;
    }
    if (n == 0) {
        complain(a, "a quantity and a unit are wanted");
        return 2;
    }
    auto join = [&](int i, int j, char* out) {  // words i..j-1, one blank apart
        out[0] = 0;
        for (int k = i; k < j; k++) {
            if (strlen(out) + strlen(words[k]) + 2 > 256)
                return;
            if (k > i)
                strcat(out, " ");
            strcat(out, words[k]);
        }
    };
    int best = NOFIT, ties = 0, bestfrom = -1, bestto = -1;
    for (int split = n; split >= 1; split--) {  // words[split..] are TO
        char f[256], t[256];
        join(0, split, f);
        join(split, n, t);
        match mf = findunit(u, f);
        if (mf.unit < 0)
            continue;
        int how = mf.how, tu = -1;
        if (split < n) {
            match mt = findunit(u, t);
            if (mt.unit < 0)
                continue;
            how = how > mt.how ? how : mt.how;
            tu = mt.unit;
        }
        if (how < best) {
            best = how;
            ties = 0;
            bestfrom = mf.unit;
            bestto = tu;
        } else if (how == best) {
            ties++;
        }
    }
    if (best == NOFIT) {
        // Say what is wrong with the likeliest reading: the longest FROM
        // that names a unit, and what follows it as TO.
        char f[256], t[256];
        for (int split = n - 1; split >= 1; split--) {
            join(0, split, f);
            join(split, n, t);
            if (findunit(u, f).unit >= 0) {
                unitarg(a, u, t);
                return 2;
            }
        }
        join(0, n, f);
        unitarg(a, u, f);
        return 2;
    }
    if (ties) {
        char all[256];
        join(0, n, all);
        complain(a, "'%s' can be read as units in more than one way; put a tab between FROM and TO",
                 safe(all).s);
        return 2;
    }
    *from = bestfrom;
    *to = bestto;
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

}  // namespace

int toolconvert(const char* qty, const char* from, const char* to, const char* file, FILE* out,
                FILE* err)
{
    asker a = {out, err, file, 0};
    double q;
    if (!quantity(&a, qty, &q))  // before the file, which may not matter
        return 2;
    base tbl[MAXBASE];
    if (readfile(file, tbl, err))
        return 2;
    static units u;  // some 220 KiB, most of it the cache of distances
    u = units{};
    makeunits(tbl, &u);
    int f = unitarg(&a, &u, from);
    if (f < 0)
        return 2;
    int t = -1;
    if (to && (t = unitarg(&a, &u, to)) < 0)
        return 2;
    return answer(&a, &u, qty, f, t);
}

int toolbatch(const char* file, FILE* in, FILE* out, FILE* err)
{
    base tbl[MAXBASE];
    if (readfile(file, tbl, err))
        return 2;
    static units u;
    u = units{};
    makeunits(tbl, &u);
    static linereader lr;
    lr = {};
    lr.fd = fileno(in);
    lr.out = out;
    int status = 0;
    bool cut;
    asker a = {out, err, file, 0};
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
        int f, t;
        if (readunits(&a, &u, p, &f, &t) || answer(&a, &u, qty, f, t))
            status = 2;
    }
    return status;
}
