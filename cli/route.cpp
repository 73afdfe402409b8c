// Routes from one unit of a table to another: the steps of the shortest
// routes by a search in breadth, every route as short walked to see
// whether they agree, and a route as a message shows it. A route's factor
// is the table's own factors, multiplied along a transform and divided on
// the way back.
#include <cmath>
#include <cstring>

#include "cli/cli.h"

namespace {

constexpr int MAXROUTES = 4096;  // shortest routes compared for one answer, at most

// A route's factor after one more step from unit `from` along edge e.
long double step(const units* u, int e, int from, long double v)
{
    const edge* x = &u->edges[e];
    return from == x->base ? v * x->factor : v / x->factor;
}

// The unit at the other end of edge e from unit from.
int other(const units* u, int e, int from)
{
    return u->edges[e].base == from ? u->edges[e].target : u->edges[e].base;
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

}  // namespace

bool disagree(long double got, long double want) { return fabsl(got - want) > 1e-9L * fabsl(want); }

void routetext(const units* u, int from, const route* r, char* out)
{
    size_t len = ROUTELEN;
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

// By a search in breadth from t.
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

void shortest(const units* u, paths* p, int from, int target)
{
    route r;
    walk(u, p, from, target, 1, &r);
}
