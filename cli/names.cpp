// The names people type, matched against a table's units: the table's
// names, the aliases of the alias files, other case where the case carries
// no meaning, plurals and parts of a name, never one of several units
// picked silently; the words after a quantity read as FROM and TO, since
// names hold blanks; and the messages that say why a word names no unit.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "cli/alias.h"
#include "cli/cli.h"
#include "util/cnum.h"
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

bool hascapital(const char* s)
{
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z')
            return true;
    return false;
}

// Whether a word of name begins at byte k.
bool wordstart(const char* name, int k) { return k == 0 || name[k - 1] == ' '; }

// Calls f(i, k) for each word of a name whose first byte, in any case, is
// c: unit i's word at offset k. From the index when there is one, else
// from the names themselves, which are few.
template <class F>
void eachword(const units* u, char c, F f)
{
    c = lower(c);
    if (u->index.built) {
        const nameindex* x = &u->index;
        for (int w = x->wordfirst[(unsigned char)c]; w < x->wordfirst[(unsigned char)c + 1]; w++)
            f(x->words[w].unit, x->words[w].at);
        return;
    }
    for (int i = 0; i < u->nunits; i++)
        for (int k = 0; k < u->length[i]; k++)
            if (wordstart(u->names[i], k) && lower(u->names[i][k]) == c)
                f(i, k);
}

// The alias line numbered ref in an aliastable.
const aliasline* lineof(const aliasfiles* all, int ref)
{
    return &all->file[ref / MAXALIASES].lines[ref % MAXALIASES];
}

// The slot of t where the lines whose name is text (len bytes) in lower
// case begin, or the free slot where they would.
unsigned foldslot(const aliastable* t, const aliasfiles* all, const char* text, size_t len)
{
    unsigned h = namehash(text, len, true) & (ALIASSLOTS - 1);
    for (; t->slot[h]; h = (h + 1) & (ALIASSLOTS - 1)) {
        const aliasline* a = lineof(all, t->slot[h] - 1);
        if (a->namelen == len && sameletters(a->name(), text, len))
            break;
    }
    return h;
}

// Adds line ref to t unless a line of its name is there already. Returns
// whether it added it.
bool addline(aliastable* t, const aliasfiles* all, int ref)
{
    const aliasline* a = lineof(all, ref);
    unsigned h = foldslot(t, all, a->name(), a->namelen);
    for (int r = t->slot[h]; r; r = t->next[r - 1])
        if (memcmp(lineof(all, r - 1)->name(), a->name(), a->namelen) == 0)
            return false;
    t->next[ref] = t->slot[h];
    t->slot[h] = (unsigned short)(ref + 1);
    return true;
}

// The place of the last of lines[0..n) whose name is len bytes long, or
// -1: the one test most lines of a file get, in a loop of its own.
int lastoflength(const aliasline* lines, int n, size_t len)
{
    while (n-- > 0 && lines[n].namelen != len) {
    }
    return n;
}

// Calls f(a) for each alias line a that applies (of the lines with one
// name, the last) whose name is len bytes long and want takes: from the
// last line of the last file back, each name the first time it is met.
template <class W, class F>
void eachapplying(const units* u, size_t len, W want, F f)
{
    // The names met so far: the lines wanted are few, and their names are
    // spellings of one word, so a short list holds them; only a name spelt
    // in more ways than that takes the whole table, cleared then.
    constexpr int FEW = 16;
    int few[FEW], nfew = 0;
    aliastable met;
    bool many = false;
    for (int i = u->aliases->n; i-- > 0;) {
        const aliasline* lines = u->aliases->file[i].lines;
        for (int n = u->aliases->file[i].n; (n = lastoflength(lines, n, len)) >= 0;) {
            const aliasline* a = &lines[n];
            if (!want(a))
                continue;
            int ref = i * MAXALIASES + n;
            if (!many) {
                bool seen = false;
                for (int k = 0; k < nfew && !seen; k++) {
                    const aliasline* b = lineof(u->aliases, few[k]);
                    seen = b->namelen == a->namelen && memcmp(b->name(), a->name(), a->namelen) == 0;
                }
                if (seen)
                    continue;
                if (nfew < FEW) {
                    few[nfew++] = ref;
                    f(a);
                    continue;
                }
                many = true;
                memset(met.slot, 0, sizeof met.slot);
                for (int k = 0; k < nfew; k++)
                    addline(&met, u->aliases, few[k]);
            }
            if (addline(&met, u->aliases, ref))
                f(a);
        }
    }
}

// Calls f(a) for each alias line a that applies and whose name is text
// (len bytes) in other case or as it is: from the index when there is one.
template <class F>
void eachfoldedline(const units* u, const char* text, size_t len, F f)
{
    if (u->index.built) {
        const aliastable* t = &u->index.aliases;
        for (int r = t->slot[foldslot(t, u->aliases, text, len)]; r; r = t->next[r - 1])
            f(lineof(u->aliases, r - 1));
        return;
    }
    eachapplying(u, len, [&](const aliasline* a) { return sameletters(a->name(), text, len); }, f);
}

// Calls f(i) for each unit i that the alias named text names.
template <class F>
void eachalias(const units* u, const char* text, F f)
{
    size_t len = strlen(text);
    eachfoldedline(u, text, len, [&](const aliasline* a) {
        if (memcmp(a->name(), text, len) != 0)
            return;
        int to[MAXUNITS];
        for (int k = 0, n = aliastargets(u, a->target(), to); k < n; k++)
            f(to[k]);
    });
}

// Calls f(i, name) for each unit i that an alias whose name is text in
// other case (or as it is) names, name the alias as written.
template <class F>
void eachfolded(const units* u, const char* text, F f)
{
    eachfoldedline(u, text, strlen(text), [&](const aliasline* a) {
        int to[MAXUNITS];
        for (int k = 0, n = aliastargets(u, a->target(), to); k < n; k++)
            f(to[k], a->name());
    });
}

// Whether typed may be taken for cand, a name that it matches in other
// case only. A letter alone has nothing but its case (M is not m), and a
// symbol of two letters does not become one that holds a capital (gb is
// not GB, Nm not NM); the words that may be read as an SI symbol never
// come this far.
bool foldok(const char* typed, const char* cand)
{
    size_t n = strlen(typed);
    return n > 2 || (n == 2 && !hascapital(cand));
}

// Units that name (as a script sees it) or the alias text arg give as
// typed: the exact name, else an alias. Adds them to m and returns the fit,
// or NOFIT.
fit wholename(const units* u, const char* name, const char* arg, match* m)
{
    int exact = exactunit(u, name);
    if (exact >= 0) {
        m->add(exact);
        return EXACT;
    }
    eachalias(u, arg, [m](int i) { m->add(i); });
    return m->nhits ? ALIAS : NOFIT;
}

// Units whose name or alias is name (len bytes, as a script sees it), or
// arg, in other case, where foldok lets the case go. Returns ANYCASE when
// there are any, else NOFIT.
fit foldname(const units* u, const char* name, size_t len, const char* arg, match* m)
{
    // The names that begin with the same letter are the word starts at 0.
    eachword(u, name[0], [&](int i, int k) {
        if (k == 0 && u->length[i] == len && sameletters(u->names[i], name, len) && foldok(arg, u->names[i]))
            m->add(i);
    });
    eachfolded(u, arg, [&](int i, const char* alias) {
        if (foldok(arg, alias))
            m->add(i);
    });
    return m->nhits ? ANYCASE : NOFIT;
}

// The units of which name (as a script sees it, len bytes) is a whole word
// or run of words, in any case, when it has three bytes or more; or whose
// name it begins, when its last word is a spelled-out start of four bytes
// or more (kilomet, nautic): never a symbol's few letters.
void partname(const units* u, const char* name, size_t len, match* m)
{
    const char* blank = strrchr(name, ' ');
    size_t last = blank ? len - (size_t)(blank + 1 - name) : len;
    eachword(u, name[0], [&](int i, int k) {
        const char* w = u->names[i] + k;
        if (k + len > u->length[i] || !sameletters(w, name, len))
            return;
        bool whole = w[len] == 0 || w[len] == ' ';
        if (whole ? len >= 3 : k == 0 && last >= 4)
            m->add(i);
    });
}

// The singular forms of an English plural: the name without "s", and
// without "es" ("inches"), at its end or at the end of its first word
// ("inches of mercury"), a word of three bytes or more left (Pas is no
// plural of Pa); the text for aliases alongside. Returns how many.
constexpr int MAXSINGULARS = 4;
int singulars(const char* name, const char* arg, char out[MAXSINGULARS][TYPEDLEN],
              char args[MAXSINGULARS][TYPEDLEN])
{
    size_t len = strlen(name), arglen = strlen(arg);
    const char* blank = strchr(name, ' ');
    const char* argblank = strchr(arg, ' ');
    int n = 0;
    // Where a word ends in the name and in the text: the whole, then the first word.
    size_t ends[2] = {len, blank ? (size_t)(blank - name) : 0};
    size_t argends[2] = {arglen, argblank ? (size_t)(argblank - arg) : 0};
    for (int w = 0; w < 2; w++) {
        size_t end = ends[w], argend = argends[w];
        size_t start = 0;
        if (w == 0)
            for (size_t i = 0; i < end; i++)
                if (name[i] == ' ')
                    start = i + 1;
        for (size_t cut = 1; cut <= 2; cut++) {
            if (end < start + cut + 3 || argend < cut + 3 || lower(name[end - 1]) != 's' ||
                (cut == 2 && lower(name[end - 2]) != 'e'))
                continue;
            memcpy(out[n], name, end - cut);
            memcpy(out[n] + end - cut, name + end, len - end + 1);
            memcpy(args[n], arg, argend - cut);
            memcpy(args[n] + argend - cut, arg + argend, arglen - argend + 1);
            n++;
        }
    }
    return n;
}

// The other spellings of a power typed with a caret: m^2 as m² and m2,
// ft^3 as ft³ and ft3, as the aliases write them, into out (arg has at
// most SHOWNNAME bytes). Returns how many.
int powers(const char* arg, char out[2][TYPEDLEN])
{
    size_t n = strlen(arg);
    if (n < 3 || arg[n - 2] != '^' || (arg[n - 1] != '2' && arg[n - 1] != '3'))
        return 0;
    snprintf(out[0], TYPEDLEN, "%.*s%s", (int)(n - 2), arg, arg[n - 1] == '2' ? "\xC2\xB2" : "\xC2\xB3");
    snprintf(out[1], TYPEDLEN, "%.*s%c", (int)(n - 2), arg, arg[n - 1]);
    return 2;
}

// A base unit's number in the grid, typed as #N, which no quantity is.
int gridnumber(const units* u, const char* arg)
{
    if (arg[0] != '#' || arg[1] < '1' || arg[1] > '9')
        return NOUNIT;
    char* end;
    long k = strtol(arg + 1, &end, 10);
    return *end == 0 && k >= 1 && k <= MAXBASE ? u->ofbase[k - 1] : NOUNIT;
}

}  // namespace

void indexnames(units* u)
{
    nameindex* x = &u->index;
    if (x->built)
        return;
    // The word starts by their first byte, in the order of the units.
    memset(x->wordfirst, 0, sizeof x->wordfirst);
    for (int i = 0; i < u->nunits; i++)
        for (int k = 0; k < u->length[i]; k++)
            if (wordstart(u->names[i], k))
                x->wordfirst[(unsigned char)lower(u->names[i][k]) + 1]++;
    for (int c = 0; c < 256; c++)
        x->wordfirst[c + 1] += x->wordfirst[c];
    int next[256];
    memcpy(next, x->wordfirst, sizeof next);
    for (int i = 0; i < u->nunits; i++)
        for (int k = 0; k < u->length[i]; k++)
            if (wordstart(u->names[i], k))
                x->words[next[(unsigned char)lower(u->names[i][k])]++] = {(short)i, (short)k};
    memset(x->aliases.slot, 0, sizeof x->aliases.slot);
    for (int i = u->aliases->n; i-- > 0;)
        for (int n = u->aliases->file[i].n; n-- > 0;)
            addline(&x->aliases, u->aliases, i * MAXALIASES + n);
    x->built = true;
}

bool isalias(const units* u, const char* text)
{
    bool any = false;
    eachalias(u, text, [&](int) { any = true; });
    return any;
}

int aliasnames(units* u, const char** out)
{
    indexnames(u);
    const aliastable* t = &u->index.aliases;
    int n = 0;
    for (int h = 0; h < ALIASSLOTS; h++)
        for (int r = t->slot[h]; r; r = t->next[r - 1]) {
            const aliasline* a = lineof(u->aliases, r - 1);
            int to[MAXUNITS];
            if (aliastargets(u, a->target(), to))
                out[n++] = a->name();
        }
    return n;
}

// Finds the unit that arg names, in this order: its exact name; an alias
// (a power typed with a caret as the aliases write it); the same name or
// alias in other case, unless arg reads as an SI symbol (then only the
// SI's own writing of it, Km as km, or the unit by its name, b as bit,
// and no step after this one); the same with an English plural ending
// dropped; #N, the number 1 to 20 of a base unit in the grid; the names of
// which it is a whole word, or whose start it spells out. The first of
// these that gives any unit decides: one unit is the answer, more are
// several that the question's other side or a list decides.
void findunit(const units* u, const char* arg, match* m)
{
    m->nhits = 0;
    m->unit = NOUNIT;
    m->how = NOFIT;
    m->si = false;
    size_t len = strlen(arg);
    if (len == 0)
        return;
    if (len > SHOWNNAME) {  // too long for a name of the table, not for an alias
        if (wholename(u, "", arg, m) != NOFIT)
            m->how = ALIAS;
        m->unit = m->nhits == 1 ? m->hits[0] : m->nhits ? SEVERAL : NOUNIT;
        return;
    }
    char name[TYPEDLEN];
    escape(arg, len, esc::name, name, sizeof name);
    len = strlen(name);
    char power[2][TYPEDLEN];
    int npowers = powers(arg, power);
    fit how = wholename(u, name, arg, m);
    char powered[2][TYPEDLEN];
    for (int k = 0; k < npowers; k++)
        escape(power[k], strlen(power[k]), esc::name, powered[k], TYPEDLEN);
    for (int k = 0; k < npowers && how == NOFIT; k++)
        if (wholename(u, powered[k], power[k], m) != NOFIT)
            how = ALIAS;
    if (how == NOFIT && sireads(arg, &m->reading)) {
        m->si = true;
        // As the SI writes the symbol, or the unit by its name (b: bit).
        char si[TYPEDLEN];
        escape(m->reading.symbol, strlen(m->reading.symbol), esc::name, si, sizeof si);
        if ((strcmp(m->reading.symbol, arg) != 0 && wholename(u, si, m->reading.symbol, m) != NOFIT) ||
            wholename(u, m->reading.name, m->reading.name, m) != NOFIT)
            how = ANYCASE;
    }
    if (how == NOFIT && !m->si) {
        how = foldname(u, name, len, arg, m);
        for (int k = 0; k < npowers && how == NOFIT; k++)
            how = foldname(u, powered[k], strlen(powered[k]), power[k], m);
    }
    char one[MAXSINGULARS][TYPEDLEN];
    char ones[MAXSINGULARS][TYPEDLEN];
    // Made only when a step is still to come that uses them.
    int nones = m->si || how != NOFIT ? 0 : singulars(name, arg, one, ones);
    for (int k = 0; k < nones && how == NOFIT; k++)
        if (wholename(u, one[k], ones[k], m) != NOFIT ||
            foldname(u, one[k], strlen(one[k]), ones[k], m) != NOFIT)
            how = PLURAL;
    if (how == NOFIT && !m->si && gridnumber(u, arg) >= 0) {
        m->add(gridnumber(u, arg));
        how = GRIDNUMBER;
    }
    if (how == NOFIT && !m->si) {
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
constexpr int NEARLEN = 3 * TYPEDLEN;        // the names a message offers for a word

// The edit distance of a and b (alen and blen bytes) in any case, or
// more than most when it is.
size_t distance(const char* a, size_t alen, const char* b, size_t blen, size_t most)
{
    if ((alen > blen ? alen - blen : blen - alen) > most || blen > ALIASLINELEN)
        return most + 1;  // no name or alias is longer than a line
    size_t rows[2][ALIASLINELEN + 1];
    size_t* row = rows[0];
    size_t* next = rows[1];
    for (size_t j = 0; j <= blen; j++)
        row[j] = j;
    for (size_t i = 1; i <= alen; i++) {
        next[0] = i;
        for (size_t j = 1; j <= blen; j++) {
            size_t d = row[j - 1] + (lower(a[i - 1]) != lower(b[j - 1]));
            d = row[j] + 1 < d ? row[j] + 1 : d;
            next[j] = next[j - 1] + 1 < d ? next[j - 1] + 1 : d;
        }
        std::swap(row, next);
    }
    return row[blen];
}

constexpr int MAXNEAR = 3;  // the names a message offers

// The names and aliases nearest to typed, as "'a' or 'b'", into out
// (NEARLEN): those that differ from it in case alone, else by one edit in
// a word of four to six bytes, two in a longer one; the first MAXNEAR by
// their bytes. Empty when none.
void nearest(units* u, const char* typed, char* out)
{
    size_t tlen = strlen(typed);
    size_t most = tlen < 4 ? 0 : tlen < 7 ? 1 : 2, best = most + 1;
    const char* names[MAXNEAR];  // the first of those at distance best, in order, each once
    int n = 0;
    auto consider = [&](const char* name) {
        size_t d = distance(typed, tlen, name, strlen(name), most);
        if (d > most || d > best)
            return;
        if (d < best)
            n = 0, best = d;
        int k = 0, c = 1;
        while (k < n && (c = strcmp(names[k], name)) < 0)
            k++;
        if (c == 0 || k == MAXNEAR)
            return;
        n = n < MAXNEAR ? n + 1 : MAXNEAR;
        for (int j = n - 1; j > k; j--)
            names[j] = names[j - 1];
        names[k] = name;
    };
    for (int i = 0; i < u->nunits; i++)
        consider(u->names[i]);
    const char* aliases[MAXAPPLYING];
    for (int k = 0, na = aliasnames(u, aliases); k < na; k++)
        consider(aliases[k]);
    size_t len = 0;
    out[0] = 0;
    for (int k = 0; k < n; k++)
        len += snprintf(out + len, NEARLEN - len, "%s'%s'", k ? " or " : "", safe(names[k]).s);
}

// Says why typed, whose match m found nothing, names no unit: an empty
// word, an SI symbol the table does not hold, or no such name, with the
// names nearest to it. Returns nounit, or misuse for the empty word.
asked nounit(const asker* a, units* u, const char* typed, const match* m)
{
    if (!*typed) {
        complain(a, "an empty word where a unit's name is wanted");
        return asked::misuse;
    }
    char near[NEARLEN];
    if (isnumberword(a, typed)) {
        complain(a, "'%s' is a number where a unit's name is wanted (a base unit's number in the grid is #N)",
                 safe(typed).s);
    } else if (m->si) {
        complain(a, "no unit '%s' in %s: %s is the %s, and a symbol's case is its meaning",
                 safe(typed).s, safe(a->file).s, safe(m->reading.symbol).s, m->reading.name);
    } else if (nearest(u, typed, near), near[0]) {
        complain(a, "no unit '%s' in %s; did you mean %s?", safe(typed).s, safe(a->file).s, near);
    } else {
        complain(a, "no unit '%s' in %s", safe(typed).s, safe(a->file).s);
    }
    return asked::nounit;
}

// Says that typed names each of the units units[0..n): a list to choose
// from. Returns ambiguous.
asked several(const asker* a, const units* u, const char* typed, const int* units, int n)
{
    // The candidates are table names, so the typed name is shown as they
    // are: as the match compared it.
    char shown[TYPEDLEN], list[CANDIDATESLEN] = "";
    escape(typed, strlen(typed), esc::name, shown, sizeof shown);
    size_t len = 0;
    for (int k = 0; k < n && len + UNITNAMELEN + 5 < sizeof list; k++)
        len += snprintf(list + len, sizeof list - len, "%s%s", k ? ", " : "", u->names[units[k]]);
    complain(a, "'%s' matches several units: %s", shown, list);
    return asked::ambiguous;
}

// The question's units from what FROM (typed ftext) and TO (ttext, to;
// none without TO) matched, into k: a name that several units answer to is
// the one of them with a route to the other side; where more than one has,
// they are listed. Anything but answered comes after a message.
asked pick(const asker* a, units* u, const char* ftext, const match* from, const char* ttext,
           const match* to, question* k)
{
    if (!from->nhits)
        return nounit(a, u, ftext, from);
    if (to && !to->nhits)
        return nounit(a, u, ttext, to);
    k->to = NOUNIT;
    if (!to) {
        k->from = from->hits[0];
        return from->nhits == 1 ? asked::answered : several(a, u, ftext, from->hits, from->nhits);
    }
    k->from = from->hits[0];
    k->to = to->hits[0];
    if (from->nhits == 1 && to->nhits == 1)
        return asked::answered;  // the answer says when there is no route
    match fs, ts;  // the units of each side that have a route to the other
    fs.nhits = ts.nhits = 0;
    for (int j = 0; j < to->nhits; j++) {
        const short* dist = distances(u, to->hits[j]);
        for (int i = 0; i < from->nhits; i++)
            if (dist[from->hits[i]] >= 0) {
                fs.add(from->hits[i]);
                ts.add(to->hits[j]);
            }
    }
    if (!fs.nhits)  // none has a route: the list says what each name may be
        return from->nhits > 1 ? several(a, u, ftext, from->hits, from->nhits)
                               : several(a, u, ttext, to->hits, to->nhits);
    if (fs.nhits > 1)
        return several(a, u, ftext, fs.hits, fs.nhits);
    if (ts.nhits > 1)
        return several(a, u, ttext, ts.hits, ts.nhits);
    k->from = fs.hits[0];
    k->to = ts.hits[0];
    return asked::answered;
}

constexpr int WORDSLEN = 256;  // bytes of FROM or TO joined from words, at most

// The words of FROM and TO, split at blanks.
struct wordlist {
    const char* w[MAXWORDS];
    int n = 0;

    // Words i to j - 1 joined (see joinwords), into out (WORDSLEN bytes).
    bool join(int i, int j, char* out) const { return joinwords(w, i, j, out, WORDSLEN); }
};

// One way to read the words: FROM is words[0..split), TO words[tostart..n)
// (tostart is split, or one more past a connecting "to").
struct reading {
    int split, tostart;
    // When there is no TO (tostart is every word), to names no unit and
    // fits EXACT, so that the reading fits as well as FROM.
    match from, to;
    fit how;  // the worse fit of the two; NOFIT when either names none
};

// Reads the words as FROM and TO at one split.
void readsplit(const units* u, const wordlist* ws, int split, int tostart, reading* r)
{
    char f[WORDSLEN], t[WORDSLEN];
    r->split = split;
    r->tostart = tostart;
    r->from.unit = NOUNIT;
    r->from.how = NOFIT;
    r->from.nhits = 0;
    r->to.unit = NOUNIT;
    r->to.how = EXACT;
    r->to.nhits = 0;
    r->how = NOFIT;
    if (ws->join(0, split, f))
        findunit(u, f, &r->from);
    if (tostart < ws->n && ws->join(tostart, ws->n, t))
        findunit(u, t, &r->to);
    if (r->from.nhits && (tostart == ws->n || r->to.nhits))
        r->how = r->from.how > r->to.how ? r->from.how : r->to.how;
}

// Says why no split names two units: the first word, from the left, that
// begins no name (each run of words taken as the longest name there), or
// that the words name more units than FROM and TO.
asked explain(const asker* a, units* u, const wordlist* ws)
{
    char text[WORDSLEN];
    match m;
    for (int p = 0, q; p < ws->n; p = q) {
        for (q = ws->n; q > p; q--)
            if (ws->join(p, q, text) && (findunit(u, text, &m), m.nhits))
                break;
        if (q == p) {
            ws->join(p, p + 1, text);
            findunit(u, text, &m);
            return nounit(a, u, text, &m);
        }
    }
    ws->join(0, ws->n, text);
    complain(a, "'%s' names more units than a FROM and a TO", safe(text).s);
    return asked::misuse;
}

}  // namespace

// Names hold blanks, so every split is tried, the whole as FROM too; the
// split whose worse name fits best wins, and two splits as good are an
// error. A word "to" with words on both sides is tried first as the
// connector it is in "3 ft to m".
asked readunits(const asker* a, units* u, char* rest, question* k)
{
    char* tab = strchr(rest, '\t');
    if (tab) {
        *tab = 0;
        char* t = tab + 1;
        while (*t == ' ')
            t++;
        match from, to;
        findunit(u, rest, &from);
        if (*t)
            findunit(u, t, &to);
        return pick(a, u, rest, &from, t, *t ? &to : nullptr, k);
    }
    // Split at blanks in place, as strtok would, without its calls.
    wordlist ws;
    for (char* p = rest;;) {
        while (*p == ' ')
            p++;
        if (!*p)
            break;
        if (ws.n == MAXWORDS) {
            complain(a, "too many words");
            return asked::misuse;
        }
        ws.w[ws.n++] = p;
        while (*p && *p != ' ')
            p++;
        if (*p)
            *p++ = 0;
    }
    if (ws.n == 0) {
        complain(a, "a quantity and a unit are wanted");
        return asked::misuse;
    }
    // The best reading so far and the one being tried, which takes the
    // other's place when it is better: a reading is too big to copy per split.
    reading readings[2];
    reading* best = &readings[0];
    reading* r = &readings[1];
    best->how = NOFIT;
    int ties = 0, connector = -1;
    auto consider = [&](int split, int tostart) {
        readsplit(u, &ws, split, tostart, r);
        if (r->how < best->how) {
            std::swap(best, r);
            ties = 0;
        } else if (r->how == best->how && r->how != NOFIT) {
            ties++;
        }
    };
    for (int i = 1; i + 1 < ws.n; i++)
        if (strcmp(ws.w[i], "to") == 0) {
            consider(i, i + 1);
            connector = connector < 0 ? i : connector;
        }
    if (best->how == NOFIT)
        for (int split = ws.n; split >= 1; split--)
            consider(split, split);
    if (best->how == NOFIT) {
        // Said of the words without the connector, which names no unit.
        if (connector >= 0) {
            for (int i = connector; i + 1 < ws.n; i++)
                ws.w[i] = ws.w[i + 1];
            ws.n--;
        }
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
    char f[WORDSLEN], t[WORDSLEN];
    ws.join(0, best->split, f);
    ws.join(best->tostart, ws.n, t);
    return pick(a, u, f, &best->from, t, best->tostart < ws.n ? &best->to : nullptr, k);
}
