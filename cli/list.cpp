// --list and --names: a table's units for scripts, one a line, names as a
// script sees and types them (unitname); --names also the scales'.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/alias.h"
#include "cli/cli.h"
#include "util/cnum.h"
#include "util/msg.h"

outcome toollist(const char* file, FILE* out, FILE* err)
{
    base table[MAXBASE];
    if (loadtable(file, table, err) != outcome::done)
        return outcome::badinput;
    for (const base& b : table) {
        char bname[UNITNAMELEN], name[UNITNAMELEN], factor[VALUELEN];
        unitname(b.name, bname);
        if (bname[0])
            fprintf(out, "%s\t%s\t1\n", bname, bname);
        for (int k = 0; k < b.count; k++) {
            unitname(b.xforms[k].name, name);
            cnumtext(b.xforms[k].factor, 'g', -1, factor, sizeof factor);
            fprintf(out, "%s\t%s\t%s\n", bname, name, factor);
        }
    }
    return outcome::done;
}

outcome toolnames(const char* file, FILE* out, FILE* err)
{
    base tbl[MAXBASE];
    aliasfiles aliases;
    units u;
    if (loadunits(file, tbl, &aliases, &u, err) != outcome::done)
        return outcome::badinput;
    const char* names[MAXUNITS + MAXAPPLYING + MAXSCALENAMES];
    int n = 0;
    for (int i = 0; i < u.nunits; i++)
        names[n++] = u.names[i];
    n += aliasnames(&u, names + n);
    n += scalenames(names + n);  // the temperatures and fuel economy of scales.cpp
    auto before = [](const char* a, const char* b) { return strcmp(a, b) < 0; };
    std::sort(names, names + n, before);
    for (int i = 0; i < n; i++)
        if (i == 0 || strcmp(names[i], names[i - 1]) != 0)
            fprintf(out, "%s\n", names[i]);
    return outcome::done;
}
