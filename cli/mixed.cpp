// Sums of units, as people write a length or a weight: a quantity of
// several numbers and units of one kind (5 ft 11 in, 5'11", 11 st 4 lb),
// a whole number and a fraction typed apart (1 1/2 cups), and a TO that is
// a sum of units (ft+in, 'ft;in'), answered largest unit first in whole
// numbers and the last unit with the digits asked.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "cli/cli.h"
#include "util/cnum.h"
#include "util/msg.h"

namespace {

// The marks of feet and inches after a number (5'11"), with the primes
// typography uses for them.
struct mark {
    const char* bytes;
    const char* unit;  // the name it stands for
};
const mark MARKS[] = {{"'", "foot"}, {"\u2032", "foot"}, {"\"", "inch"}, {"\u2033", "inch"}};

// A number word that is a fraction, to join to the whole number before it.
bool isfractionword(const asker* a, const char* w)
{
    return isnumberword(a, w) && (strchr(w, '/') || (unsigned char)w[0] >= 0x80);
}

// The mark at p, or nullptr.
const mark* markat(const char* p)
{
    if (*p != '\'' && *p != '"' && *p != '\xE2')  // the first bytes of the marks
        return nullptr;
    for (const mark& m : MARKS)
        if (strncmp(p, m.bytes, strlen(m.bytes)) == 0)
            return &m;
    return nullptr;
}

// Whether a word begins like a number, so that marks in it are feet and
// inches and not a part of a name.
// Most words are names, which a first byte of ASCII that is no digit nor
// point lets go without the call.
bool numberlike(const char* w)
{
    const char* p = w + (*w == '-' || *w == '+');
    if ((unsigned char)*p < 0x80 && *p != '.' && (*p < '0' || *p > '9'))
        return false;
    return beginsquantity(p);
}

// The word w as words, appended to out (*n of them so far): 5'11" gives 5,
// foot, 11, inch, the pieces cut apart in w itself; *marks counts the
// marks. A word gives at most one word a byte.
void splitmarks(char* w, const char** out, int* n, int* marks)
{
    if (!numberlike(w)) {
        out[(*n)++] = w;
        return;
    }
    char* start = w;
    for (char* p = w; *p;) {
        const mark* m = markat(p);
        if (!m) {
            p++;
            continue;
        }
        ++*marks;
        if (p > start)
            out[(*n)++] = start;
        out[(*n)++] = m->unit;
        size_t len = strlen(m->bytes);
        *p = 0;  // the end of the piece before it
        p += len;
        start = p;
    }
    if (*start)
        out[(*n)++] = start;
}

// The text from..to without the blanks around it, into out.
void trimmed(const char* from, const char* to, char* out)
{
    while (from < to && *from == ' ')
        from++;
    while (to > from && to[-1] == ' ')
        to--;
    memcpy(out, from, (size_t)(to - from));
    out[to - from] = 0;
}

// One number and unit of a sum.
struct term {
    const char* qty;  // as typed: "5", "1 1/2"
    int first, end;   // its unit's words (in the last term, TO's too)
    int unit;
};

// A unit named by text alone, with the messages of the names' room; work
// holds the text and two bytes more.
asked unitnamed(const asker* a, units* u, const char* text, char* work, int* unit)
{
    if (isscaleword(text, true)) {
        complain(a, "'%s' is a temperature or a fuel economy, which does not mix with other units",
                 safe(text).s);
        return asked::misuse;
    }
    // A name of one unit is taken at once; readunits, which finds the same,
    // says what is wrong with any other.
    match m;
    findunit(u, text, &m);
    if (m.nhits == 1) {
        *unit = m.hits[0];
        return asked::answered;
    }
    size_t n = strlen(text);
    memcpy(work, text, n);
    memcpy(work + n, "\t", 2);
    question k = {"", NOUNIT, NOUNIT};
    asked got = readunits(a, u, work, &k);
    *unit = k.from;
    return got;
}

// FROM and TO from the n bytes of text, a word "to" between them kept
// apart from both; work holds the text and a byte more.
asked fromto(const asker* a, units* u, const char* text, size_t n, char* work, int* from, int* to)
{
    memcpy(work, text, n);
    work[n] = 0;
    // The first " to ", unless it begins the text.
    char* at = work;
    while (*at && memcmp(at, " to ", 4) != 0)
        at++;
    if (*at && at > work) {
        *at = '\t';
        memmove(at + 1, at + 4, (size_t)(work + n - (at + 4)) + 1);
    }
    question k = {"", NOUNIT, NOUNIT};
    asked got = readunits(a, u, work, &k);
    *from = k.from;
    *to = k.to;
    return got;
}

// The units of a TO sum, "ft+in" or "ft;in", or of its part after the
// first unit, appended to to (*n of them so far); whole is the sum as
// typed, for a message. work holds twice the sum's bytes and three more.
asked sumunits(const asker* a, units* u, const char* text, const char* whole, char* work, int* to,
               int* n)
{
    char* piece = work;
    char* more = work + strlen(text) + 1;
    for (const char* start = text;;) {
        const char* end = start + strcspn(start, "+;");
        trimmed(start, end, piece);
        if (!*piece) {
            complain(a, "'%s' is a sum of units with one of them missing", safe(whole).s);
            return asked::misuse;
        }
        asked got = unitnamed(a, u, piece, more, &to[*n]);
        if (got != asked::answered)
            return got;
        ++*n;
        if (!*end)
            return asked::answered;
        start = end + 1;
    }
}

// The factor from unit from to unit to by the first shortest route, the
// one an answer with TO takes, into *f; false when no route joins them.
// A sum takes no warning of routes that disagree, so the route is followed
// alone, each step to the first unit one step nearer.
bool factor(units* u, int from, int to, long double* f)
{
    if (from == to) {  // the last term's unit, asked of every sum
        *f = 1;
        return true;
    }
    const short* dist = distances(u, to);
    if (dist[from] < 0)
        return false;
    long double v = 1;
    for (int at = from; at != to;)
        for (int k = u->first[at]; k < u->first[at + 1]; k++) {
            const edge* x = &u->edges[u->at[k]];
            int next = x->base == at ? x->target : x->base;
            if (dist[next] == dist[at] - 1) {
                v = x->base == at ? v * x->factor : v / x->factor;
                at = next;
                break;
            }
        }
    *f = v;
    return true;
}

asked noroute(const asker* a, const units* u, int from, int to)
{
    complain(a, "no route from %s to %s in %s", u->names[from], u->names[to], safe(a->file).s);
    return asked::noroute;
}

// floorl(x), without the library's call where x is below 2^62 in size, as
// the counts and the exponents of the sums here are. Nor is x made a whole
// number by a cast, which has the x87 unit change its rounding mode twice,
// a stall in every line of a batch: adding 2^63 and taking it away again
// rounds x to the nearest whole number, one too many where that is above x.
long double floorof(long double x)
{
    // Only where a long double is the x87 unit's, of 64 bits of mantissa:
    // elsewhere it may be a double, a pair of doubles or 113 bits, and the
    // library's floor is the one that is sure.
    if (LDBL_MANT_DIG != 64 || !(fabsl(x) < 0x1p62L))
        return floorl(x);
    constexpr long double BIG = 0x1p63L;  // where a long double holds no fraction
    long double r = x < 0 ? (x - BIG) + BIG : (x + BIG) - BIG;
    return r > x ? r - 1 : r;
}

// Half the last decimal of an answer with k decimals, for k up to the most
// a sum's smallest unit takes (the digits asked, and some 308 decimals of a
// double's smallest normal quantity): 0.5 divided by 10 k times, each step
// made when the program is built as it would be at run time.
constexpr int MOSTHALVES = MAXDIGITS + 310;
constexpr std::array<long double, MOSTHALVES + 1> HALVES = [] {
    std::array<long double, MOSTHALVES + 1> h{};
    h[0] = 0.5L;
    for (int k = 1; k <= MOSTHALVES; k++)
        h[k] = h[k - 1] / 10;
    return h;
}();

// "LEFT = N1 U1 N2 U2 ... X UN": total (in unit from) as whole numbers of
// the larger units of to and the rest in the smallest, with the digits
// asked for the whole, the sign once in front.
asked answersum(const asker* a, units* u, const char* left, int from, long double total,
                const int* to, int n)
{
    // Each unit's size in units of from, largest first, whatever order
    // they were typed in (the first of two the same size first).
    struct size {
        long double of;
        int unit;
    };
    room<size, 8> sizeroom;
    size* sizes = sizeroom.get((size_t)n);
    for (int i = 0; i < n; i++) {
        long double f;
        if (!factor(u, to[i], from, &f))
            return noroute(a, u, from, to[i]);
        for (int k = 0; k < i; k++)
            if (sizes[k].unit == to[i]) {
                complain(a, "%s stands twice in a sum of units", u->names[to[i]]);
                return asked::misuse;
            }
        int k = i;
        for (; k > 0 && sizes[k - 1].of < f; k--)
            sizes[k] = sizes[k - 1];
        sizes[k] = {f, to[i]};
    }
    long double smallest = sizes[n - 1].of;
    long double rest = fabsl(total) / smallest;  // the quantity in the smallest unit
    if (std::isinf(rest) || rest >= 1e18L * (sizes[0].of / smallest)) {
        complain(a, "%s in %s is out of range for a number", left, u->names[sizes[0].unit]);
        return asked::outofrange;
    }
    // A quantity that is not 0 must not come out as 0 of every unit.
    double whole = (double)rest;
    if (total != 0 && (whole == 0 || std::fpclassify(whole) == FP_SUBNORMAL)) {
        complain(a, "%s in %s is too small for a number", left, u->names[sizes[n - 1].unit]);
        return asked::outofrange;
    }
    // The smallest unit gets as many decimals as the digits asked give the
    // whole quantity in it, counted from its first significant digit (so
    // that a quantity below one of it keeps its digits too); half its last
    // decimal counts as a whole unit, so that 5 ft 11.9999... in reads
    // 6 ft 0 in.
    // The exponent goes by way of a double, whose cast to int needs no change
    // of the x87 unit's rounding mode; it is a whole number either way.
    int decimals = rest > 0 ? a->digits - 1 - (int)(double)floorof(log10l(rest)) : 0;
    if (decimals < 0)
        decimals = 0;
    long double half = HALVES[std::min(decimals, MOSTHALVES)];
    for (int k = MOSTHALVES; k < decimals; k++)
        half /= 10;
    constexpr size_t NUMBERLEN = VALUELEN + 400;  // the widest: 17 digits and some 330 decimals
    room<char, 2048> textroom;  // a sum of up to three units on the stack
    size_t leftlen = strlen(left);
    char* text = textroom.get(leftlen + 4 + (size_t)n * (NUMBERLEN + UNITNAMELEN + 2));
    char* end = text;
    auto put = [&end](const char* s, char after) {
        size_t k = strlen(s);
        memcpy(end, s, k);
        end += k;
        if (after)
            *end++ = after;
    };
    put(left, 0);
    put(total < 0 ? " = -" : " = ", 0);
    char number[NUMBERLEN];
    for (int i = 0; i + 1 < n; i++) {
        long double size = sizes[i].of / smallest;
        long double c = floorof((rest + half) / size);
        if (c < 0)
            c = 0;
        rest -= c * size;
        cnumtext((double)c, 'f', 0, number, sizeof number);
        put(number, ' ');
        put(u->names[sizes[i].unit], ' ');
    }
    if (rest < 0)
        rest = 0;
    // Never more decimals than the shortest text that reads back as the
    // same number holds, as every answer. With no more than 15 significant
    // digits shown, the rounding to the decimals asked is that text already
    // once its trailing zeros go: a double keeps any decimal of 15 digits.
    double last = (double)rest;
    if (a->digits > 15) {
        char shortest[NUMBERLEN];
        cnumtext(last, 'f', -1, shortest, sizeof shortest);
        const char* dot = strchr(shortest, '.');
        int holds = dot ? (int)strlen(dot + 1) : 0;
        decimals = decimals < holds ? decimals : holds;
    }
    cnumtext(last, 'f', decimals, number, sizeof number);
    // Trailing zeros of the decimals tell nothing.
    if (strchr(number, '.')) {
        size_t len = strlen(number);
        while (number[len - 1] == '0')
            number[--len] = 0;
        if (number[len - 1] == '.')
            number[--len] = 0;
    }
    put(number, ' ');
    put(u->names[sizes[n - 1].unit], '\n');
    fwrite(text, 1, (size_t)(end - text), a->out);
    return asked::answered;
}

// "LEFT = VALUE TO" for a quantity total in unit from.
asked answerone(const asker* a, units* u, const char* left, int from, long double total, int to)
{
    long double f;
    if (!factor(u, from, to, &f))
        return noroute(a, u, from, to);
    return answerin(a, left, nullptr, total * f, total == 0, u->names[to]);
}

// Whether "QTY REST" can be one of the forms here: a mark in QTY, a "+"
// or ";" in REST, or a word of REST that begins like a number or with a
// fraction character. A plain question is passed by at once.
bool maybesum(const char* qty, const char* rest)
{
    if (formquantity(qty) || strpbrk(rest, "+;"))
        return true;
    for (const char* p = rest; *p; p++)
        if ((p == rest || p[-1] == ' ' || p[-1] == '\t') &&
            (numberlike(p) || (unsigned char)*p == 0xC2 || (unsigned char)*p == 0xE2))
            return true;
    return false;
}

// "1 1/2 cup mL": a whole number, then a fraction as the first word of
// REST and no other number, mark or sum; asked as a plain question of the
// quantity "1 1/2". Returns false for any other question.
bool fractionapart(const asker* a, units* u, const char* qty, const char* rest, asked* got)
{
    constexpr size_t WORD = 64;  // a fraction's word, and a quantity's, at most
    size_t n = strcspn(rest, " \t");
    if (n == 0 || n >= WORD)
        return false;
    char word[WORD];
    memcpy(word, rest, n);
    word[n] = 0;
    if (!isfractionword(a, word))  // first: most sums begin with a unit
        return false;
    const char* digits = qty + (*qty == '-' || *qty == '+');
    if (strlen(qty) >= WORD || !*digits || strspn(digits, "0123456789") != strlen(digits) ||
        strpbrk(rest, "+;"))
        return false;
    const char* after = rest + n;
    after += strspn(after, " ");
    if (!*after || *after == '\t' || maybesum("", after))
        return false;
    char joined[2 * WORD];
    snprintf(joined, sizeof joined, "%s %s", qty, word);
    room<char, 256> textroom;  // readunits cuts its text apart
    char* text = textroom.get(strlen(after) + 1);
    memcpy(text, after, strlen(after) + 1);
    question k = {joined, NOUNIT, NOUNIT};
    *got = readunits(a, u, text, &k);
    if (*got == asked::answered)
        *got = answer(a, u, &k);
    return true;
}

}  // namespace

bool sumform(const asker* a, units* u, const char* qty, const char* rest, asked* got)
{
    if (!maybesum(qty, rest))
        return false;
    if (fractionapart(a, u, qty, rest, got))
        return true;
    // The question's own copy, which the words are cut apart in: QTY, then
    // REST, FROM and TO kept apart by a tab, as the command line quotes
    // them; a tab with nothing after it keeps nothing apart.
    size_t qlen = strlen(qty), rlen = strlen(rest);
    room<char, 256> copyroom;
    char* qcopy = copyroom.get(qlen + rlen + 2);
    char* text = qcopy + qlen + 1;
    memcpy(qcopy, qty, qlen + 1);
    memcpy(text, rest, rlen + 1);
    const char* totext = "";  // after the first tab, its blanks passed over
    // The words: a word gives at most one a byte, and QTY one though empty.
    room<const char*, MAXWORDS> wordroom;
    const char** words = wordroom.get(qlen + rlen + 1);
    int n = 0, marks = 0;
    splitmarks(qcopy, words, &n, &marks);
    for (char* p = text;;) {  // split at blanks in place, as strtok would, up to a tab
        while (*p == ' ')
            p++;
        char* w = p;
        while (*p && *p != ' ' && *p != '\t')
            p++;
        char end = *p;
        *p = 0;
        if (p > w)
            splitmarks(w, words, &n, &marks);
        if (end == '\t')
            for (totext = p + 1; *totext == ' ';)
                totext++;
        if (end != ' ')
            break;
        p++;
    }
    // The texts made of the words, each in a part of one room: any run of
    // the words fits in most bytes, blanks between them and a tab and an
    // end after them (a word and the byte after it are bytes of the copy,
    // but for a mark's unit); a piece of a TO sum in most + rlen + 1; what
    // readunits is given (and cuts) in twice that; the quantities and units
    // of the answer's left side in most and a unit's name for each term.
    size_t most = qlen + rlen + 2 + 5 * (size_t)marks + 16;
    size_t pieces = most + rlen + 1;
    room<char, 1024> textroom;
    char* firstqty = textroom.get(3 * most + 3 * pieces + (size_t)n * (UNITNAMELEN + 1));
    char* lastwords = firstqty + most;  // the last term's words
    char* piece = lastwords + most;
    char* work = piece + pieces;
    char* left = work + 2 * pieces;
    // The terms: each number, a fraction typed apart joined to it (1 1/2),
    // then the words up to the next number. A number stands for a unit (a
    // base unit's number in the grid) where no unit comes before it in its
    // term or none after it.
    room<term, 8> termroom;
    term* terms = termroom.get((size_t)n);
    int nterms = 1, at = 1;
    terms[0] = {words[0], 1, 1, NOUNIT};
    if (n > 1 && isfractionword(a, words[1])) {
        joinwords(words, 0, 2, firstqty, most);
        terms[0] = {firstqty, 2, 2, NOUNIT};
        at = 2;
    }
    for (; at <= n; at++) {
        bool next = at + 1 < n && at > terms[nterms - 1].first && isnumberword(a, words[at]);
        if (at < n && !next)
            continue;
        terms[nterms - 1].end = at;
        if (next)
            terms[nterms++] = {words[at], at + 1, at + 1, NOUNIT};
    }
    term* last = &terms[nterms - 1];
    joinwords(words, last->first, last->end, lastwords, most);
    // A "+" or ";" makes a sum only of names that are units (or scales,
    // to be refused): a name of the table may hold either. A sum has no
    // more pieces than bytes.
    const char* sum = *totext ? totext : lastwords;
    bool tosum = strpbrk(sum, "+;") != nullptr;
    room<int, 32> unitroom;
    int* found = unitroom.get(2 * (qlen + rlen + 2));  // the units of the sum's pieces after its first
    int* to = found + qlen + rlen + 2;
    int nfound = 0, nto = 0;
    bool again = false;  // a piece that was not a single unit, named again below for its message
    for (const char* p = tosum ? strpbrk(sum, "+;") : nullptr; p && tosum; p = strpbrk(p + 1, "+;")) {
        trimmed(p + 1, p + 1 + strcspn(p + 1, "+;"), piece);
        if (!*piece || isscaleword(piece, true)) {
            again = true;
            continue;
        }
        match m;
        findunit(u, piece, &m);
        tosum = m.unit != NOUNIT;
        again |= m.unit == SEVERAL;
        found[nfound++] = m.unit;
    }
    bool fraction = strchr(terms[0].qty, ' ') != nullptr;
    if (nterms == 1 && !tosum && !marks && !fraction)
        return false;  // a plain question
    // The last term's words hold TO too.
    if (*totext) {
        if ((*got = unitnamed(a, u, lastwords, work, &last->unit)) != asked::answered)
            return true;
        int one = NOUNIT;
        *got = tosum ? sumunits(a, u, totext, totext, work, to, &nto) : unitnamed(a, u, totext, work, &one);
        if (*got != asked::answered)
            return true;
        if (one != NOUNIT)
            to[nto++] = one;
    } else if (tosum) {
        size_t plus = strcspn(lastwords, "+;");
        int first;
        *got = fromto(a, u, lastwords, plus, work, &last->unit, &first);
        if (*got != asked::answered)
            return true;
        if (first == NOUNIT) {
            complain(a, "'%s' wants the unit to convert from before the sum", safe(lastwords).s);
            *got = asked::misuse;
            return true;
        }
        to[nto++] = first;
        // The pieces found above, unless one is to be named again.
        if (!again) {
            memcpy(to + nto, found, (size_t)nfound * sizeof *found);
            nto += nfound;
        } else if ((*got = sumunits(a, u, lastwords + plus + 1, lastwords, work, to, &nto)) != asked::answered) {
            return true;
        }
    } else {
        int one;
        *got = fromto(a, u, lastwords, strlen(lastwords), work, &last->unit, &one);
        if (*got != asked::answered)
            return true;
        if (one != NOUNIT)
            to[nto++] = one;
    }
    // Every other term names its unit alone.
    for (int i = 0; i + 1 < nterms; i++) {
        if (terms[i].first == terms[i].end) {
            complain(a, "'%s' wants a unit after it", safe(terms[i].qty).s);
            *got = asked::misuse;
            return true;
        }
        joinwords(words, terms[i].first, terms[i].end, piece, most);
        if ((*got = unitnamed(a, u, piece, work, &terms[i].unit)) != asked::answered)
            return true;
    }
    // The sum, in the last term's unit; a sign before the first number is
    // the whole sum's.
    long double total = 0;
    char* end = left;
    for (int i = 0; i < nterms; i++) {
        long double q, f;
        if ((*got = quantityl(a, terms[i].qty, &q)) != asked::answered)
            return true;
        if (i > 0 && (terms[i].qty[0] == '-' || terms[i].qty[0] == '+')) {
            complain(a, "'%s': only the first number of a sum takes a sign", safe(terms[i].qty).s);
            *got = asked::misuse;
            return true;
        }
        if (!factor(u, terms[i].unit, last->unit, &f)) {
            *got = noroute(a, u, terms[i].unit, last->unit);
            return true;
        }
        total += fabsl(q) * f;
        const char* name = u->names[terms[i].unit];
        size_t ql = strlen(terms[i].qty), nl = u->length[terms[i].unit];
        if (i)
            *end++ = ' ';
        memcpy(end, terms[i].qty, ql);
        end[ql] = ' ';
        memcpy(end + ql + 1, name, nl + 1);
        end += ql + 1 + nl;
    }
    if (terms[0].qty[0] == '-')
        total = -total;
    if (std::isinf(total)) {
        complain(a, "%s is out of range for a number", left);
        *got = asked::outofrange;
        return true;
    }
    if (nto == 0)
        *got = unittable(a, u, left, last->unit, (double)total);
    else if (nto == 1)
        *got = answerone(a, u, left, last->unit, total, to[0]);
    else
        *got = answersum(a, u, left, last->unit, total, to, nto);
    return true;
}
