// The scales that a factor table cannot hold: temperatures, whose scales
// have offsets, and fuel economy, whose forms are reciprocals. One small
// table of their exact definitions and the names people type for them, and
// the questions about them, answered before a table's names are matched.
#include <cmath>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "cli/cli.h"
#include "util/msg.h"

namespace {

enum class kind { temperature, fuel };

// A temperature scale by two of its readings: at the freezing point of
// water (0 °C) and at absolute zero, and the size of its degree in kelvins.
// A fuel-economy form by its distance per volume (or volume per distance)
// in kilometres per litre.
struct scale {
    const char* name;  // as an answer names it
    kind what;
    long double zero;      // the reading at 0 °C (temperatures)
    long double absolute;  // the reading at absolute zero (temperatures)
    long double degree;    // kelvins in one degree; for fuel, km/L of one unit of the form
    bool reciprocal;       // fuel: the form is volume per distance (L/100 km)
};

// Exactly from their definitions: K = °C + 273.15, °F = °C × 9/5 + 32,
// °R = °F + 459.67; the mile 1609.344 m, the US gallon 3.785411784 L, the
// imperial gallon 4.54609 L.
const scale SCALES[] = {
    {"degree Celsius", kind::temperature, 0, -273.15L, 1, false},
    {"degree Fahrenheit", kind::temperature, 32, -459.67L, 5.0L / 9, false},
    {"kelvin", kind::temperature, 273.15L, 0, 1, false},
    {"degree Rankine", kind::temperature, 491.67L, 0, 5.0L / 9, false},
    {"litre/100 km", kind::fuel, 0, 0, 100, true},
    {"kilometre/litre", kind::fuel, 0, 0, 1, false},
    {"US mpg", kind::fuel, 0, 0, 1.609344L / 3.785411784L, false},
    {"imperial mpg", kind::fuel, 0, 0, 1.609344L / 4.54609L, false},
};
constexpr int NSCALES = sizeof SCALES / sizeof SCALES[0];
constexpr int MPG = -3;  // "mpg": the US one or the imperial one

// How a name may be typed.
enum class typed {
    exact,   // as written: a symbol, whose case means something
    words,   // in any case
    letter,  // a single letter, a temperature only beside another
};

struct scalename {
    std::string_view text;
    int scale;  // in SCALES, or MPG
    typed how;
};

constexpr scalename NAMES[] = {
    {"degree Celsius", 0, typed::words},     {"degrees Celsius", 0, typed::words},
    {"celsius", 0, typed::words},            {"centigrade", 0, typed::words},
    {"degree centigrade", 0, typed::words},  {"degrees centigrade", 0, typed::words},
    {"degC", 0, typed::exact},               {"deg C", 0, typed::exact},
    {"\u00b0C", 0, typed::exact},            {"\u2103", 0, typed::exact},
    {"C", 0, typed::letter},                 {"c", 0, typed::letter},
    {"degree Fahrenheit", 1, typed::words},  {"degrees Fahrenheit", 1, typed::words},
    {"fahrenheit", 1, typed::words},         {"degF", 1, typed::exact},
    {"deg F", 1, typed::exact},              {"\u00b0F", 1, typed::exact},
    {"\u2109", 1, typed::exact},             {"F", 1, typed::letter},
    {"f", 1, typed::letter},                 {"kelvin", 2, typed::words},
    {"kelvins", 2, typed::words},            {"K", 2, typed::exact},
    {"k", 2, typed::letter},                 {"degree Rankine", 3, typed::words},
    {"degrees Rankine", 3, typed::words},    {"rankine", 3, typed::words},
    {"degR", 3, typed::exact},               {"deg R", 3, typed::exact},
    {"\u00b0R", 3, typed::exact},            {"\u00b0Ra", 3, typed::exact},
    {"R", 3, typed::letter},                 {"r", 3, typed::letter},
    {"litre/100 km", 4, typed::words},       {"liter/100 km", 4, typed::words},
    {"litre/100km", 4, typed::words},        {"liter/100km", 4, typed::words},
    {"litres per 100 km", 4, typed::words},  {"liters per 100 km", 4, typed::words},
    {"L/100km", 4, typed::exact},            {"L/100 km", 4, typed::exact},
    {"l/100km", 4, typed::exact},            {"l/100 km", 4, typed::exact},
    {"kilometre/litre", 5, typed::words},    {"kilometer/liter", 5, typed::words},
    {"kilometres per litre", 5, typed::words}, {"kilometers per liter", 5, typed::words},
    {"km/L", 5, typed::exact},               {"km/l", 5, typed::exact},
    {"kmpl", 5, typed::exact},               {"US mpg", 6, typed::words},
    {"mpg US", 6, typed::words},             {"mpg (US)", 6, typed::words},
    {"mile/US gallon", 6, typed::words},     {"miles per US gallon", 6, typed::words},
    {"imperial mpg", 7, typed::words},       {"imp mpg", 7, typed::words},
    {"UK mpg", 7, typed::words},             {"mpg imperial", 7, typed::words},
    {"mpg (imperial)", 7, typed::words},     {"mpg UK", 7, typed::words},
    {"mile/imperial gallon", 7, typed::words}, {"miles per imperial gallon", 7, typed::words},
    {"mpg", MPG, typed::words},
};

// A sieve of the first and of the last words of the names, by a hash of
// all their bytes in any case (centimetre and centigrade share their
// length and both ends), made when the program is built: most questions
// name no scale, and pass at one look.
constexpr unsigned SIEVESLOTS = 8192;  // some 60 times the words, so a word of no name rarely passes

struct wordsieve {
    unsigned long long bits[SIEVESLOTS / 64];
};

constexpr unsigned sieveslot(std::string_view word) { return namehash(word.data(), word.size(), true) % SIEVESLOTS; }

constexpr wordsieve makesieve(bool first)
{
    wordsieve w{};
    for (const scalename& n : NAMES) {
        std::string_view t = n.text;
        size_t blank = first ? t.find(' ') : t.rfind(' ');
        std::string_view word = blank == std::string_view::npos ? t
                                : first                         ? t.substr(0, blank)
                                                                : t.substr(blank + 1);
        unsigned k = sieveslot(word);
        w.bits[k / 64] |= 1ull << (k % 64);
    }
    return w;
}

constexpr wordsieve FIRSTWORDS = makesieve(true), LASTWORDS = makesieve(false);

// Whether word may be one of the sieve's words; false is sure.
bool insieve(const wordsieve& w, std::string_view word)
{
    unsigned k = sieveslot(word);
    return w.bits[k / 64] >> (k % 64) & 1;
}

bool sameletters(std::string_view a, const char* b, size_t blen)
{
    return a.size() == blen && ::sameletters(a.data(), b, blen);
}

// The scale that text names: its number, MPG, or NOUNIT. letters allows the
// single letters; *letter tells that a letter named it.
int findscale(const char* text, bool letters, bool* letter = nullptr)
{
    if (letter)
        *letter = false;
    // A name's first word is in the sieve: a unit's name passes at one look.
    size_t first = strcspn(text, " ");
    if (!insieve(FIRSTWORDS, std::string_view(text, first)))
        return NOUNIT;
    size_t len = first + strlen(text + first);
    for (const scalename& n : NAMES) {
        if (n.text.size() != len)
            continue;
        bool hit = n.how == typed::words ? sameletters(n.text, text, len) : n.text == std::string_view(text, len);
        if (!hit || (n.how == typed::letter && !letters))
            continue;
        if (letter)
            *letter = n.how == typed::letter;
        return n.scale;
    }
    return NOUNIT;
}

// The temperature x on scale from, on scale to. Each way is reckoned from
// the point where the target reads 0 when that point has an exact reading
// on both scales (absolute zero for kelvin and Rankine, 0 °C for Celsius,
// and for Fahrenheit from Rankine), else from 0 °C, so that a reading
// typed at a scale's zero comes out as 0 exactly.
long double temperature(const scale* from, const scale* to, long double x)
{
    long double ratio = from->degree == to->degree ? 1 : from->degree / to->degree;
    if (to->absolute == 0)
        return (x - from->absolute) * ratio;
    if (ratio == 1)
        return x - from->zero + to->zero;
    return (x - from->zero) * ratio + to->zero;
}

// Fuel economy x in form from, in form to.
long double economy(const scale* from, const scale* to, long double x)
{
    long double kmpl = from->reciprocal ? from->degree / x : x * from->degree;
    return to->reciprocal ? to->degree / kmpl : kmpl / to->degree;
}

// The quantity of a scale, or why it has none: a temperature below
// absolute zero, a fuel economy of 0 (whose reciprocal is infinite) or
// below.
asked scalequantity(const asker* a, const char* qty, const scale* s, long double* x)
{
    asked got = quantityl(a, qty, x);
    if (got != asked::answered)
        return got;
    if (s->what == kind::temperature && (*x - s->absolute) * s->degree < 0) {
        complain(a, "%s %s is below absolute zero", qty, s->name);
        return asked::outofrange;
    }
    if (s->what == kind::fuel && *x <= 0) {
        complain(a, "%s %s is no fuel economy (it must be more than 0)", qty, s->name);
        return asked::outofrange;
    }
    return asked::answered;
}

long double convertscale(const scale* from, const scale* to, long double x)
{
    return from->what == kind::temperature ? temperature(from, to, x) : economy(from, to, x);
}

// "'mpg' matches several units: US mpg, imperial mpg".
asked ambiguousmpg(const asker* a, const char* text)
{
    complain(a, "'%s' matches several units: %s, %s", safe(text).s, SCALES[6].name, SCALES[7].name);
    return asked::ambiguous;
}

// The table form: the quantity on every other scale of its kind.
asked scaletable(const asker* a, const char* qty, int from)
{
    const scale* s = &SCALES[from];
    long double x;
    asked got = scalequantity(a, qty, s, &x);
    if (got != asked::answered)
        return got;
    size_t nq = strlen(qty), nn = strlen(s->name);
    char* left = (char*)malloc(nq + nn + 2);
    if (!left) {
        complain(a, "%s", strerror(ENOMEM));
        return asked::misuse;
    }
    memcpy(left, qty, nq);
    left[nq] = ' ';
    memcpy(left + nq + 1, s->name, nn + 1);
    got = tablehead(a, left);
    if (got != asked::answered) {
        free(left);
        return got;
    }
    for (int i = 0; i < NSCALES; i++)
        if (i != from && SCALES[i].what == s->what) {
            char field[NAMELEN] = {};  // every name here fits a table's field
            memcpy(field, SCALES[i].name, strlen(SCALES[i].name));
            asked row = tablerow(a, field, nullptr, convertscale(s, &SCALES[i], x));
            if (row != asked::answered)
                got = row;
        }
    got = tableend(a, left, got);
    free(left);
    return got;
}

// "QTY FROM = VALUE TO" between two scales of one kind.
asked scaleanswer(const asker* a, const char* qty, int from, int to)
{
    const scale *f = &SCALES[from], *t = &SCALES[to];
    if (f->what != t->what) {
        complain(a, "no route from %s to %s: a %s converts only to another", f->name, t->name,
                 f->what == kind::temperature ? "temperature" : "fuel economy");
        return asked::noroute;
    }
    long double x;
    asked got = scalequantity(a, qty, f, &x);
    if (got != asked::answered)
        return got;
    double v = (double)convertscale(f, t, x);
    if (std::isinf(v)) {
        complain(a, "%s %s in %s is out of range for a number", qty, f->name, t->name);
        return asked::outofrange;
    }
    if (x != 0 && v != 0 && std::fpclassify(v) == FP_SUBNORMAL) {
        complain(a, "%s %s in %s is too small for a number", qty, f->name, t->name);
        return asked::outofrange;
    }
    char value[VALUELEN];
    answertext(v, a->digits, value);
    fprintf(a->out, "%s %s = %s %s\n", qty, f->name, value, t->name);
    return asked::answered;
}

constexpr int SCALEWORDS = 8;  // words of FROM and TO together that can name scales
constexpr int SCALETEXT = 64;  // FROM or TO joined from words that can name a scale

// What a FROM and a TO name among the scales. Letters count only when
// both are scales (or FROM stands alone).
struct scalepair {
    int from = NOUNIT, to = NOUNIT;
    bool strong = false;  // one side is a scale that no letter named
};

// The scale that text names, a single letter only where the table names
// no unit by it exactly: a table's own unit "c" stays the table's.
int scaleof(const units* u, const char* text, bool* letter)
{
    int s = findscale(text, true, letter);
    if (*letter && (exactunit(u, text) >= 0 || isalias(u, text)))
        return NOUNIT;
    return s;
}

void readpair(const units* u, const char* f, const char* t, scalepair* p)
{
    bool fl, tl = false;
    int from = scaleof(u, f, &fl);
    int to = t ? scaleof(u, t, &tl) : NOUNIT;
    if (!t) {
        p->from = from;
        return;
    }
    if (from != NOUNIT && to != NOUNIT) {
        p->from = from;
        p->to = to;
        return;
    }
    p->strong = (from != NOUNIT && !fl) || (to != NOUNIT && !tl);
    if (p->strong) {
        p->from = fl ? NOUNIT : from;
        p->to = tl ? NOUNIT : to;
    }
}

// Says that a temperature or a fuel economy does not convert to a unit of
// the table, FROM first as it was typed.
asked unmixed(const asker* a, int s, const char* other, bool scalefirst)
{
    if (s == MPG)
        return ambiguousmpg(a, "mpg");
    const char* what = SCALES[s].what == kind::temperature ? "temperature" : "fuel economy";
    if (scalefirst)
        complain(a, "no route from %s to '%s': a %s converts only to another", SCALES[s].name,
                 safe(other).s, what);
    else
        complain(a, "no route from '%s' to %s: a %s converts only to another", safe(other).s,
                 SCALES[s].name, what);
    return asked::noroute;
}

// Answers a question whose FROM and TO (or FROM alone) are named.
asked askpair(const asker* a, const char* qty, const char* f, const char* t, const scalepair* p)
{
    if (p->from == MPG)
        return ambiguousmpg(a, f);
    if (p->to == MPG)
        return ambiguousmpg(a, t);
    if (p->to == NOUNIT && !t)
        return scaletable(a, qty, p->from);
    if (p->from == NOUNIT)
        return unmixed(a, p->to, f, false);
    if (p->to == NOUNIT)
        return unmixed(a, p->from, t, true);
    return scaleanswer(a, qty, p->from, p->to);
}

// Whether the len bytes at w, in any case, are the first word (first) or
// the last word of a scale's name: a question that names a scale begins or
// ends with one.
bool nameword(const char* w, size_t len, bool first)
{
    if (!insieve(first ? FIRSTWORDS : LASTWORDS, std::string_view(w, len)))
        return false;
    for (const scalename& n : NAMES) {
        std::string_view t = n.text;
        // The word's place in the name, by lengths alone, before any byte.
        if (t.size() < len)
            continue;
        size_t at = first ? 0 : t.size() - len;
        bool whole = first ? t.size() == len || t[len] == ' ' : at == 0 || t[at - 1] == ' ';
        if (whole && sameletters(t.substr(at, len), w, len))
            return true;
    }
    return false;
}

// Whether "REST" may name a scale at all, before the work of its splits.
bool maybescale(const char* rest)
{
    const char* p = rest;
    while (*p == ' ' || *p == '\t')
        p++;
    size_t n = strcspn(p, " \t");
    if (n && nameword(p, n, true))
        return true;
    const char* end = p + strlen(p);
    while (end > p && (end[-1] == ' ' || end[-1] == '\t'))
        end--;
    const char* last = end;
    while (last > p && last[-1] != ' ' && last[-1] != '\t')
        last--;
    return end > last && nameword(last, end - last, false);
}

}  // namespace

bool isscaleword(const char* text, bool letters) { return findscale(text, letters) != NOUNIT; }

bool scaleform(const asker* a, const units* u, const char* qty, const char* rest, asked* got)
{
    if (strlen(rest) >= SCALEWORDS * SCALETEXT || !maybescale(rest))
        return false;
    char text[SCALEWORDS * SCALETEXT], f[SCALETEXT], t[SCALETEXT];
    strcpy(text, rest);
    scalepair p;
    char* tab = strchr(text, '\t');
    if (tab) {
        // FROM and TO as they were typed, each a name of its own.
        *tab = 0;
        char* to = tab + 1;
        while (*to == ' ')
            to++;
        readpair(u, text, *to ? to : nullptr, &p);
        if (p.from == NOUNIT && p.to == NOUNIT)
            return false;
        *got = askpair(a, qty, text, *to ? to : nullptr, &p);
        return true;
    }
    char* w[SCALEWORDS];
    int n = 0;
    for (char* s = strtok(text, " "); s; s = strtok(nullptr, " ")) {
        if (n == SCALEWORDS)
            return false;
        w[n++] = s;
    }
    if (n == 0)
        return false;
    if (joinwords(w, 0, n, f, SCALETEXT)) {
        readpair(u, f, nullptr, &p);
        if (p.from != NOUNIT) {
            *got = askpair(a, qty, f, nullptr, &p);
            return true;
        }
    }
    // Every split into FROM and TO, a "to" between them left out; the
    // first that names two scales answers; else one that names a scale by
    // more than a letter beside a unit that is none says why it cannot.
    scalepair strong;
    char sf[SCALETEXT] = "", st[SCALETEXT] = "";
    for (int split = 1; split < n; split++) {
        int tofirst = split + (strcmp(w[split], "to") == 0 && split + 1 < n);
        if (!joinwords(w, 0, split, f, SCALETEXT) || !joinwords(w, tofirst, n, t, SCALETEXT))
            continue;
        scalepair q;
        readpair(u, f, t, &q);
        if (q.from != NOUNIT && q.to != NOUNIT && !q.strong) {
            *got = askpair(a, qty, f, t, &q);
            return true;
        }
        if (q.strong && !strong.strong) {
            strong = q;
            strcpy(sf, f);
            strcpy(st, t);
        }
    }
    if (!strong.strong)
        return false;
    *got = askpair(a, qty, sf, st, &strong);
    return true;
}

static_assert(sizeof NAMES / sizeof NAMES[0] <= MAXSCALENAMES);

int scalenames(const char** out)
{
    int n = 0;
    for (const scalename& s : NAMES)
        if (s.how != typed::letter)
            out[n++] = s.text.data();  // each text is a whole string literal
    return n;
}
