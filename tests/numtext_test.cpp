// cnumtext against the C++ library's to_chars, which writes the same forms
// and is what the program's text must match byte for byte: every form and
// precision the program asks for, over doubles chosen where formatters go
// wrong (ties, carries into a new digit, powers of two and ten, the ends of
// the range) and many random ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "util/cnum.h"

namespace {

// What to_chars writes for the form and precision that cnumtext takes.
std::string reference(double v, char form, int prec)
{
    char t[2000];
    std::chars_format f = form == 'f'   ? std::chars_format::fixed
                          : form == 'e' ? std::chars_format::scientific
                                        : std::chars_format::general;
    std::to_chars_result r = prec >= 0     ? std::to_chars(t, t + sizeof t, v, f, prec)
                             : form == 'g' ? std::to_chars(t, t + sizeof t, v)
                                           : std::to_chars(t, t + sizeof t, v, f);
    return std::string(t, r.ptr);
}

std::vector<double> chosen()
{
    std::vector<double> v = {0.0, -0.0, 1.0, -1.0, 0.5, 0.125, 0.375, 2.5, 1.5, 0.045, 1.005,
                             1.0 / 3, 2.0 / 3, 9.5, 99.5, 999999.5, 0.05, 0.95, 0.995,
                             1e15 + 0.5, 123456.0, 1e22, 1e23, 5e-324, -5e-324, DBL_MIN,
                             DBL_MIN / 3, DBL_MAX, -DBL_MAX, DBL_EPSILON, 3.28084, 0.3048,
                             2.54, 25.4, 1609.344, 0.45359237, 4.1868, 745.69987158227022};
    for (int i = 1; i <= 9; i++)
        v.push_back(i / 10.0);
    for (int k = -330; k <= 310; k++) {
        double p = std::pow(10.0, k);
        v.push_back(p);
        v.push_back(std::nextafter(p, 0.0));
        v.push_back(std::nextafter(p, INFINITY));
        v.push_back(9.999999999999999 * p);
        v.push_back(9.9999999999999999 * p);
        v.push_back(9.99999995 * p);
        v.push_back(1.25 * p);
    }
    for (int k = -1074; k <= 1023; k++) {
        double p = std::ldexp(1.0, k);
        v.push_back(p);
        v.push_back(std::nextafter(p, 0.0));
        v.push_back(std::nextafter(p, INFINITY));
        v.push_back(-3 * p);
    }
    return v;
}

std::vector<double> random()
{
    std::vector<double> v;
    std::mt19937_64 g(20270102);
    // Any bit pattern (every exponent alike) and numbers people use.
    for (int i = 0; i < 20000; i++) {
        uint64_t bits = g();
        double d;
        memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d))
            v.push_back(d);
    }
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> exp(-25, 25);
    for (int i = 0; i < 20000; i++)
        v.push_back(mant(g) * std::pow(10.0, exp(g)));
    return v;
}

// Checks every form and precision for each value; at most a few failures
// are shown.
void compare(const std::vector<double>& values)
{
    int wrong = 0;
    for (double v : values) {
        for (char form : {'f', 'e', 'g'}) {
            for (int prec = -1; prec <= 17 && wrong < 20; prec++) {
                // A fixed form of a huge number is long; a few precisions do.
                if (form == 'f' && std::fabs(v) > 1e30 && prec > 9)
                    continue;
                char out[2000];
                std::string want = reference(v, form, prec);
                int n = cnumtext(v, form, prec, out, sizeof out);
                if (out != want || n != (int)want.size()) {
                    ADD_FAILURE() << "cnumtext(" << want << ", '" << form << "', " << prec << ") gave " << out;
                    wrong++;
                }
            }
        }
    }
}

TEST(NumText, MatchesToCharsOnChosenDoubles) { compare(chosen()); }

TEST(NumText, MatchesToCharsOnRandomDoubles) { compare(random()); }

TEST(NumText, InfinitiesAndNotANumberAsPrintfSpellsThem)
{
    struct {
        double v;
        const char* text;
    } cases[] = {{INFINITY, "inf"}, {-INFINITY, "-inf"}, {NAN, "nan"}, {-NAN, "-nan"}};
    for (auto c : cases) {
        for (char form : {'f', 'e', 'g'}) {
            for (int prec : {-1, 0, 9, 15}) {
                char out[16];
                EXPECT_EQ(cnumtext(c.v, form, prec, out, sizeof out), (int)strlen(c.text));
                EXPECT_STREQ(out, c.text);
            }
        }
    }
}

TEST(NumText, PrecisionsBeyondTheExactOnesAsPrintf)
{
    char out[200], want[200];
    for (double v : {1.0 / 3, 1e-30, 6.02214076e23}) {
        cnumtext(v, 'f', 60, out, sizeof out);
        snprintf(want, sizeof want, "%.60f", v);
        EXPECT_STREQ(out, want);
        cnumtext(v, 'e', 45, out, sizeof out);
        snprintf(want, sizeof want, "%.45e", v);
        EXPECT_STREQ(out, want);
    }
}

TEST(NumText, TextThatDoesNotFitLeavesTheBufferEmpty)
{
    char out[6];
    EXPECT_EQ(cnumtext(123456.0, 'f', 0, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(cnumtext(12345.0, 'f', 0, out, sizeof out), 5);
    EXPECT_STREQ(out, "12345");
    EXPECT_EQ(cnumtext(1.0, 'e', -1, out, sizeof out), 5);
    EXPECT_STREQ(out, "1e+00");
    EXPECT_EQ(cnumtext(1.0 / 3, 'f', 60, out, sizeof out), -1);
    EXPECT_STREQ(out, "");
}

}  // namespace
