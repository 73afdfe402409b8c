// The units of a table as the conversions know them: every name of the
// table is a unit, each transform a step between its base unit and its
// target, and a name that stands in several groups joins them. Names are
// kept as a script sees them (--list's form), with a hash for the exact
// name; the units an alias's target names (one unit name, or several with
// " | " between them) are found here, while the rest of what a typed name
// is matched against is names.cpp's.
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/cli.h"
#include "util/msg.h"

void unitname(const char* name, char* out)
{
    int end = NAMELEN;
    while (end > 0 && (name[end - 1] == 0 || name[end - 1] == ' '))
        end--;
    escape(name, end, esc::name, out, UNITNAMELEN);
}

std::string folded(std::string s)
{
    for (char& c : s)
        c = lower(c);
    return s;
}

namespace {

unsigned hashname(const char* s)
{
    unsigned h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h % HASHSLOTS;
}

// The slot of name (as a script sees it) in u's hash, or the free slot
// where it would go.
unsigned slotof(const units* u, const char* name)
{
    unsigned h = hashname(name);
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

// The unit that an alias's target names exactly, or NOUNIT.
int targetunit(const units* u, const std::string& target)
{
    if (target.size() > SHOWNNAME)
        return NOUNIT;
    char name[TYPEDLEN];
    escape(target.data(), target.size(), esc::name, name, sizeof name);
    return exactunit(u, name);
}

// The units an alias's target names: one unit name, or several with
// ALIASOR between them. With all set, empty unless each names a unit, as
// an alias beside its own table must; else those of them the table holds.
std::vector<int> targetunits(const units* u, const std::string& target, bool all)
{
    int one = targetunit(u, target);
    if (one >= 0)
        return {one};
    std::vector<int> found;
    size_t sep = strlen(ALIASOR);
    bool several = false;
    for (size_t from = 0;;) {
        size_t at = target.find(ALIASOR, from);
        int t = targetunit(u, target.substr(from, at == std::string::npos ? at : at - from));
        if (t >= 0)
            found.push_back(t);
        else if (all)
            return {};
        if (at == std::string::npos)
            return several ? found : std::vector<int>{};
        several = true;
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

bool isunitname(const units* u, const std::string& text) { return !targetunits(u, text, true).empty(); }

std::vector<int> aliastargets(const units* u, const std::string& target) { return targetunits(u, target, false); }
