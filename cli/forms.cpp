// Where the questions that a factor table alone cannot answer enter:
// temperatures and fuel economy first, whose words are matched before the
// table's names, then sums of units and fractions typed apart. Each form is
// answered in its own room (scales.cpp, mixed.cpp).
#include <cstring>

#include "cli/cli.h"

bool askform(const asker* a, units* u, const char* qty, const char* rest, asked* got)
{
    return scaleform(a, u, qty, rest, got) || sumform(a, u, qty, rest, got);
}

bool formquantity(const char* qty)
{
    // The marks of feet and inches: ' and ", or the primes U+2032 and U+2033.
    for (const char* p = qty; (p = std::strpbrk(p, "'\"\xE2")); p++)
        if (*p != '\xE2' || (p[1] == '\x80' && (p[2] == '\xB2' || p[2] == '\xB3')))
            return true;
    return false;
}
