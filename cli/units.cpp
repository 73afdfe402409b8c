// The units of a table as the conversions know them: every name of the
// table is a unit, each transform a step between its base unit and its
// target, and a name that stands in several groups joins them. Names are
// kept as a script sees them (--list's form), with a hash for the exact
// name; the units an alias's target names (one unit name, or several with
// " | " between them) are found here, while the rest of what a typed name
// is matched against is names.cpp's.
#include <cmath>
#include <cstring>

#include "cli/cli.h"
#include "util/msg.h"

void unitname(const char* name, char* out)
{
    int end = NAMELEN;
    while (end > 0 && (name[end - 1] == 0 || name[end - 1] == ' '))
        end--;
    escape(name, end, esc::name, out, UNITNAMELEN);
}

namespace {

// The slot of name (as a script sees it) in u's hash, or the free slot
// where it would go.
unsigned slotof(const units* u, const char* name)
{
    unsigned h = namehash(name, strlen(name), false) % HASHSLOTS;
    while (u->slot[h] && strcmp(u->names[u->slot[h] - 1], name) != 0)
        h = (h + 1) % HASHSLOTS;
    return h;
}

// The unit of a name field, made when it is new; NOUNIT for an empty name.
int unitof(units* u, const char* field)
{
    char name[UNITNAMELEN];
    unitname(field, name);
    if (!name[0])
        return NOUNIT;
    unsigned h = slotof(u, name);
    if (u->slot[h])
        return u->slot[h] - 1;
    strcpy(u->names[u->nunits], name);
    u->length[u->nunits] = (unsigned char)strlen(name);
    u->slot[h] = u->nunits + 1;
    return u->nunits++;
}

// The unit that the n bytes at target, a piece of an alias's target, name
// exactly, or NOUNIT.
int targetunit(const units* u, const char* target, size_t n)
{
    if (n > SHOWNNAME)
        return NOUNIT;
    char name[TYPEDLEN];
    escape(target, n, esc::name, name, sizeof name);
    return exactunit(u, name);
}

// The units an alias's target names, into out (MAXUNITS), each once: one
// unit name, or several with ALIASOR between them. With all set, none
// unless each names a unit, as an alias beside its own table must; else
// those of them the table holds. Returns how many.
int targetunits(const units* u, const char* target, bool all, int* out)
{
    size_t len = strlen(target);
    int one = targetunit(u, target, len);
    if (one >= 0) {
        out[0] = one;
        return 1;
    }
    size_t sep = strlen(ALIASOR);
    int n = 0;
    for (const char* from = target;;) {
        const char* at = strstr(from, ALIASOR);
        int t = targetunit(u, from, at ? (size_t)(at - from) : (size_t)(target + len - from));
        if (t < 0 && all)
            return 0;
        bool again = false;
        for (int k = 0; k < n && !again; k++)
            again = out[k] == t;
        if (t >= 0 && !again)
            out[n++] = t;
        if (!at)
            return from == target ? 0 : n;  // one name alone is no list
        from = at + sep;
    }
}

}  // namespace

void makeunits(const base* table, const aliasfiles* aliases, units* u)
{
    u->table = table;
    u->aliases = aliases;
    u->nunits = u->nedges = 0;
    memset(u->slot, 0, sizeof u->slot);
    memset(u->known, 0, sizeof u->known);
    for (int b = 0; b < MAXBASE; b++)
        u->ofbase[b] = unitof(u, table[b].name);
    int count[MAXUNITS] = {};  // the edges at each unit
    for (int b = 0; b < MAXBASE; b++)
        for (int k = 0; k < table[b].count; k++) {
            const xform* x = &table[b].xforms[k];
            int t = unitof(u, x->name);
            // A factor of 0 or infinity leads nowhere and has no way back.
            if (t >= 0 && u->ofbase[b] >= 0 && t != u->ofbase[b] && x->factor != 0 &&
                std::isfinite(x->factor)) {
                u->edges[u->nedges++] = {u->ofbase[b], t, b, x->factor};
                count[u->ofbase[b]]++;
                count[t]++;
            }
        }
    // Each unit's edges in the order of the table, which routes are walked in.
    int next[MAXUNITS];
    u->first[0] = 0;
    for (int i = 0; i < u->nunits; i++)
        next[i] = u->first[i + 1] = u->first[i] + count[i];
    for (int e = u->nedges - 1; e >= 0; e--) {
        u->at[--next[u->edges[e].base]] = e;
        u->at[--next[u->edges[e].target]] = e;
    }
}

int exactunit(const units* u, const char* name) { return u->slot[slotof(u, name)] - 1; }

bool isunitname(const units* u, const char* text)
{
    int found[MAXUNITS];
    return targetunits(u, text, true, found) > 0;
}

int aliastargets(const units* u, const char* target, int* out) { return targetunits(u, target, false, out); }

outcome loadunits(const char* path, base* table, aliasfiles* aliases, units* u, FILE* err)
{
    if (loadtable(path, table, err) != outcome::done)
        return outcome::badinput;
    readaliasfiles(aliases);
    makeunits(table, aliases, u);
    return outcome::done;
}
