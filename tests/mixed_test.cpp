// Sums of units and fractions on the command line: 5 ft 11 in, 5'11",
// 1 1/2 cups, ½ in, and TO as a sum (ft+in, 'ft;in'), each against the
// units' exact definitions (inch 0.0254 m, foot 12 in, pound 0.45359237 kg,
// stone 14 lb, US cup 1/16 of 231 cubic inches); and a decimal comma only
// where the person's locale writes one.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/tablefile.h"
#include "tests/testutil.h"
#include "util/cnum.h"

namespace {

const std::string DEFAULTCFG = KESTRUM_SOURCE_DIR "/convert.cfg";

constexpr long double INCH = 0.0254L, FOOT = 12 * INCH, POUND = 0.45359237L;  // m, kg
constexpr long double USCUP = 231 * INCH * INCH * INCH * 1000 / 16;               // L

cliresult ask(std::vector<std::string> words)
{
    words.insert(words.begin(), "--convert");
    words.insert(words.end(), {"-f", DEFAULTCFG});
    return runcli(words);
}

// Within 1e-12 of want, relative.
void expectnear(double got, long double want, const std::string& what)
{
    EXPECT_LE(fabsl((got - want) / want), 1e-12L) << what << ": " << got << " for " << (double)want;
}

}  // namespace

TEST(Mixed, SumsAndFractionsInFrom)
{
    struct {
        std::vector<std::string> words;
        const char* left;  // the quantity as the answer gives it
        long double want;
        const char* to;
    } cases[] = {
        {{"5", "ft", "11", "in", "cm"}, "5 foot 11 inch", 71 * INCH * 100, "centimetre"},
        {{"5", "ft", ".5", "in", "cm"}, "5 foot .5 inch", 60.5L * INCH * 100, "centimetre"},
        {{"5'11\"", "cm"}, "5 foot 11 inch", 71 * INCH * 100, "centimetre"},
        {{"5'", "11\"", "cm"}, "5 foot 11 inch", 71 * INCH * 100, "centimetre"},
        {{"5\u203211\u2033", "m"}, "5 foot 11 inch", 71 * INCH, "metre"},
        {{"6'", "in"}, "6 foot", 72, "inch"},
        {{"5", "feet", "11", "inches", "to", "cm"}, "5 foot 11 inch", 71 * INCH * 100, "centimetre"},
        {{"11", "st", "4", "lb", "kg"}, "11 stone 4 pound", 158 * POUND, "kilogram"},
        {{"1", "h", "30", "min", "s"}, "1 hour 30 minute", 5400, "second"},
        {{"1", "mile", "100", "yd", "m"}, "1 mile 100 yard", 1609.344L + 300 * FOOT, "metre"},
        {{"2", "ft", "3", "in", "1", "ft", "in"}, "2 foot 3 inch 1 foot", 39, "inch"},
        {{"-5", "ft", "11", "in", "in"}, "-5 foot 11 inch", -71, "inch"},
        {{"5", "ft", "1/2", "in", "mm"}, "5 foot 1/2 inch", 60.5L * INCH * 1000, "millimetre"},
        {{"1/2", "in", "mm"}, "1/2 inch", 12.7L, "millimetre"},
        {{"-1/2", "in", "mm"}, "-1/2 inch", -12.7L, "millimetre"},
        {{"3/4", "lb", "g"}, "3/4 pound", 0.75L * POUND * 1000, "gram"},
        {{"1", "1/2", "US cup", "mL"}, "1 1/2 US cup", 1.5L * USCUP * 1000, "millilitre"},
        {{"1 1/2", "US", "cups", "mL"}, "1 1/2 US cup", 1.5L * USCUP * 1000, "millilitre"},
        {{"\u00bd", "in", "mm"}, "\u00bd inch", 12.7L, "millimetre"},
        {{"1\u00bd", "in", "mm"}, "1\u00bd inch", 38.1L, "millimetre"},
        {{"1", "\u00bd", "in", "mm"}, "1 \u00bd inch", 38.1L, "millimetre"},
        {{"\u00bc", "mile", "m"}, "\u00bc mile", 1609.344L / 4, "metre"},
        {{"\u00be", "h", "min"}, "\u00be hour", 45, "minute"},
        {{"\u2153", "ft", "in"}, "\u2153 foot", 4, "inch"},
        {{"\u2154", "h", "min"}, "\u2154 hour", 40, "minute"},
        {{"\u215b", "in", "mm"}, "\u215b inch", 3.175L, "millimetre"},
    };
    for (const auto& c : cases) {
        cliresult r = ask(c.words);
        std::string what = c.words[0] + " " + c.words[1];
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        std::string head = std::string(c.left) + " = ";
        ASSERT_EQ(r.out.substr(0, head.size()), head) << r.out;
        char* end;
        double v = cstrtod(r.out.c_str() + head.size(), &end);
        expectnear(v, c.want, what);
        EXPECT_EQ(std::string((const char*)end), std::string(" ") + c.to + "\n") << what;
        // A batch line asks the same.
        std::string line;
        for (const std::string& w : c.words)
            line += (line.empty() ? "" : " ") + w;
        cliresult b = runcli({"--convert", "-", "-f", DEFAULTCFG}, line + "\n");
        EXPECT_EQ(b.out, r.out) << line;
    }
}

// TO as a sum: whole numbers of the larger units, largest first whatever
// the order typed, the last unit with the digits asked for the whole; a
// last unit that rounds up to a whole larger one carries; the sign once.
TEST(Mixed, SumsInTo)
{
    struct {
        std::vector<std::string> words;
        const char* out;      // up to the last unit's number
        long double last;     // the last unit's number, exactly
        const char* lastname;
    } cases[] = {
        {{"180", "cm", "ft+in"}, "180 centimetre = 5 foot ", 1.8L / INCH - 60, "inch"},
        {{"180", "cm", "ft;in"}, "180 centimetre = 5 foot ", 1.8L / INCH - 60, "inch"},
        {{"180", "cm", "in+ft"}, "180 centimetre = 5 foot ", 1.8L / INCH - 60, "inch"},
        {{"180", "cm", "to", "ft+in"}, "180 centimetre = 5 foot ", 1.8L / INCH - 60, "inch"},
        {{"180", "cm", "foot + inch"}, "180 centimetre = 5 foot ", 1.8L / INCH - 60, "inch"},
        {{"-180", "cm", "ft+in"}, "-180 centimetre = -5 foot ", 1.8L / INCH - 60, "inch"},
        {{"70", "kg", "st+lb"}, "70 kilogram = 11 stone ", 70 / POUND - 154, "pound"},
        {{"1.5", "h", "h+min"}, "1.5 hour = 1 hour ", 30, "minute"},
        {{"40.7128", "deg", "deg+arcmin+arcsec"}, "40.7128 degree = 40 degree 42 arcminute ",
         40.7128L * 3600 - 40 * 3600 - 42 * 60, "arcsecond"},
        {{"5", "ft", "11", "in", "m+cm"}, "5 foot 11 inch = 1 metre ", 71 * INCH * 100 - 100,
         "centimetre"},
    };
    for (const auto& c : cases) {
        cliresult r = ask(c.words);
        std::string what = c.words[0] + " " + c.words[1] + " " + c.words[2];
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        ASSERT_EQ(r.out.substr(0, strlen(c.out)), c.out) << r.out;
        char* end;
        double v = cstrtod(r.out.c_str() + strlen(c.out), &end);
        expectnear(v, c.last, what);
        EXPECT_EQ(std::string((const char*)end), std::string(" ") + c.lastname + "\n") << what;
    }
    struct {
        std::vector<std::string> words;
        const char* out;
    } exact[] = {
        {{"182.88", "cm", "ft+in"}, "182.88 centimetre = 6 foot 0 inch\n"},  // 5 ft 12 in carried
        {{"71.9999999999999999", "in", "ft+in"}, "71.9999999999999999 inch = 6 foot 0 inch\n"},
        {{"3599.99999999999999", "arcsec", "deg+arcmin+arcsec"},
         "3599.99999999999999 arcsecond = 1 degree 0 arcminute 0 arcsecond\n"},
        {{"0", "cm", "ft+in"}, "0 centimetre = 0 foot 0 inch\n"},
        {{"1", "in", "ft+in"}, "1 inch = 0 foot 1 inch\n"},
        // 1.000002000004 ft: the inches to the digits of the whole, 12.000024...
        {{"1", "US survey foot", "ft+in"}, "1 US survey foot = 1 foot 0.000024000048 inch\n"},
        {{"180", "cm", "ft+in", "-d", "4"}, "180 centimetre = 5 foot 10.87 inch\n"},
    };
    for (const auto& c : exact) {
        cliresult r = ask(c.words);
        EXPECT_EQ(r.status, 0) << c.out << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

// Without TO, a sum gives the table form of its whole, in its last unit.
TEST(Mixed, TableOfASum)
{
    cliresult r = ask({"5", "ft", "11", "in"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
              "5 foot 11 inch:\n"
              "millimetre              25.400000000 = 1803.4\n");
}

TEST(Mixed, WhatSumsCannotAnswer)
{
    std::string in = " in " + DEFAULTCFG;
    struct {
        std::vector<std::string> words;
        std::string err;
    } cases[] = {
        {{"5", "ft", "11", "kg", "lb"}, "no route from foot to kilogram" + in},
        {{"180", "cm", "ft+kg"}, "no route from centimetre to kilogram" + in},
        {{"5", "ft", "ft+C"}, "'C' is a temperature or a fuel economy, which does not mix with other units"},
        {{"5", "ft", "ft+celsius"},
         "'celsius' is a temperature or a fuel economy, which does not mix with other units"},
        {{"180", "cm", "ft+ft"}, "foot stands twice in a sum of units"},
        {{"180", "cm", "ft+"}, "'cm ft+' is a sum of units with one of them missing"},
        {{"180", "cm", "ft;"}, "'cm ft;' is a sum of units with one of them missing"},
        {{"1", "ft+in"}, "'ft+in' wants the unit to convert from before the sum"},
        {{"5", "ft", "+11", "in", "cm"}, "'+11': only the first number of a sum takes a sign"},
        {{"1/0", "in", "mm"}, "'1/0' is not a number (a fraction's denominator is 0)"},
        {{"1", "1/0", "in", "mm"}, "'1 1/0' is not a number (a fraction's denominator is 0)"},
        {{"1/2/3", "in", "mm"}, "'1/2/3' is not a number (write it like 12.5 or 1.5e-3)"},
        {{"1", "parsec", "2", "in", "cm"}, "no unit 'parsec'" + in},
        {{"1e308", "mile", "1", "in", "in"}, "1e308 mile 1 inch in inch is out of range for a number"},
    };
    for (const auto& c : cases) {
        cliresult r = ask(c.words);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "") << c.err;
        EXPECT_EQ(r.err, "kestrum: " + c.err + "\n");
    }
}

// The comma is the decimal mark only where the person's locale writes it
// so; elsewhere it is refused, never taken for a thousands separator.
TEST(Mixed, DecimalCommaFollowsTheLocale)
{
    cliresult r = ask({"1,5", "m", "cm"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kestrum: '1,5' is not a number (write it like 12.5 or 1.5e-3)\n");
    std::string why;
    if (!commalocale(&why))
        GTEST_SKIP() << why;
    std::string name = setlocale(LC_ALL, nullptr);
    setlocale(LC_ALL, "C");  // the program's own start: the environment names the locale
    const char* was = getenv("LC_ALL");
    std::string keep = was ? was : "";
    setenv("LC_ALL", name.c_str(), 1);
    struct {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"1,5", "m", "cm"}, "1,5 metre = 150 centimetre\n"},
        {{"1.5", "m", "cm"}, "1.5 metre = 150 centimetre\n"},
        {{"-0,25", "C", "F"}, "-0,25 degree Celsius = 31.55 degree Fahrenheit\n"},
        {{"5", "ft", "0,5", "in", "in"}, "5 foot 0,5 inch = 60.5 inch\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ask(c.words).out, c.out) << c.words[0];
    r = ask({"1,000,5", "m", "cm"});
    EXPECT_EQ(r.err, "kestrum: '1,000,5' is not a number (write it like 12.5 or 1.5e-3)\n");
    if (was)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

// A sum's answer has the digits asked for, but never more than the
// shortest form that reads back as the same number, as every answer.
// A sum in TO of a quantity too small for a number is refused, as the
// answer with one TO is, never given as 0 of every unit.
TEST(Mixed, TooSmallForANumberIsRefused)
{
    cliresult r = ask({"1e-307", "mm", "ft+in"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("too small for a number"), std::string::npos) << r.err;
}

TEST(Mixed, NoMoreDigitsThanTheNumberHolds)
{
    struct {
        std::vector<std::string> words;
        const char* out;
    } cases[] = {
        {{"1", "ft", "1", "in", "m", "-d", "17"}, "1 foot 1 inch = 0.3302 metre\n"},
        {{"1", "ft", "1", "in", "m", "-d", "3"}, "1 foot 1 inch = 0.33 metre\n"},
        {{"1.1", "ft", "ft+in", "-d", "17"}, "1.1 foot = 1 foot 1.2 inch\n"},
        // Below one of the smallest unit, its digits are counted from the
        // first significant one: never a 0 for a quantity that is not.
        {{"1e-10", "mm", "ft+in", "-d", "3"}, "1e-10 millimetre = 0 foot 0.00000000000394 inch\n"},
        {{"1e-20", "mm", "ft+in"}, "1e-20 millimetre = 0 foot 0.000000000000000000000393700787401575 inch\n"},
    };
    for (const auto& c : cases) {
        cliresult r = ask(c.words);
        EXPECT_EQ(r.status, 0) << c.out << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}
