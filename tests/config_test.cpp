// The default table at the repository root, read by the real reader: its
// base units and transforms in order, and every factor against a value
// computed here on its own from the legal definitions of the units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "table/table.h"
#include "tests/testutil.h"

namespace {

// Unit sizes in the coherent SI unit of their kind, in long double: one or
// two roundings of 64-bit precision stay far below half a step of a double,
// so rounding the ratio to double gives the nearest double of the exact
// value (unless it lay within a hair of a midpoint, which none does).
constexpr long double PI = 3.14159265358979323846264338327950288L;
// Lengths are in metres and build on each other from the inch: a foot is 12 * 0.0254 = 0.3048 and
// a mile 5280 * 0.3048 = 1609.344. A change to one constant moves all those derived from it.
constexpr long double IN = 0.0254L, FT = 12 * IN, YD = 3 * FT, MI = 5280 * FT;
// Volumes are in cubic metres. The US gallon of 231 cubic inches comes to 0.003785411784, while
// the imperial gallon has its own definition and no tie to the inch.
constexpr long double GAL = 231 * IN * IN * IN, IMPGAL = 0.00454609L;
// Masses are in kilograms. The grain is a 7000th of the pound, so the troy ounce of 480 grains
// below is 0.0311034768.
constexpr long double LB = 0.45359237L, GN = LB / 7000, GRAV = 9.80665L;
// A pound-force is the pound times standard gravity, about 4.448 newtons; divided by a square inch
// it gives the psi entry, about 6894.76 pascals.
constexpr long double LBF = LB * GRAV, BTU = 1055.05585262L, ATM = 101325;

// The size has meaning only beside another of the same kind, and nothing here records the kind.
// Since only ratios are used, any common reference will do: data counts in bytes and angles in
// degrees.
struct unit {
    const char* name;
    long double size;
};

// Quotients of whole numbers need an operand with the L suffix and a decimal point: 1200 / 3937 in
// integers would be 0, not 0.3048006. Each name must be spelled as in GROUPS, because the lookup
// compares whole strings.
const unit UNITS[] = {
    {"metre", 1}, {"kilometre", 1000}, {"centimetre", 0.01L},
    {"millimetre", 0.001L}, {"micrometre", 1e-6L}, {"inch", IN}, {"foot", FT},
    {"yard", YD}, {"mile", MI}, {"nautical mile", 1852}, {"fathom", 6 * FT},
    {"chain", 66 * FT}, {"furlong", 660 * FT}, {"rod", 16.5L * FT},
    {"league", 3 * MI}, {"US survey foot", 1200.0L / 3937}, {"thou", IN / 1000},
    {"point", IN / 72}, {"pica", IN / 6}, {"hand", 4 * IN},

    {"square metre", 1}, {"square kilometre", 1e6L}, {"hectare", 1e4L},
    {"are", 100}, {"square centimetre", 1e-4L}, {"square inch", IN * IN},
    {"square foot", FT * FT}, {"square yard", YD * YD},
    {"acre", 4840 * YD * YD}, {"square mile", MI * MI},

    {"litre", 0.001L}, {"millilitre", 1e-6L}, {"cubic metre", 1},
    {"US gallon", GAL}, {"US quart", GAL / 4}, {"US pint", GAL / 8},
    {"US cup", GAL / 16}, {"US fluid ounce", GAL / 128},
    {"US tablespoon", GAL / 256}, {"US teaspoon", GAL / 768},
    {"imperial gallon", IMPGAL}, {"imperial pint", IMPGAL / 8},
    {"cubic inch", IN * IN * IN}, {"cubic foot", FT * FT * FT},
    {"cubic yard", YD * YD * YD}, {"US barrel (oil)", 42 * GAL},

    {"kilogram", 1}, {"gram", 0.001L}, {"tonne", 1000}, {"pound", LB},
    {"ounce", LB / 16}, {"stone", 14 * LB}, {"short ton", 2000 * LB},
    {"long ton", 2240 * LB}, {"troy ounce", 480 * GN}, {"carat", 0.0002L},
    {"grain", GN},

    {"second", 1}, {"millisecond", 0.001L}, {"minute", 60}, {"hour", 3600},
    {"day", 86400}, {"week", 7 * 86400}, {"Julian year", 365.25L * 86400},

    {"kilometre/hour", 1000.0L / 3600}, {"metre/second", 1},
    {"mile/hour", MI / 3600}, {"knot", 1852.0L / 3600}, {"foot/second", FT},

    {"joule", 1}, {"kilojoule", 1000}, {"calorie", 4.184L},
    {"kilocalorie", 4184}, {"watt hour", 3600}, {"kilowatt hour", 3.6e6L},
    {"BTU", BTU}, {"foot pound-force", FT * LBF}, {"erg", 1e-7L},

    {"watt", 1}, {"kilowatt", 1000}, {"horsepower", 550 * FT * LBF},
    {"metric horsepower", 75 * GRAV}, {"BTU/hour", BTU / 3600},
    {"kilocalorie/hour", 4184.0L / 3600}, {"ft lbf/second", FT * LBF},

    {"bar", 1e5L}, {"pascal", 1}, {"kilopascal", 1000}, {"megapascal", 1e6L},
    {"millibar", 100}, {"atmosphere", ATM}, {"psi", LBF / (IN * IN)},
    {"torr", ATM / 760}, {"mmHg", 133.322387415L},
    {"inch of mercury", 13595.1L * 0.0254L * GRAV},  // 13.5951 g/cm3 of mercury, 25.4 mm high

    {"megabyte", 1e6L}, {"bit", 0.125L}, {"byte", 1}, {"kilobyte", 1000},
    {"kibibyte", 1024}, {"mebibyte", 1024.0L * 1024},
    {"gigabyte", 1e9L}, {"gibibyte", 1024.0L * 1024 * 1024},
    {"terabyte", 1e12L},

    {"degree", 1}, {"radian", 180 / PI}, {"gradian", 0.9L},
    {"arcminute", 1.0L / 60}, {"arcsecond", 1.0L / 3600}, {"turn", 360},
    {"milliradian", 180 / PI / 1000},
};

// Looks the name up from the start of UNITS and returns the first match. An unknown name records a
// failure and gives NAN, which equals nothing, so the factor comparison that uses it fails too
// instead of passing by chance.
long double sizeof_unit(const std::string& name)
{
    for (const unit& u : UNITS)
        if (name == u.name)
            return u.size;
    ADD_FAILURE() << "no definition for " << name;
    return NAN;
}

// One expected base with its transforms. The order in both the list and GROUPS counts, since the
// order test compares by index; the factor test looks entries up by name.
struct group {
    const char* name;
    std::vector<const char*> xforms;
};

// The table a newcomer is promised, in grid order.
const group GROUPS[MAXBASE] = {
    {"metre", {"kilometre", "centimetre", "millimetre", "micrometre", "inch",
               "foot", "yard", "mile", "nautical mile", "fathom", "chain",
               "furlong", "rod", "US survey foot"}},
    {"kilometre", {"metre", "mile", "nautical mile", "yard", "foot", "furlong",
                   "league"}},
    {"inch", {"millimetre", "centimetre", "metre", "foot", "yard", "thou",
              "point", "pica", "hand"}},
    {"foot", {"metre", "centimetre", "inch", "yard", "mile", "fathom", "chain",
              "US survey foot"}},
    {"mile", {"kilometre", "metre", "yard", "foot", "nautical mile", "furlong",
              "chain", "league"}},
    {"square metre", {"square kilometre", "hectare", "are", "square centimetre",
                      "square inch", "square foot", "square yard", "acre",
                      "square mile"}},
    {"acre", {"square metre", "hectare", "square kilometre", "square foot",
              "square yard", "square mile"}},
    {"litre", {"millilitre", "cubic metre", "US gallon", "US quart", "US pint",
               "US cup", "US fluid ounce", "US tablespoon", "US teaspoon",
               "imperial gallon", "imperial pint", "cubic inch", "cubic foot"}},
    {"US gallon", {"litre", "millilitre", "cubic metre", "US quart", "US pint",
                   "US cup", "US fluid ounce", "imperial gallon", "cubic inch",
                   "cubic foot"}},
    {"cubic metre", {"litre", "cubic foot", "cubic yard", "US gallon",
                     "imperial gallon", "US barrel (oil)", "cubic inch"}},
    {"kilogram", {"gram", "tonne", "pound", "ounce", "stone", "short ton",
                  "long ton", "troy ounce", "carat", "grain"}},
    {"pound", {"kilogram", "gram", "ounce", "stone", "grain", "short ton",
               "troy ounce"}},
    {"second", {"millisecond", "minute", "hour", "day", "week", "Julian year"}},
    {"kilometre/hour", {"metre/second", "mile/hour", "knot", "foot/second"}},
    {"mile/hour", {"kilometre/hour", "metre/second", "knot", "foot/second"}},
    {"joule", {"kilojoule", "calorie", "kilocalorie", "watt hour",
               "kilowatt hour", "BTU", "foot pound-force", "erg"}},
    {"watt", {"kilowatt", "horsepower", "metric horsepower", "BTU/hour",
              "kilocalorie/hour", "ft lbf/second"}},
    {"bar", {"pascal", "kilopascal", "megapascal", "millibar", "atmosphere",
             "psi", "torr", "mmHg", "inch of mercury"}},
    {"megabyte", {"bit", "byte", "kilobyte", "kibibyte", "mebibyte", "gigabyte",
                  "gibibyte", "terabyte"}},
    {"degree", {"radian", "gradian", "arcminute", "arcsecond", "turn",
                "milliradian"}},
};

// Reads the table anew for each test, as googletest builds a fresh fixture every time, so no test
// sees another's changes.
struct DefaultTable : ::testing::Test {
    base table[MAXBASE];

    void SetUp() override
    {
        // KESTRUM_SOURCE_DIR has to be a string literal, because it is joined to the file name at
        // compile time. Binary mode hands the reader the bytes as they are in the file.
        FILE* f = fopen(KESTRUM_SOURCE_DIR "/convert.cfg", "rb");
        // A fatal failure in SetUp makes googletest skip the test body, so no test goes on to look
        // at a table that was never filled.
        ASSERT_NE(f, nullptr) << "convert.cfg missing at the repository root";
        readtable(f, table);
        fclose(f);
    }

    // Compares whole 17-byte fields, padded alike on both sides, so "foot" does not match "foot
    // pound-force". A name such as "square centimetre" fills all 17 bytes and has no terminator,
    // which rules out plain string comparison. The pointer leads into the fixture's table and
    // lasts only as long as it does.
    const xform* find(const char* basename, const char* target)
    {
        for (const base& b : table)
            if (name17(b.name) == padname(basename))
                for (int i = 0; i < b.count; i++)
                    if (name17(b.xforms[i].name) == padname(target))
                        return &b.xforms[i];
        // Reached when either the base or the target is missing. Callers must test for the null,
        // since this failure does not stop them.
        ADD_FAILURE() << basename << " has no transform " << target;
        return nullptr;
    }
};

}  // namespace

TEST_F(DefaultTable, HoldsTheTwentyBasesAndTheirTransformsInOrder)
{
    for (int i = 0; i < MAXBASE; i++) {
        const base& b = table[i];
        const group& g = GROUPS[i];
        EXPECT_EQ(name17(b.name), padname(g.name)) << "base " << i;
        // This must be fatal: the loop below runs to b.count and would index past g.xforms if the
        // table held more transforms than expected.
        ASSERT_EQ(b.count, (int)g.xforms.size()) << g.name;
        for (int k = 0; k < b.count; k++)
            EXPECT_EQ(name17(b.xforms[k].name), padname(g.xforms[k])) << g.name << " " << k;
    }
}

TEST_F(DefaultTable, EveryFactorIsTheDoubleNearestItsExactValue)
{
    for (const group& g : GROUPS)
        for (const char* target : g.xforms) {
            // The lookup has already recorded the failure, so a missing transform is passed over
            // and the rest are still checked.
            const xform* x = find(g.name, target);
            if (!x)
                continue;
            // The factor is what a quantity in the base is multiplied by, hence base size over
            // target size: inch to millimetre is 0.0254 / 0.001 = 25.4. The ratio is formed in
            // long double and rounded to double only at the end, which is why the next line can
            // ask for equality without a tolerance.
            double want = (double)(sizeof_unit(g.name) / sizeof_unit(target));
            EXPECT_EQ(x->factor, want) << g.name << " to " << target;
        }
}

// Where the exact value is a short decimal (for pi/180: its first 51
// digits), the correctly rounded reading of that decimal is the nearest
// double: a check that owes nothing to the arithmetic above.
TEST_F(DefaultTable, FactorsWithExactDecimalValues)
{
    // The values are text so that no compiler arithmetic touches them. For example, foot to US
    // survey foot is 0.3048 * 3937 / 1200, which is exactly 0.999998, and megabyte to kibibyte is
    // 1000000 / 1024 = 976.5625.
    struct {
        const char* base;
        const char* target;
        const char* exact;
    } cases[] = {
        {"inch", "millimetre", "25.4"},
        {"foot", "metre", "0.3048"},
        {"mile", "kilometre", "1.609344"},
        {"acre", "square metre", "4046.8564224"},
        {"US gallon", "litre", "3.785411784"},
        {"acre", "hectare", "0.40468564224"},
        {"pound", "kilogram", "0.45359237"},
        {"kilogram", "carat", "5000"},
        {"mile/hour", "metre/second", "0.44704"},
        {"foot", "US survey foot", "0.999998"},
        {"megabyte", "mebibyte", "0.95367431640625"},
        {"megabyte", "kibibyte", "976.5625"},
        {"bar", "megapascal", "0.1"},
        {"joule", "erg", "10000000"},
        {"degree", "radian", "0.0174532925199432957692369076848861271344287188854"},
        {"pound", "gram", "453.59237"},
    };
    for (const auto& c : cases) {
        const xform* x = find(c.base, c.target);
        if (x) {
            // The comparison is exact here as well: a factor that is off by a single step of a
            // double fails.
            EXPECT_EQ(x->factor, strtod(c.exact, nullptr)) << c.base << " to " << c.target;
        }
    }
}
