// Temperatures and fuel economy on the command line: every way people
// type them, each answer against the scales' exact definitions (K = °C +
// 273.15, °F = °C × 9/5 + 32, °R = °F + 459.67; the mile 1609.344 m, the US
// gallon 3.785411784 L, the imperial gallon 4.54609 L), the table form, and
// the questions they cannot answer.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/testutil.h"
#include "util/cnum.h"

namespace {

const std::string DEFAULTCFG = KESTRUM_SOURCE_DIR "/convert.cfg";

constexpr long double MILE = 1.609344L, USGAL = 3.785411784L, IMPGAL = 4.54609L;  // km, L

// The exact values, from Celsius and from km/L.
long double ctof(long double c) { return c * 9 / 5 + 32; }
long double ftoc(long double f) { return (f - 32) * 5 / 9; }
long double usmpg(long double kmpl) { return kmpl * USGAL / MILE; }
long double impmpg(long double kmpl) { return kmpl * IMPGAL / MILE; }

// The value in "QTY FROM = VALUE TO", and TO.
void answerof(const std::string& out, double* v, std::string* to)
{
    size_t eq = out.find(" = ");
    ASSERT_NE(eq, std::string::npos) << out;
    char* end;
    *v = cstrtod(out.c_str() + eq + 3, &end);
    *to = std::string((const char*)end + 1, out.c_str() + out.size() - 1);
}

// Within 1e-12 of want, relative; exactly 0 where want is.
void expectnear(double got, long double want, const std::string& what)
{
    if (want == 0)
        EXPECT_EQ(got, 0) << what;
    else
        EXPECT_LE(fabsl((got - want) / want), 1e-12L) << what << ": " << got << " for " << (double)want;
}

}  // namespace

TEST(Scales, AnswersAsPeopleTypeThem)
{
    struct {
        std::vector<std::string> words;
        long double want;
        const char* to;
    } cases[] = {
        {{"100", "C", "F"}, 212, "degree Fahrenheit"},
        {{"-40", "F", "C"}, -40, "degree Celsius"},
        {{"98.6", "F", "C"}, ftoc(98.6L), "degree Celsius"},
        {{"0", "K", "C"}, -273.15L, "degree Celsius"},
        {{"100", "f", "c"}, ftoc(100), "degree Celsius"},
        {{"100", "C", "to", "F"}, 212, "degree Fahrenheit"},
        {{"373.15", "kelvin", "celsius"}, 100, "degree Celsius"},
        {{"100", "centigrade", "Kelvin"}, 373.15L, "kelvin"},
        {{"212", "Fahrenheit", "K"}, 373.15L, "kelvin"},
        {{"300", "K", "F"}, ctof(300 - 273.15L), "degree Fahrenheit"},
        {{"1", "degF", "degR"}, 460.67L, "degree Rankine"},
        {{"671.67", "rankine", "degC"}, 100, "degree Celsius"},
        {{"20", "\u00b0C", "\u00b0F"}, 68, "degree Fahrenheit"},
        {{"20", "\u2103", "\u2109"}, 68, "degree Fahrenheit"},
        {{"37", "degrees Celsius", "degrees Fahrenheit"}, ctof(37), "degree Fahrenheit"},
        {{"37", "degree", "Celsius", "degree", "Fahrenheit"}, ctof(37), "degree Fahrenheit"},
        {{"1.5e2", "deg C", "R"}, ctof(150) + 459.67L, "degree Rankine"},
        // At a scale's zero the answer is 0 exactly, not a rounding away.
        {{"32", "F", "C"}, 0, "degree Celsius"},
        {{"273.15", "K", "C"}, 0, "degree Celsius"},
        {{"491.67", "R", "C"}, 0, "degree Celsius"},
        {{"-273.15", "C", "K"}, 0, "kelvin"},
        {{"-459.67", "F", "R"}, 0, "degree Rankine"},
        {{"459.67", "R", "F"}, 0, "degree Fahrenheit"},
        {{"0", "R", "K"}, 0, "kelvin"},
        {{"7.5", "L/100km", "US mpg"}, usmpg(100 / 7.5L), "US mpg"},
        {{"7.5", "L/100km", "US", "mpg"}, usmpg(100 / 7.5L), "US mpg"},
        {{"30", "US mpg", "L/100km"}, 100 / (30 * MILE / USGAL), "litre/100 km"},
        {{"30", "mpg US", "l/100 km"}, 100 / (30 * MILE / USGAL), "litre/100 km"},
        {{"10", "km/L", "imperial mpg"}, impmpg(10), "imperial mpg"},
        {{"40", "imperial mpg", "US mpg"}, usmpg(40 * MILE / IMPGAL), "US mpg"},
        {{"40", "UK mpg", "kmpl"}, 40 * MILE / IMPGAL, "kilometre/litre"},
        {{"5", "litre/100 km", "km/l"}, 20, "kilometre/litre"},
        {{"1", "Kilometre/Litre", "L/100km"}, 100, "litre/100 km"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--convert"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.insert(args.end(), {"-f", DEFAULTCFG});
        cliresult r = runcli(args);
        std::string what = c.words[0] + " " + c.words[1];
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        double v = NAN;
        std::string to;
        answerof(r.out, &v, &to);
        expectnear(v, c.want, what);
        EXPECT_EQ(to, c.to) << what;
        // A batch line asks the same.
        std::string line;
        for (const std::string& w : c.words)
            line += (line.empty() ? "" : " ") + w;
        cliresult b = runcli({"--convert", "-", "-f", DEFAULTCFG}, line + "\n");
        EXPECT_EQ(b.out, r.out) << line;
    }
    EXPECT_EQ(runcli({"--convert", "100", "C", "F", "-f", DEFAULTCFG}).out,
              "100 degree Celsius = 212 degree Fahrenheit\n");
}

TEST(Scales, WhatTheyCannotAnswer)
{
    struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"-300", "C", "F"}, "-300 degree Celsius is below absolute zero"},
        {{"-1", "K", "C"}, "-1 kelvin is below absolute zero"},
        {{"-0.01", "R"}, "-0.01 degree Rankine is below absolute zero"},
        {{"-459.68", "F", "C"}, "-459.68 degree Fahrenheit is below absolute zero"},
        {{"0", "km/L", "L/100km"}, "0 kilometre/litre is no fuel economy (it must be more than 0)"},
        {{"0", "L/100km", "US mpg"}, "0 litre/100 km is no fuel economy (it must be more than 0)"},
        {{"-3", "US mpg"}, "-3 US mpg is no fuel economy (it must be more than 0)"},
        {{"30", "mpg", "L/100km"}, "'mpg' matches several units: US mpg, imperial mpg"},
        {{"7", "L/100km", "mpg"}, "'mpg' matches several units: US mpg, imperial mpg"},
        {{"30", "mpg"}, "'mpg' matches several units: US mpg, imperial mpg"},
        {{"100", "K", "m"}, "no route from kelvin to 'm': a temperature converts only to another"},
        {{"1", "m", "kelvin"}, "no route from 'm' to kelvin: a temperature converts only to another"},
        {{"100", "celsius", "US mpg"},
         "no route from degree Celsius to US mpg: a temperature converts only to another"},
        {{"5", "km/L", "km"}, "no route from kilometre/litre to 'km': a fuel economy converts only to another"},
        {{"1e308", "C", "F"}, "1e308 degree Celsius in degree Fahrenheit is out of range for a number"},
        {{"abc", "C", "F"}, "'abc' is not a number (write it like 12.5 or 1.5e-3)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--convert"};
        args.insert(args.end(), c.words.begin(), c.words.end());
        args.insert(args.end(), {"-f", DEFAULTCFG});
        cliresult r = runcli(args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, "kestrum: " + c.err + "\n");
    }
}

// A single letter is a temperature only beside another, or alone; beside a
// unit of the table it is matched as the table's names are (K aside, the
// kelvin always).
TEST(Scales, SingleLettersOnlyBesideEachOther)
{
    cliresult r = runcli({"--convert", "1", "C", "m", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 2);
    // The table's names keep a symbol's case: C is the coulomb, which the
    // table does not hold.
    EXPECT_EQ(r.err, "kestrum: no unit 'C' in " + DEFAULTCFG +
                         ": C is the coulomb, and a symbol's case is its meaning\n");
    r = runcli({"--convert", "1", "m", "F", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.find("Fahrenheit"), std::string::npos) << r.err;
    r = runcli({"--convert", "2", "K", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "2 kelvin:");
}

// The table form gives the quantity on every other scale of its kind, in
// the table form's one shape, the factor's cell blank: a scale has none.
TEST(Scales, TableFormOnEveryScale)
{
    cliresult r = runcli({"--convert", "100", "C", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "100 degree Celsius:\n"
              "degree Fahrenheit                    = 212\n"
              "kelvin                               = 373.15\n"
              "degree Rankine                       = 671.67\n");
    r = runcli({"--convert", "7.5", "L/100km", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, long double>> rows = {
        {"kilometre/litre", 100 / 7.5L}, {"US mpg", usmpg(100 / 7.5L)}, {"imperial mpg", impmpg(100 / 7.5L)}};
    std::string out = r.out;
    EXPECT_EQ(out.substr(0, out.find('\n') + 1), "7.5 litre/100 km:\n");
    out.erase(0, out.find('\n') + 1);
    for (const auto& [name, want] : rows) {
        std::string row = out.substr(0, out.find('\n'));
        out.erase(0, row.size() + 1);
        EXPECT_EQ(row.substr(0, name.size()), name);
        EXPECT_EQ(row.find(" = "), 36u) << row;
        expectnear(cstrtod(row.c_str() + 39, nullptr), want, name);
    }
    EXPECT_EQ(out, "");
}

// --names offers the scales' names for completion, a single letter aside.
TEST(Scales, NamesForCompletion)
{
    cliresult r = runcli({"--names", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 0);
    for (const char* name : {"\ndegree Celsius\n", "\nfahrenheit\n", "\nkelvin\n", "\nK\n",
                             "\nL/100km\n", "\nUS mpg\n", "\nimperial mpg\n", "\n\u00b0F\n"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name;
    for (const char* letter : {"\nC\n", "\nF\n", "\nR\n", "\nc\n"})
        EXPECT_EQ(r.out.find(letter), std::string::npos) << letter;
}

// A scale's answer has the digits asked for, but never more than the
// shortest form that reads back as the same number, as every answer.
TEST(Scales, NoMoreDigitsThanTheNumberHolds)
{
    struct {
        const char* digits;
        const char* qty;
        const char* from;
        const char* to;
        const char* out;
    } cases[] = {
        {"17", "98.6", "F", "K", "98.6 degree Fahrenheit = 310.15 kelvin\n"},
        {"17", "100", "F", "C", "100 degree Fahrenheit = 37.77777777777778 degree Celsius\n"},
        {"4", "100", "F", "C", "100 degree Fahrenheit = 37.78 degree Celsius\n"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", "-d", c.digits, c.qty, c.from, c.to, "-f", DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << c.out << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}
