// The table form, --convert QTY FROM without TO: one heading and one row
// shape for every unit; the group's rows first, then every other unit a
// route reaches, once, in the table's order; rows beyond a double's range
// say so, and the status tells that the table is partial.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "table/table.h"
#include "tests/testutil.h"
#include "util/cnum.h"

namespace {

const std::string DEFAULTCFG = KESTRUM_SOURCE_DIR "/convert.cfg";

// A table file that lives as long as the test.
struct tabletext {
    char path[64] = "/tmp/kestrum-unittable-XXXXXX";
    explicit tabletext(const std::string& text)
    {
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
        close(fd);
    }
    ~tabletext() { unlink(path); }
};

// The rows of a table form: name (as its cells show it, blanks cut) and
// product.
std::vector<std::pair<std::string, std::string>> rowsof(const std::string& out)
{
    std::vector<std::pair<std::string, std::string>> rows;
    std::istringstream in(out.substr(out.find('\n') + 1));
    for (std::string line; std::getline(in, line);) {
        std::string name = line.substr(0, NAMELEN);
        name.erase(name.find_last_not_of(' ') + 1);
        rows.push_back({name, line.substr(line.find(" = ") + 3)});
    }
    return rows;
}

}  // namespace

// In a small table whose order can be seen whole: the group's rows (for a
// unit that is no base, the bases of the groups that hold it), then the
// other units reached, in the table's order, each by its route's factor;
// units no route reaches are left out. A table's own single-letter names
// stay its units, not temperatures.
TEST(UnitTable, GroupFirstThenEveryReachedUnitOnceInTableOrder)
{
    tabletext t("*a\nb 2\nc 3\n*d\ne 5\n*b\nf 7\nc 1.5\n*x\ny 1\n");
    struct {
        const char* from;
        std::string out;
    } cases[] = {
        {"a",
         "1 a:\n"
         "b                        2.000000000 = 2\n"
         "c                        3.000000000 = 3\n"
         "f                       14.000000000 = 14\n"},
        {"c",
         "1 c:\n"
         "a                        0.333333333 = 0.333333333333333\n"
         "b                        0.666666667 = 0.666666666666667\n"
         "f                        4.666666667 = 4.66666666666667\n"},
        {"f",
         "1 f:\n"
         "b                        0.142857143 = 0.142857142857143\n"
         "a                        0.071428571 = 0.0714285714285714\n"
         "c                        0.214285714 = 0.214285714285714\n"},
        {"e", "1 e:\nd                        0.200000000 = 0.2\n"},
        {"y", "1 y:\nx                        1.000000000 = 1\n"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", "1", c.from, "-f", t.path});
        EXPECT_EQ(r.status, 0) << c.from << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.from;
    }
}

// In the default table, a unit that stands only as a target gets every
// unit of its kind, each once, each product the exact definition's.
TEST(UnitTable, ATargetAloneGetsEveryUnitOfItsKind)
{
    const long double INCH = 0.0254L;  // m
    struct {
        const char* name;
        long double metres;
    } lengths[] = {
        {"metre", 1},          {"kilometre", 1000},          {"centimetre", 0.01L},
        {"millimetre", 0.001L}, {"micrometre", 1e-6L},       {"inch", INCH},
        {"foot", 12 * INCH},   {"yard", 36 * INCH},          {"mile", 63360 * INCH},
        {"nautical mile", 1852}, {"fathom", 72 * INCH},      {"chain", 792 * INCH},
        {"furlong", 7920 * INCH}, {"rod", 198 * INCH},       {"US survey foot", 1200 / 3937.0L},
        {"league", 3 * 63360 * INCH}, {"thou", INCH / 1000}, {"point", INCH / 72},
        {"pica", INCH / 6},    {"hand", 4 * INCH},
    };
    for (const char* from : {"thou", "hand", "league"}) {
        long double size = 0;
        for (const auto& l : lengths)
            if (std::string(l.name) == from)
                size = l.metres;
        cliresult r = runcli({"--convert", "3", from, "-f", DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << from << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), std::string("3 ") + from + ":");
        std::set<std::string> seen;
        for (const auto& [name, product] : rowsof(r.out)) {
            EXPECT_TRUE(seen.insert(name).second) << name << " twice for " << from;
            long double want = -1;
            for (const auto& l : lengths)
                if (name == l.name)
                    want = 3 * size / l.metres;
            ASSERT_GT(want, 0) << name << " is no length, for " << from;
            double got = cstrtod(product.c_str(), nullptr);
            EXPECT_LE(fabsl((got - want) / want), 1e-12L) << name << " for " << from;
        }
        EXPECT_EQ(seen.size(), std::size(lengths) - 1) << from;
    }
}

// One shape for every unit: the heading whether or not the name was typed
// in full, so that a script skips one line and reads rows.
TEST(UnitTable, OneHeadingForEveryUnit)
{
    for (const char* typed : {"mile", "mi", "miles", "MILE"}) {
        cliresult r = runcli({"--convert", "1", typed, "-f", DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << typed;
        EXPECT_EQ(r.out.substr(0, 8), "1 mile:\n") << typed;
    }
}

// A row beyond a double's range says so in place of its number; the other
// rows stand, the status is 1 and a message says the table is partial. In
// a batch such a line counts as not answered in full.
TEST(UnitTable, RowsBeyondTheRangeSaySo)
{
    struct {
        const char* qty;
        const char* from;
        std::vector<std::pair<std::string, std::string>> rows;  // some of them
    } cases[] = {
        {"1e308", "inch",
         {{"millimetre", "out of range"}, {"metre", "2.54e+306"}, {"thou", "out of range"}}},
        {"1e-300", "metre", {{"kilometre", "1e-303"}, {"micrometre", "1e-294"}}},
        {"1e-306", "metre", {{"kilometre", "too small"}, {"mile", "too small"}, {"inch", "3.93700787401575e-305"}}},
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", c.qty, c.from, "-f", DEFAULTCFG});
        bool partial = false;
        auto rows = rowsof(r.out);
        for (const auto& want : c.rows) {
            bool found = false;
            for (const auto& row : rows)
                if (row.first == want.first) {
                    EXPECT_EQ(row.second, want.second) << c.qty << " " << want.first;
                    found = true;
                }
            EXPECT_TRUE(found) << want.first;
        }
        for (const auto& row : rows)
            partial |= row.second == "out of range" || row.second == "too small";
        EXPECT_EQ(r.status, partial ? 1 : 0) << c.qty;
        EXPECT_EQ(r.err, partial ? "kestrum: " + std::string(c.qty) + " " + c.from +
                                       ": some rows are beyond the range of a number\n"
                                 : "")
            << c.qty;
    }
    // A batch answers each line on one line, so it refuses a table, partial
    // or not, and goes on.
    cliresult b = runcli({"--convert", "-", "-f", DEFAULTCFG}, "1e308 inch\n1 inch foot\n");
    EXPECT_EQ(b.status, 2);
    EXPECT_EQ(b.err, "kestrum: line 1: a line asks QTY FROM TO: the table of a unit alone is for --convert QTY FROM\n");
    EXPECT_EQ(b.out, "\n1 inch = 0.0833333333333333 foot\n");
}

// A row's product has the digits asked for, but never more than the
// shortest form that reads back as the same number, as an answer with TO.
TEST(UnitTable, RowsNeverHaveMoreDigitsThanTheNumberHolds)
{
    struct {
        const char* digits;
        const char* unit;
        const char* row;   // a row's name
        const char* want;  // its product
    } cases[] = {
        {"17", "ft", "metre", "0.3048"},
        {"16", "ft", "metre", "0.3048"},
        {"17", "in", "centimetre", "2.54"},
        {"17", "cm", "inch", "0.39370078740157477"},  // all 17 are the number's own
        {"3", "cm", "inch", "0.394"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", "-d", c.digits, "1", c.unit, "-f", DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << r.err;
        bool found = false;
        for (const auto& row : rowsof(r.out))
            if (row.first == c.row) {
                EXPECT_EQ(row.second, c.want) << c.digits << " " << c.unit;
                found = true;
            }
        EXPECT_TRUE(found) << c.unit << " " << c.row;
    }
}

// A batch gives one line for each line, so every table, whichever form
// asks for it, is refused there with the same message, and the next line
// is still answered.
TEST(UnitTable, ABatchRefusesEveryTable)
{
    for (const char* line : {"1 inch", "100 C", "7.5 L/100km", "5 ft 11 in", "1 1/2 cup"}) {
        cliresult b = runcli({"--convert", "-", "-f", DEFAULTCFG}, std::string(line) + "\n1 inch foot\n");
        EXPECT_EQ(b.status, 2) << line;
        EXPECT_EQ(b.err, "kestrum: line 1: a line asks QTY FROM TO: the table of a unit alone is for "
                         "--convert QTY FROM\n")
            << line;
        EXPECT_EQ(b.out, "\n1 inch = 0.0833333333333333 foot\n") << line;
    }
}
