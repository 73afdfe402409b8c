// The SI's own prefixes and unit symbols, for the one question the name
// matching asks of them: can a word as typed be read as an SI symbol, or as
// one prefix and a symbol? Where it can, its case is its meaning (Mm is the
// megametre, mm the millimetre), so no other case of it may be taken.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

#include "cli/cli.h"

namespace {

struct siword {
    const char* symbol;
    const char* name;
};

// The 24 prefixes of the SI brochure, and the two stand-ins people type for
// them: u for the micro sign, K for kilo.
constexpr siword PREFIXES[] = {
    {"Q", "quetta"}, {"R", "ronna"}, {"Y", "yotta"}, {"Z", "zetta"}, {"E", "exa"},
    {"P", "peta"},   {"T", "tera"},  {"G", "giga"},  {"M", "mega"},  {"k", "kilo"},
    {"h", "hecto"},  {"da", "deca"}, {"d", "deci"},  {"c", "centi"}, {"m", "milli"},
    {"\xC2\xB5", "micro"}, {"\xCE\xBC", "micro"},  {"n", "nano"},   {"p", "pico"},
    {"f", "femto"},  {"a", "atto"},  {"z", "zepto"}, {"y", "yocto"}, {"r", "ronto"},
    {"q", "quecto"}, {"u", "micro"}, {"K", "kilo"},
};

// The base units (with the gram, which takes the prefixes in the kilogram's
// place), the named units, the units of data, and the litre and tonne that
// are written with prefixes as often.
constexpr siword SYMBOLS[] = {
    {"m", "metre"},     {"g", "gram"},      {"s", "second"},  {"A", "ampere"},
    {"K", "kelvin"},    {"mol", "mole"},    {"cd", "candela"}, {"rad", "radian"},
    {"sr", "steradian"}, {"Hz", "hertz"},   {"N", "newton"},  {"Pa", "pascal"},
    {"J", "joule"},     {"W", "watt"},      {"C", "coulomb"}, {"V", "volt"},
    {"F", "farad"},     {"\xCE\xA9", "ohm"}, {"\xE2\x84\xA6", "ohm"}, {"S", "siemens"},
    {"Wb", "weber"},    {"T", "tesla"},     {"H", "henry"},   {"lm", "lumen"},
    {"lx", "lux"},      {"Bq", "becquerel"}, {"Gy", "gray"},  {"Sv", "sievert"},
    {"kat", "katal"},   {"bit", "bit"},     {"b", "bit"},     {"byte", "byte"},
    {"B", "byte"},      {"L", "litre"},     {"l", "litre"},   {"t", "tonne"},
};

// The longest symbol of a table, in bytes.
template <size_t N>
constexpr size_t longest(const siword (&words)[N])
{
    size_t most = 0;
    for (const siword& w : words)
        most = std::max(most, std::char_traits<char>::length(w.symbol));
    return most;
}

// No word longer than this reads as a prefix and a symbol: most words
// asked about are whole names, and are let go at once.
constexpr size_t LONGESTSI = longest(PREFIXES) + longest(SYMBOLS);

const siword* findsymbol(const char* s)
{
    for (const siword& w : SYMBOLS)
        if (strcmp(w.symbol, s) == 0)
            return &w;
    return nullptr;
}

}  // namespace

bool sireads(const char* word, sireading* r)
{
    if (strnlen(word, LONGESTSI + 1) > LONGESTSI)
        return false;
    if (const siword* s = findsymbol(word)) {
        snprintf(r->symbol, sizeof r->symbol, "%s", s->symbol);
        snprintf(r->name, sizeof r->name, "%s", s->name);
        return true;
    }
    for (const siword& p : PREFIXES) {
        size_t n = strlen(p.symbol);
        const siword* s = strncmp(word, p.symbol, n) == 0 ? findsymbol(word + n) : nullptr;
        if (!s)
            continue;
        // The prefix as the SI writes it: the stand-ins give way to k and µ.
        const char* real = strcmp(p.symbol, "K") == 0 ? "k" : strcmp(p.symbol, "u") == 0 ? "\xC2\xB5" : p.symbol;
        snprintf(r->symbol, sizeof r->symbol, "%s%s", real, s->symbol);
        snprintf(r->name, sizeof r->name, "%s%s", p.name, s->name);
        return true;
    }
    return false;
}
