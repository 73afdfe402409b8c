// Sums of units, as people write a length or a weight: a quantity of
// several numbers and units of one kind (5 ft 11 in, 5'11", 11 st 4 lb),
// a whole number and a fraction typed apart (1 1/2 cups), and a TO that is
// a sum of units (ft+in, 'ft;in'), answered largest unit first in whole
// numbers and the last unit with the digits asked.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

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
    for (const mark& m : MARKS)
        if (strncmp(p, m.bytes, strlen(m.bytes)) == 0)
            return &m;
    return nullptr;
}

// Whether a word begins like a number, so that marks in it are feet and
// inches and not a part of a name.
bool numberlike(const char* w) { return beginsquantity(w + (*w == '-' || *w == '+')); }

// The word w as words: 5'11" gives 5, foot, 11, inch. Sets *marked when it
// held a mark.
void splitmarks(const std::string& w, std::vector<std::string>* out, bool* marked)
{
    if (!numberlike(w.c_str())) {
        out->push_back(w);
        return;
    }
    size_t start = 0;
    for (size_t i = 0; i < w.size();) {
        const mark* m = markat(w.c_str() + i);
        if (!m) {
            i++;
            continue;
        }
        *marked = true;
        if (i > start)
            out->push_back(w.substr(start, i - start));
        out->push_back(m->unit);
        i += strlen(m->bytes);
        start = i;
    }
    if (start < w.size())
        out->push_back(w.substr(start));
}

// Words one blank apart.
std::string joined(const std::vector<std::string>& w, size_t i, size_t j)
{
    std::string s;
    for (size_t k = i; k < j; k++)
        s += (k > i ? " " : "") + w[k];
    return s;
}

// One number and unit of a sum.
struct term {
    std::string qty;    // as typed: "5", "1 1/2"
    std::string words;  // the unit's words (in the last term, TO's too)
    int unit = NOUNIT;
};

// A unit named by text alone, with the messages of the names' room.
asked unitnamed(const asker* a, units* u, const std::string& text, int* unit)
{
    if (isscaleword(text.c_str(), true)) {
        complain(a, "'%s' is a temperature or a fuel economy, which does not mix with other units",
                 safe(text.c_str()).s);
        return asked::misuse;
    }
    std::string t = text + "\t";
    question k = {"", NOUNIT, NOUNIT};
    asked got = readunits(a, u, t.data(), &k);
    *unit = k.from;
    return got;
}

// FROM and TO from one text, a word "to" between them kept apart from
// both.
asked fromto(const asker* a, units* u, std::string text, int* from, int* to)
{
    size_t at = text.find(" to ");
    if (at != std::string::npos && at > 0)
        text[at] = '\t', text.erase(at + 1, 3);
    question k = {"", NOUNIT, NOUNIT};
    asked got = readunits(a, u, text.data(), &k);
    *from = k.from;
    *to = k.to;
    return got;
}

// The units of a TO sum, "ft+in" or "ft;in", or of its part after the
// first unit; whole is the sum as typed, for a message.
asked sumunits(const asker* a, units* u, const std::string& text, const std::string& whole,
               std::vector<int>* to)
{
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); i++) {
        if (i < text.size() && text[i] != '+' && text[i] != ';')
            continue;
        std::string piece = text.substr(start, i - start);
        piece.erase(0, piece.find_first_not_of(' '));
        piece.erase(piece.find_last_not_of(' ') + 1);
        start = i + 1;
        if (piece.empty()) {
            complain(a, "'%s' is a sum of units with one of them missing", safe(whole.c_str()).s);
            return asked::misuse;
        }
        int unit;
        asked got = unitnamed(a, u, piece, &unit);
        if (got != asked::answered)
            return got;
        to->push_back(unit);
    }
    return asked::answered;
}

// The factor from unit from to unit to by the first shortest route, the
// one an answer with TO takes, into *f; false when no route joins them.
// A sum takes no warning of routes that disagree, so the route is followed
// alone, each step to the first unit one step nearer.
bool factor(units* u, int from, int to, long double* f)
{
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

// "LEFT = N1 U1 N2 U2 ... X UN": total (in unit from) as whole numbers of
// the larger units of to and the rest in the smallest, with the digits
// asked for the whole, the sign once in front.
asked answersum(const asker* a, units* u, const std::string& left, int from, long double total,
                std::vector<int> to)
{
    // Each unit's size in units of from, largest first, whatever order
    // they were typed in.
    std::vector<std::pair<long double, int>> sizes;
    for (int t : to) {
        long double f;
        if (!factor(u, t, from, &f))
            return noroute(a, u, from, t);
        for (auto& s : sizes)
            if (s.second == t) {
                complain(a, "%s stands twice in a sum of units", u->names[t]);
                return asked::misuse;
            }
        sizes.push_back({f, t});
    }
    std::stable_sort(sizes.begin(), sizes.end(), [](auto& x, auto& y) { return x.first > y.first; });
    size_t n = sizes.size();
    long double smallest = sizes[n - 1].first;
    long double rest = fabsl(total) / smallest;  // the quantity in the smallest unit
    if (std::isinf(rest) || rest >= 1e18L * (sizes[0].first / smallest)) {
        complain(a, "%s in %s is out of range for a number", left.c_str(), u->names[sizes[0].second]);
        return asked::outofrange;
    }
    // A quantity that is not 0 must not come out as 0 of every unit.
    double whole = (double)rest;
    if (total != 0 && (whole == 0 || std::fpclassify(whole) == FP_SUBNORMAL)) {
        complain(a, "%s in %s is too small for a number", left.c_str(), u->names[sizes[n - 1].second]);
        return asked::outofrange;
    }
    // The smallest unit gets as many decimals as the digits asked give the
    // whole quantity in it, counted from its first significant digit (so
    // that a quantity below one of it keeps its digits too); half its last
    // decimal counts as a whole unit, so that 5 ft 11.9999... in reads
    // 6 ft 0 in.
    int decimals = rest > 0 ? a->digits - 1 - (int)floorl(log10l(rest)) : 0;
    if (decimals < 0)
        decimals = 0;
    long double half = 0.5L;
    for (int k = 0; k < decimals; k++)
        half /= 10;
    std::string text = left + (total < 0 ? " = -" : " = ");
    char number[VALUELEN + 400];  // the widest: 17 digits and some 330 decimals
    for (size_t i = 0; i + 1 < n; i++) {
        long double size = sizes[i].first / smallest;
        long double c = floorl((rest + half) / size);
        if (c < 0)
            c = 0;
        rest -= c * size;
        cnumtext((double)c, 'f', 0, number, sizeof number);
        ((text += number) += ' ') += u->names[sizes[i].second];
        text += ' ';
    }
    if (rest < 0)
        rest = 0;
    // Never more decimals than the shortest text that reads back as the
    // same number holds, as every answer.
    double last = (double)rest;
    char shortest[VALUELEN + 400];
    *std::to_chars(shortest, shortest + sizeof shortest - 1, last, std::chars_format::fixed).ptr = 0;
    const char* dot = strchr(shortest, '.');
    int holds = dot ? (int)strlen(dot + 1) : 0;
    cnumtext(last, 'f', decimals < holds ? decimals : holds, number, sizeof number);
    // Trailing zeros of the decimals tell nothing.
    if (strchr(number, '.')) {
        size_t len = strlen(number);
        while (number[len - 1] == '0')
            number[--len] = 0;
        if (number[len - 1] == '.')
            number[--len] = 0;
    }
    ((((text += number) += ' ') += u->names[sizes[n - 1].second]) += '\n');
    fputs(text.c_str(), a->out);
    return asked::answered;
}

// "LEFT = VALUE TO" for a quantity total in unit from.
asked answerone(const asker* a, units* u, const std::string& left, int from, long double total, int to)
{
    long double f;
    if (!factor(u, from, to, &f))
        return noroute(a, u, from, to);
    return answerin(a, left.c_str(), nullptr, total * f, total == 0, u->names[to]);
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
    const char* digits = qty + (*qty == '-' || *qty == '+');
    if (n == 0 || n >= WORD || strlen(qty) >= WORD || !*digits ||
        strspn(digits, "0123456789") != strlen(digits) || strpbrk(rest, "+;"))
        return false;
    char word[WORD];
    memcpy(word, rest, n);
    word[n] = 0;
    const char* after = rest + n;
    after += strspn(after, " ");
    if (!isfractionword(a, word) || !*after || *after == '\t' || maybesum("", after))
        return false;
    char joined[2 * WORD];
    snprintf(joined, sizeof joined, "%s %s", qty, word);
    std::string text = after;
    question k = {joined, NOUNIT, NOUNIT};
    *got = readunits(a, u, text.data(), &k);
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
    // FROM and TO kept apart by a tab, as the command line quotes them;
    // a tab with nothing after it keeps nothing apart.
    std::string text = rest, totext;
    size_t tab = text.find('\t');
    if (tab != std::string::npos) {
        totext = text.substr(tab + 1);
        totext.erase(0, totext.find_first_not_of(' '));
        text.erase(tab);
    }
    bool marked = false;
    std::vector<std::string> words;
    words.reserve(16);
    splitmarks(qty, &words, &marked);
    for (char* w = strtok(text.data(), " "); w; w = strtok(nullptr, " "))
        splitmarks(w, &words, &marked);
    bool tosum = totext.find_first_of("+;") != std::string::npos;
    // The terms: each number, a fraction typed apart joined to it (1 1/2),
    // then the words up to the next number. A number stands for a unit (a
    // base unit's number in the grid) where no unit comes before it in its
    // term or none after it.
    std::vector<term> terms(1);
    size_t at = 0;
    terms[0].qty = words[at++];
    if (at < words.size() && isfractionword(a, words[at].c_str()))
        terms[0].qty += " " + words[at++];
    std::vector<std::string> unitwords;
    for (; at <= words.size(); at++) {
        bool next = at < words.size() && isnumberword(a, words[at].c_str()) && !unitwords.empty() &&
                    at + 1 < words.size();
        if (at < words.size() && !next) {
            unitwords.push_back(words[at]);
            continue;
        }
        terms.back().words = joined(unitwords, 0, unitwords.size());
        unitwords.clear();
        if (next) {
            terms.emplace_back();
            terms.back().qty = words[at];
        }
    }
    if (totext.empty())
        tosum = terms.back().words.find_first_of("+;") != std::string::npos;
    // A "+" or ";" makes a sum only of names that are units (or scales,
    // to be refused): a name of the table may hold either.
    std::vector<int> found;  // the units of the sum's pieces after its first
    if (tosum) {
        std::string sum = totext.empty() ? terms.back().words : totext;
        size_t plus = sum.find_first_of("+;");
        for (size_t p = plus; p != std::string::npos && tosum; p = sum.find_first_of("+;", p + 1)) {
            size_t end = sum.find_first_of("+;", p + 1);
            std::string piece = sum.substr(p + 1, end == std::string::npos ? end : end - p - 1);
            piece.erase(0, piece.find_first_not_of(' '));
            piece.erase(piece.find_last_not_of(' ') + 1);
            match m;
            if (!piece.empty() && !isscaleword(piece.c_str(), true)) {
                findunit(u, piece.c_str(), &m);
                tosum = m.unit != NOUNIT;
                found.push_back(m.unit);
            } else {
                found.push_back(SEVERAL);  // named again below, for its message
            }
        }
    }
    bool fraction = terms[0].qty.find(' ') != std::string::npos;
    if (terms.size() == 1 && !tosum && !marked && !fraction)
        return false;  // a plain question
    // The last term's words hold TO too.
    term* last = &terms.back();
    std::vector<int> to;
    std::string lastwords = last->words;
    if (!totext.empty()) {
        if ((*got = unitnamed(a, u, lastwords, &last->unit)) != asked::answered)
            return true;
        int one = NOUNIT;
        *got = tosum ? sumunits(a, u, totext, totext, &to) : unitnamed(a, u, totext, &one);
        if (*got != asked::answered)
            return true;
        if (one != NOUNIT)
            to.push_back(one);
    } else if (tosum) {
        size_t plus = lastwords.find_first_of("+;");
        int first;
        *got = fromto(a, u, lastwords.substr(0, plus), &last->unit, &first);
        if (*got != asked::answered)
            return true;
        if (first == NOUNIT) {
            complain(a, "'%s' wants the unit to convert from before the sum",
                     safe(lastwords.c_str()).s);
            *got = asked::misuse;
            return true;
        }
        to.push_back(first);
        // The pieces found above; one that was not a single unit is named
        // again, for its message.
        if (std::find(found.begin(), found.end(), SEVERAL) == found.end())
            to.insert(to.end(), found.begin(), found.end());
        else if ((*got = sumunits(a, u, lastwords.substr(plus + 1), lastwords, &to)) != asked::answered)
            return true;
    } else {
        int one;
        *got = fromto(a, u, lastwords, &last->unit, &one);
        if (*got != asked::answered)
            return true;
        if (one != NOUNIT)
            to.push_back(one);
    }
    // Every other term names its unit alone.
    for (size_t i = 0; i + 1 < terms.size(); i++) {
        if (terms[i].words.empty()) {
            complain(a, "'%s' wants a unit after it", safe(terms[i].qty.c_str()).s);
            *got = asked::misuse;
            return true;
        }
        if ((*got = unitnamed(a, u, terms[i].words, &terms[i].unit)) != asked::answered)
            return true;
    }
    // The sum, in the last term's unit; a sign before the first number is
    // the whole sum's.
    long double total = 0;
    std::string left;
    for (size_t i = 0; i < terms.size(); i++) {
        long double q, f;
        if ((*got = quantityl(a, terms[i].qty.c_str(), &q)) != asked::answered)
            return true;
        if (i > 0 && (terms[i].qty[0] == '-' || terms[i].qty[0] == '+')) {
            complain(a, "'%s': only the first number of a sum takes a sign",
                     safe(terms[i].qty.c_str()).s);
            *got = asked::misuse;
            return true;
        }
        if (!factor(u, terms[i].unit, last->unit, &f)) {
            *got = noroute(a, u, terms[i].unit, last->unit);
            return true;
        }
        total += fabsl(q) * f;
        left += (i ? " " : "") + terms[i].qty + " " + u->names[terms[i].unit];
    }
    if (terms[0].qty[0] == '-')
        total = -total;
    if (std::isinf(total)) {
        complain(a, "%s is out of range for a number", left.c_str());
        *got = asked::outofrange;
        return true;
    }
    if (to.empty())
        *got = unittable(a, u, left.c_str(), last->unit, (double)total);
    else if (to.size() == 1)
        *got = answerone(a, u, left, last->unit, total, to[0]);
    else
        *got = answersum(a, u, left, last->unit, total, to);
    return true;
}
