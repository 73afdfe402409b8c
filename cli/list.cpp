// --list and --names: a table's units for scripts, one a line, names as a
// script sees and types them (unitname); --names also the scales'.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    if (loadtable(file, tbl, err) != outcome::done)
        return outcome::badinput;
    aliasfiles aliases;
    readaliasfiles(&aliases);
    units u;
    makeunits(tbl, &aliases, &u);
    std::vector<std::string> names(u.names, u.names + u.nunits);
    aliasnames(&u, &names);
    const char* scales[MAXSCALENAMES];  // the temperatures and fuel economy of scales.cpp
    names.insert(names.end(), scales, scales + scalenames(scales));
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    for (const std::string& n : names)
        fprintf(out, "%s\n", n.c_str());
    return outcome::done;
}
