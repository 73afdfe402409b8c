// The SI's own prefixes and unit symbols, for the one question the name
// matching asks of them: can a word as typed be read as an SI symbol, or as
// one prefix and a symbol? Where it can, its case is its meaning (Mm is the
// megametre, mm the millimetre), so no other case of it may be taken.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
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

// The longest text of a table's column, in bytes.
template <size_t N>
constexpr size_t longest(const siword (&words)[N], const char* siword::*column)
{
    size_t most = 0;
    for (const siword& w : words)
        most = std::max(most, std::char_traits<char>::length(w.*column));
    return most;
}

// No word longer than this reads as a prefix and a symbol: most words
// asked about are whole names, and are let go at once.
constexpr size_t LONGESTSI = longest(PREFIXES, &siword::symbol) + longest(SYMBOLS, &siword::symbol);
static_assert(LONGESTSI < sizeof(sireading::symbol) &&
                  longest(PREFIXES, &siword::name) + longest(SYMBOLS, &siword::name) < sizeof(sireading::name),
              "every reading fits its fields whole");

// The entries of a table by the first byte of their symbols, one bit each
// in the table's order: a word is compared only with the few that begin as
// it does, and in the order that decides between them.
template <size_t N>
constexpr std::array<uint64_t, 256> byfirst(const siword (&words)[N])
{
    static_assert(N <= 64, "one bit an entry");
    std::array<uint64_t, 256> at{};
    for (size_t i = 0; i < N; i++)
        at[(unsigned char)words[i].symbol[0]] |= uint64_t(1) << i;
    return at;
}

constexpr std::array<uint64_t, 256> PREFIXAT = byfirst(PREFIXES), SYMBOLAT = byfirst(SYMBOLS);

// The symbol that all of s (len bytes) is, or nullptr.
const siword* findsymbol(const char* s, size_t len)
{
    for (uint64_t m = SYMBOLAT[(unsigned char)s[0]]; m; m &= m - 1) {
        const siword& w = SYMBOLS[std::countr_zero(m)];
        if (strlen(w.symbol) == len && memcmp(w.symbol, s, len) == 0)
            return &w;
    }
    return nullptr;
}

// a then b into out, whose room the tables' lengths guarantee.
void put(char* out, const char* a, const char* b)
{
    size_t n = strlen(a), k = strlen(b);
    memcpy(out, a, n);
    memcpy(out + n, b, k + 1);
}

}  // namespace

bool sireads(const char* word, sireading* r)
{
    size_t len = strnlen(word, LONGESTSI + 1);
    if (len > LONGESTSI)
        return false;
    if (const siword* s = findsymbol(word, len)) {
        put(r->symbol, "", s->symbol);
        put(r->name, "", s->name);
        return true;
    }
    for (uint64_t m = PREFIXAT[(unsigned char)word[0]]; m; m &= m - 1) {
        const siword& p = PREFIXES[std::countr_zero(m)];
        size_t n = strlen(p.symbol);
        const siword* s = strncmp(word, p.symbol, n) == 0 ? findsymbol(word + n, len - n) : nullptr;
        if (!s)
            continue;
        // The prefix as the SI writes it: the stand-ins give way to k and µ.
        const char* real = strcmp(p.symbol, "K") == 0 ? "k" : strcmp(p.symbol, "u") == 0 ? "\xC2\xB5" : p.symbol;
        put(r->symbol, real, s->symbol);
        put(r->name, p.name, s->name);
        return true;
    }
    return false;
}
