// The names people type, matched against a table's units: the table's
// names, the aliases of the alias files, other case, plurals and parts of a
// name, never one of several units picked silently; and the words after a
// quantity read as FROM and TO, since names hold blanks.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>

#include "cli/cli.h"
#include "util/msg.h"

void match::add(int i)
{
    for (int k = 0; k < nhits; k++)
        if (hits[k] == i)
            return;
    int k = nhits++;
    for (; k > 0 && hits[k - 1] > i; k--)
        hits[k] = hits[k - 1];
    hits[k] = i;
}

namespace {

bool sameletters(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

// Units that name (as a script sees it, len bytes) and the alias text arg
// give as a whole: the exact name, an alias, the same name or a long alias
// in other case. Adds them to m and returns the best fit found, or NOFIT.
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
        if (u->initial[i] == initial && u->length[i] == len && sameletters(u->names[i], name, len))
            m->add(i);
    if (arg.size() >= 4) {
        auto [from, to] = u->wordaliases.equal_range(folded(arg));
        for (auto it = from; it != to; ++it)
            m->add(it->second);
    }
    return m->nhits ? ANYCASE : NOFIT;
}

// The units that name (as a script sees it, len bytes) begins, or of which
// it is a whole word or run of words, in any case.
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
int singulars(const char* name, const std::string& arg, char out[2][TYPEDLEN], std::string args[2])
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

}  // namespace

// Finds the unit that arg names, in this order: its exact name; an alias;
// the same name in other case (or an alias of four bytes or more); the
// same with an English plural ending dropped; the number 1 to 20 of a base
// unit in the grid; the names it begins or of which it is a whole word,
// in any case. The first of these that gives any unit decides: one unit
// is the answer, more are an ambiguity that lists them.
void findunit(const units* u, const char* arg, match* m)
{
    m->nhits = 0;
    m->unit = NOUNIT;
    m->how = NOFIT;
    // Typed as the file holds it, or as --list shows it: both compare alike.
    size_t len = strlen(arg);
    if (len > SHOWNNAME) {  // too long for a name of the table, not for an alias
        auto al = u->alias.find(arg);
        if (al != u->alias.end()) {
            m->add(al->second);
            m->unit = al->second;
            m->how = ALIAS;
        }
        return;
    }
    char name[TYPEDLEN];
    escape(arg, len, esc::name, name, sizeof name);
    len = strlen(name);
    std::string text(arg);
    fit how = wholename(u, name, len, text, m);
    char one[2][TYPEDLEN];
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

namespace {

constexpr int CANDIDATESLEN = MAXUNITS * 8;  // the units a name matches, as a message lists them

// The unit that arg names into *unit (NOUNIT when none); anything but
// answered comes after a message. *how, when asked for, says how well arg
// named it.
asked unitarg(const asker* a, const units* u, const char* arg, int* unit, fit* how = nullptr)
{
    match m;
    findunit(u, arg, &m);
    if (how)
        *how = m.how;
    *unit = m.unit >= 0 ? m.unit : NOUNIT;
    if (m.unit == NOUNIT) {
        complain(a, "no unit '%s' in %s", safe(arg).s, safe(a->file).s);
        return asked::nounit;
    }
    if (m.unit == SEVERAL) {
        // The candidates are table names, so the typed name is shown as
        // they are: as the match compared it.
        char typed[TYPEDLEN], list[CANDIDATESLEN] = "";
        escape(arg, strlen(arg), esc::name, typed, sizeof typed);
        size_t n = 0;
        for (int k = 0; k < m.nhits && n + UNITNAMELEN + 5 < sizeof list; k++)
            n += snprintf(list + n, sizeof list - n, "%s%s", k ? ", " : "", u->names[m.hits[k]]);
        complain(a, "'%s' matches several units: %s", typed, list);
        return asked::ambiguous;
    }
    return asked::answered;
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
    // When there is no TO (split is every word), to names no unit and
    // fits EXACT, so that the reading fits as well as FROM.
    match from, to;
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
asked explain(const asker* a, const units* u, const wordlist* ws)
{
    char f[WORDSLEN], t[WORDSLEN];
    reading r;
    int unit;
    for (int split = ws->n; split >= 1; split--) {
        readsplit(u, ws, split, &r);
        if (r.from.unit == NOUNIT)
            continue;
        ws->join(0, split, f);
        ws->join(split, ws->n, t);
        return unitarg(a, u, r.from.unit == SEVERAL ? f : t, &unit);
    }
    int split = 1;
    while (split < ws->n && (readsplit(u, ws, split, &r), r.to.unit == NOUNIT))
        split++;
    ws->join(0, split, f);
    return unitarg(a, u, f, &unit);
}

}  // namespace

// Names hold blanks, so every split is tried, the whole as FROM too; the
// split whose worse name fits best wins, and two splits as good are an
// error.
asked readunits(const asker* a, const units* u, char* rest, question* k)
{
    char* tab = strchr(rest, '\t');
    if (tab) {
        *tab = 0;
        char* t = tab + 1;
        while (*t == ' ')
            t++;
        fit how;
        asked from = unitarg(a, u, rest, &k->from, &how);
        asked to = asked::answered;
        k->to = NOUNIT;
        if (*t)
            to = unitarg(a, u, t, &k->to);
        k->named = k->from >= 0 && how == EXACT;
        return from != asked::answered ? from : to;
    }
    wordlist ws;
    for (char* p = strtok(rest, " "); p; p = strtok(nullptr, " ")) {
        if (ws.n == MAXWORDS) {
            complain(a, "too many words");
            return asked::misuse;
        }
        ws.w[ws.n++] = p;
    }
    if (ws.n == 0) {
        complain(a, "a quantity and a unit are wanted");
        return asked::misuse;
    }
    reading best, r;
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
        asked why = explain(a, u, &ws);
        return why == asked::answered ? asked::nounit : why;
    }
    if (ties) {
        char all[WORDSLEN];
        ws.join(0, ws.n, all);
        complain(a, "'%s' can be read as units in more than one way; put a tab between FROM and TO",
                 safe(all).s);
        return asked::ambiguous;
    }
    k->from = best.from.unit;
    k->to = best.split < ws.n ? best.to.unit : NOUNIT;
    k->named = best.from.how == EXACT;
    return asked::answered;
}
