// The units of a table as the conversions know them: every name of the
// table is a unit, each transform a step between its base unit and its
// target, and a name that stands in several groups joins them. Names are
// kept as a script sees them (--list's form), with what a typed name is
// matched against: a hash for the exact name, first bytes and word starts
// for the rest, and the aliases whose target is a unit of the table (or
// several, " | " between them).
#include <cmath>
#include <cstring>
#include <vector>

#include "cli/alias.h"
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

// The unit of a name field, made when it is new; NOUNIT for an empty name.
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
        u->length[i] = (unsigned char)strlen(u->names[i]);
        for (int k = 0; k < u->length[i]; k++)
            if (k == 0 || u->names[i][k - 1] == ' ')
                u->wordstarts[(unsigned char)lower(u->names[i][k])].emplace_back(i, k);
        unsigned h = hashname(u->names[i]);
        while (u->slot[h])
            h = (h + 1) % HASHSLOTS;
        u->slot[h] = i + 1;
    }
    for (const aliasline& a : aliases)
        // A table of one's own need not have an alias's units.
        for (int t : targetunits(u, a.target, false)) {
            u->alias.emplace(a.name, t);
            u->foldedaliases.emplace(folded(a.name), std::make_pair(t, a.name));
        }
}

int exactunit(const units* u, const char* name)
{
    for (unsigned h = hashname(name); u->slot[h]; h = (h + 1) % HASHSLOTS)
        if (strcmp(u->names[u->slot[h] - 1], name) == 0)
            return u->slot[h] - 1;
    return NOUNIT;
}

bool isunitname(const units* u, const std::string& text) { return !targetunits(u, text, true).empty(); }
