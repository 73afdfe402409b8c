// The command-line modes beside the screen: --convert prints the screen's
// conversion table as plain text, --check reports a table's doubtful
// entries. Both through the command line, as a script calls them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "cli/cli.h"
#include "table/table.h"
#include "tests/testutil.h"

namespace {

const std::string DEFAULTCFG = KESTRUM_SOURCE_DIR "/convert.cfg";

// A configuration file that lives as long as the test.
struct cfgfile {
    char path[64] = "/tmp/kestrum-tools-XXXXXX";
    explicit cfgfile(const std::string& text)
    {
        int fd = mkstemp(path);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
        close(fd);
    }
    ~cfgfile() { unlink(path); }
};

std::string firstline(const std::string& s) { return s.substr(0, s.find('\n')); }

// The first row of a table, after its heading.
std::string firstrow(const std::string& s) { return firstline(s.substr(s.find('\n') + 1)); }

}  // namespace

TEST(ConvertMode, DefaultTableInchesLineUpForGrepAndAwk)
{
    cliresult r = runcli({"--convert", "12.5", "inch", "--file", DEFAULTCFG});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // Every row in one shape after the heading: the name in its cells, the
    // factor in its own, "=" in one column.
    std::istringstream rows(r.out.substr(r.out.find('\n') + 1));
    for (std::string row; std::getline(rows, row);)
        EXPECT_EQ(row.substr(NAMELEN, 22).find_first_not_of(" .0123456789"), 20u) << row;
    const std::string group =
              "12.5 inch:\n"
              "millimetre              25.400000000 = 317.5\n"
              "centimetre               2.540000000 = 31.75\n"
              "metre                    0.025400000 = 0.3175\n"
              "foot                     0.083333333 = 1.04166666666667\n"
              "yard                     0.027777778 = 0.347222222222222\n"
              "thou                  1000.000000000 = 12500\n"
              "point                   72.000000000 = 900\n"
              "pica                     6.000000000 = 75\n"
              "hand                     0.250000000 = 3.125\n";
    EXPECT_EQ(r.out.substr(0, group.size()), group);
}

TEST(ConvertMode, DefaultFileIsConvertCfgInTheCurrentDirectory)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(KESTRUM_SOURCE_DIR), 0);
    cliresult r = runcli({"--convert", "1", "mile"});
    cliresult one = runcli({"--convert", "1", "metre", "foot"});
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(firstrow(r.out), "kilometre                1.609344000 = 1.609344");
    EXPECT_EQ(one.out, "1 metre = 3.28083989501312 foot\n");
}

TEST(ConvertMode, UnitByExactNameNumberOrUniquePrefix)
{
    struct {
        const char* arg;
        const char* title;  // the heading names the unit in full, however typed
        const char* first;  // the first line of the table names the base unit found
    } cases[] = {
        {"kilometre", "1 kilometre:", "metre                 1000.000000000 = 1000"},  // exact, though a prefix of kilometre/hour
        {"#2", "1 kilometre:", "metre                 1000.000000000 = 1000"},          // grid number
        {"#20", "1 degree:", "radian                   0.017453293 = 0.0174532925199433"},
        {"kilometre/", "1 kilometre/hour:", "metre/second             0.277777778 = 0.277777777777778"},
        {"SQUARE KILOM", "1 square kilometre:", "square metre       1000000.000000000 = 1000000"},
        {"Us gall", "1 US gallon:", "litre                    3.785411784 = 3.785411784"},
        {"deg", "1 degree:", "radian                   0.017453293 = 0.0174532925199433"},
        {"METRE", "1 metre:", "kilometre                0.001000000 = 0.001"},  // whole name in any case
        {"furlong", "1 furlong:", "metre                  201.168000000 = 201.168"},  // a transform: its bases
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", "1", c.arg, "-f", DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
        std::string want = c.title + std::string("\n") + c.first;
        EXPECT_EQ(r.out.substr(0, want.size()), want) << c.arg;
    }
}

// Without TO, a unit that is no base unit lists the base units of the
// groups that hold it first, with the factor back to each.
TEST(ConvertMode, ATransformAloneListsTheUnitsOneStepAway)
{
    cliresult r = runcli({"--convert", "2", "furlong", "-f", DEFAULTCFG});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string bases = "2 furlong:\n"
                              "metre                  201.168000000 = 402.336\n"
                              "kilometre                0.201168000 = 0.402336\n"
                              "mile                     0.125000000 = 0.25\n";
    EXPECT_EQ(r.out.substr(0, bases.size()), bases);
}

TEST(ConvertMode, RoutesFollowTheTablesFactorsAcrossGroups)
{
    cfgfile f("*metre\n"
              "inch 39.37007874015748\n"
              "*inch\n"
              "foot 0.08333333333333333\n"
              "centimetre 2.54\n"
              "*mile\n"
              "furlong 8\n"
              "*x\n"
              "y 2\n"
              "*y\n"
              "x 0.4\n"
              "*zero\n"
              "nothing 0\n"
              "*\xC2\xB2 one\n"
              "\xC2\xB2 two 2\n");
    struct {
        const char* label;
        const char *qty, *from, *to;
        int status;
        std::string out, err;
    } cases[] = {
        {"base to transform multiplies", "2", "inch", "foot", 0, "2 inch = 0.166666666666667 foot\n", ""},
        {"transform to base divides", "317.5", "cent", "inch", 0, "317.5 centimetre = 125 inch\n", ""},
        {"transform to transform through its base", "1", "foot", "centimetre", 0,
         "1 foot = 30.48 centimetre\n", ""},
        {"through a name two groups share", "1", "metre", "foot", 0,
         "1 metre = 3.28083989501312 foot\n", ""},
        {"and back", "1", "foot", "metre", 0, "1 foot = 0.3048 metre\n", ""},
        {"a unit to itself", "5", "inch", "inch", 0, "5 inch = 5 inch\n", ""},
        {"unreachable", "1", "metre", "furlong", 2, "",
         "kestrum: no route from metre to furlong in " + std::string(f.path) + "\n"},
        {"a factor of 0 leads nowhere", "1", "zero", "nothing", 2, "",
         "kestrum: no route from zero to nothing in " + std::string(f.path) + "\n"},
        // A letter or three begin names, but no name is read from them.
        {"a start too short to be a name", "1", "f", "metre", 2, "",
         "kestrum: no unit 'f' in " + std::string(f.path) + "\n"},
        {"three letters", "1", "met", "inch", 2, "",
         "kestrum: no unit 'met' in " + std::string(f.path) + "\n"},
        // The candidates are a table's names: the name typed is shown as
        // they are, not in another form beside them.
        {"ambiguous name in UTF-8", "1", "\xC2\xB2", "metre", 2, "",
         "kestrum: '\\xC2\\xB2' matches several units: \\xC2\\xB2 one, \\xC2\\xB2 two\n"},
        {"no such unit", "1", "metre", "league", 2, "",
         "kestrum: no unit 'league' in " + std::string(f.path) + "\n"},
        {"routes as short that disagree", "1", "x", "y", 0, "1 x = 2 y\n",
         "kestrum: warning: routes as short disagree: x > y (in x) gives 2, x > y (in y) gives 2.5\n"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", c.qty, c.from, c.to, "--file", f.path});
        EXPECT_EQ(r.status, c.status) << c.label;
        EXPECT_EQ(r.out, c.out) << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
    }
}

TEST(ConvertMode, QuantitiesAreDecimalsWithSignAndExponent)
{
    struct {
        const char* qty;
        const char* product;
    } cases[] = {
        {"-2", "-50.8"}, {"+3", "76.2"}, {"1.5e-3", "0.0381"}, {"5.", "127"},
        {".5", "12.7"}, {"1E2", "2540"}, {"0", "0"}, {"1e300", "2.54e+301"},
        {"2.3e-308", "5.842e-307"},  // near the bottom of the normal range
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", c.qty, "inch", "-f", DEFAULTCFG});
        // Near the bottom, the rows of the smaller units beyond the range
        // say so, and the table is partial.
        EXPECT_EQ(r.status, strcmp(c.qty, "2.3e-308") ? 0 : 1) << c.qty << ": " << r.err;
        std::string line = firstrow(r.out);
        EXPECT_EQ(line.substr(line.find(" = ") + 3), c.product) << c.qty;
    }
}

TEST(ConvertMode, EveryErrorIsOneLineAndStatus2)
{
    cfgfile empty("");
    const std::string notnumber = "' is not a number (write it like 12.5 or 1.5e-3)\n";
    struct {
        const char* label;
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {"decimal comma", {"--convert", "12,5", "inch", "-f", DEFAULTCFG}, "kestrum: '12,5" + notnumber},
        {"a word", {"--convert", "abc", "inch", "-f", DEFAULTCFG}, "kestrum: 'abc" + notnumber},
        {"unit first", {"--convert", "kilo", "1", "-f", DEFAULTCFG}, "kestrum: 'kilo" + notnumber},
        {"too large", {"--convert", "1e400", "inch", "-f", DEFAULTCFG},
         "kestrum: '1e400' is out of range for a number\n"},
        {"so small it reads as 0", {"--convert", "-1e-400", "inch", "-f", DEFAULTCFG},
         "kestrum: '-1e-400' is out of range for a number\n"},
        {"so small it loses digits", {"--convert", "1e-310", "inch", "-f", DEFAULTCFG},
         "kestrum: '1e-310' is out of range for a number\n"},
        {"a result too large", {"--convert", "1e308", "metre", "micrometre", "-f", DEFAULTCFG},
         "kestrum: 1e308 metre in micrometre is out of range for a number\n"},
        {"ambiguous", {"--convert", "1", "kilom", "-f", DEFAULTCFG},
         "kestrum: 'kilom' matches several units: kilometre, kilometre/hour\n"},
        {"unknown", {"--convert", "1", "parsec", "-f", DEFAULTCFG},
         "kestrum: no unit 'parsec' in " + DEFAULTCFG + "\n"},
        {"no base 21", {"--convert", "1", "#21", "-f", DEFAULTCFG},
         "kestrum: no unit '#21' in " + DEFAULTCFG + "\n"},
        {"a number where a unit is wanted", {"--convert", "1", "metre", "5", "-f", DEFAULTCFG},
         "kestrum: '5' is a number where a unit's name is wanted (a base unit's number in the grid is #N)\n"},
        {"empty table", {"--convert", "1", "inch", "-f", empty.path},
         std::string("kestrum: no unit 'inch' in ") + empty.path + "\n"},
        {"missing file", {"--convert", "1", "inch", "-f", "/nonexistent/units.cfg"},
         "kestrum: cannot read /nonexistent/units.cfg: No such file or directory\n"},
        {"a directory", {"--convert", "1", "inch", "--file=" KESTRUM_SOURCE_DIR},
         "kestrum: cannot read " KESTRUM_SOURCE_DIR ": Is a directory\n"},
        {"no unit", {"--convert", "1"}, "kestrum: --convert takes QTY FROM [TO] (kestrum --help)\n"},
        {"nothing", {"--convert"}, "kestrum: --convert takes QTY FROM [TO] (kestrum --help)\n"},
        {"a third word that names nothing", {"--convert", "1", "inch", "foot", "units.cfg", "-f", DEFAULTCFG},
         "kestrum: no unit 'units.cfg' in " + DEFAULTCFG + "\n"},
        // Longer than any name: the TO is named, cut short, not left empty.
        {"a TO too long to be a name", {"--convert", "1", "metre", std::string(300, 'x'), "-f", DEFAULTCFG},
         "kestrum: no unit '" + std::string(252, 'x') + "...' in " + DEFAULTCFG + "\n"},
        {"--file without its FILE", {"--convert", "1", "inch", "--file"},
         "kestrum: option '--file' requires a FILE (kestrum --help)\n"},
        {"batch takes no operands", {"--convert", "-", "inch"},
         "kestrum: --convert - reads its questions from standard input, not 'inch'\n"},
        {"two modes", {"--convert", "1", "inch", "--list"},
         "kestrum: '--list' and an earlier mode cannot go together (kestrum --help)\n"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli(c.args);
        EXPECT_EQ(r.status, 2) << c.label;
        EXPECT_EQ(r.out, "") << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
    }
    // Not numbers, though strtod would take some of them.
    for (const char* q : {"", ".", "-", "1e", "1e+", "e5", "inf", "nan", "0x10", " 5", "5 ",
                          "1.2.3", "--5", "1e999", "infinity", "1e5x"}) {
        cliresult r = runcli({"--convert", q, "inch", "-f", DEFAULTCFG});
        EXPECT_EQ(r.status, 2) << "'" << q << "'";
        EXPECT_EQ(r.out, "");
    }
}

TEST(ConvertMode, WideAndInfiniteFactorsKeepToTheirCells)
{
    // NUL bytes and control bytes in a name must not reach the terminal.
    const char text[] = "*Big\r\nhuge 123456789012\r\nnone 1e999\r\nneg -1e999\r\n"
                        "bell\x07 2\r\nfar 1e25\r\n*a\0b\r\nc 1\r\n";
    cfgfile f(std::string(text, sizeof text - 1));
    cliresult r = runcli({"--convert", "2", "big", "-f", f.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "2 Big:\n"
              "huge                    123456789012 = 246913578024\n"
              "none                             Inf = Inf\n"
              "neg                             -Inf = -Inf\n"
              "bell?                    2.000000000 = 4\n"
              "far                            1e+25 = 2e+25\n");
    r = runcli({"--convert", "0", "#2", "-f", f.path});
    EXPECT_EQ(r.out, "0 a\\x00b:\nc                        1.000000000 = 0\n");
}

// Many questions on standard input: one answer a line, in order, so that
// the answers line up with the questions; a bad line is reported with its
// number, an empty line in its place, and the others still answered.
TEST(ConvertMode, BatchAnswersEveryLineAndReportsTheBadOnes)
{
    cliresult r = runcli({"--convert", "-", "-f", DEFAULTCFG},
                         "1 metre foot\n"
                         "2 nautical mile foot\n"           // names with blanks
                         "3\tUS gallon\tlitre\r\n"          // a tab separates them outright
                         "\n"                               // asks nothing
                         "abc inch foot\n"
                         "1 metre parsec\n"
                         "  -1.5e2  inch   centimetre  \n"
                         "1 inch\n"                         // a table: more than one line
                         "1 metre furlong");                // no line end at the end
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out,
              "1 metre = 3.28083989501312 foot\n"
              "2 nautical mile = 12152.2309711286 foot\n"
              "3 US gallon = 11.356235352 litre\n"
              "\n"
              "\n"
              "\n"
              "-1.5e2 inch = -381 centimetre\n"
              "\n"
              "1 metre = 0.00497096953789867 furlong\n");
    EXPECT_EQ(r.err,
              "kestrum: line 5: 'abc' is not a number (write it like 12.5 or 1.5e-3)\n"
              "kestrum: line 6: no unit 'parsec' in " + DEFAULTCFG + "\n"
              "kestrum: line 8: a line asks QTY FROM TO: the table of a unit alone is for --convert QTY FROM\n");
    r = runcli({"--convert", "-", "-f", DEFAULTCFG}, "1 metre foot\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

// A line that holds a NUL byte, or one too long to keep, is an error that
// names its line, never a question cut short; its answer is an empty line.
TEST(ConvertMode, BatchLinesThatAreNoQuestions)
{
    cliresult r = runcli({"--convert", "-", "-f", DEFAULTCFG},
                         std::string("1 m\0km\n", 7) + "1 m km\n" + "1 " + std::string(70000, 'x') + "\n" +
                             "2 m km\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "\n1 metre = 0.001 kilometre\n\n2 metre = 0.002 kilometre\n");
    EXPECT_EQ(r.err, "kestrum: line 1: a NUL byte in the line, which no question holds\n"
                     "kestrum: line 3: line too long\n");
}

// A script reads names as the terminal could not mistake them: every byte
// outside printable ASCII as \xHH, and each such name answers --convert.
TEST(ListMode, EveryUnitOnALineWithNamesEscaped)
{
    const char text[] = "*x\0y\r\ncaf\xC3\xA9 0.1\r\ntab\tbed 1e25\r\nthird 0.3333333333333333\r\n"
                        "*\r\nnameless 2\r\n*metre\r\n";
    cfgfile f(std::string(text, sizeof text - 1));
    cliresult r = runcli({"--list", "-f", f.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "x\\x00y\tx\\x00y\t1\n"
              "x\\x00y\tcaf\\xC3\\xA9\t0.1\n"
              "x\\x00y\ttab\\x09bed\t1e+25\n"
              "x\\x00y\tthird\t0.3333333333333333\n"
              "\tnameless\t2\n"
              "metre\tmetre\t1\n");
    for (const char* name : {"caf\\xC3\\xA9", "caf\xC3\xA9"}) {
        cliresult c = runcli({"--convert", "1", name, "x\\x00y", "-f", f.path});
        EXPECT_EQ(c.out, "1 caf\\xC3\\xA9 = 10 x\\x00y\n") << name << c.err;
    }
    r = runcli({"--list", "extra"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kestrum: --list takes no 'extra' (kestrum --help)\n");
}

TEST(NamesMode, EveryNameOnceSortedByItsBytes)
{
    const char text[] = "*metre\r\nfoot 3.28\r\nZ\x01 2\r\n*foot\r\nmetre 0.3048\r\ninch 12\r\n"
                        "*\r\nfoot 1\r\n";
    cfgfile f(std::string(text, sizeof text - 1));
    cliresult r = runcli({"--names", "--file", f.path});
    EXPECT_EQ(r.status, 0) << r.err;
    // With the aliases of these units that the build ships beside its
    // table, and the names of the scales, which need no table.
    cfgfile none("");
    std::istringstream scales(runcli({"--names", "--file", none.path}).out);
    std::vector<std::string> want = {"Z\\x01", "feet", "foot", "ft", "in", "inch", "m", "meter", "metre"};
    for (std::string name; std::getline(scales, name);)
        want.push_back(name);
    EXPECT_GT(want.size(), 20u);
    std::sort(want.begin(), want.end());
    std::string all;
    for (const std::string& name : want)
        all += name + "\n";
    EXPECT_EQ(r.out, all);
    r = runcli({"--names", "-f", "/nonexistent/kestrum.cfg"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
}

TEST(CheckMode, DefaultTableIsClean)
{
    cliresult r = runcli({"--check", DEFAULTCFG});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Checking " + DEFAULTCFG + "\n" + DEFAULTCFG + ": 0 findings in 20 base units and 159 transforms\n");
    EXPECT_EQ(r.err, "");
}

TEST(CheckMode, InconsistentFileGetsOneLineForEachFinding)
{
    cfgfile f("Deliberately wrong.\n"
              "*metre\n"
              "inch 39.3\n"       // disagrees with the way back and the route through inch
              "millimetre 1000\n"
              "foot 3.280839895\n"  // within one part in 10^9 of the exact value
              "inch 39.37\n"
              "zero 0\n"
              "endless 1e999\n"
              "*inch\n"
              "metre 0.0254\n"
              "millimetre 25.4\n"
              "x - 5\n"           // the lone sign is eaten, the blank stays
              "*\n"               // an empty base unit between two named ones
              "*foot\n"
              "metre 0.3048\n");
    cliresult r = runcli({"--check", f.path});
    std::string p = std::string(f.path) + ": ";
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "Checking " + std::string(f.path) + "\n" +
              p + "\"metre\" lists \"inch\" twice (transforms 1 and 4)\n" +
              p + "\"metre\" to \"zero\" has factor 0\n" +
              p + "\"metre\" to \"endless\" has an infinite factor\n" +
              p + "\"metre\" to \"inch\" is 39.3, but back is 0.0254: together 0.99822, not 1\n" +
              p + "\"metre\" to \"inch\" to \"millimetre\" gives 998.22, but \"metre\" to "
                  "\"millimetre\" is 1000\n" +
              p + "\"metre\" to \"inch\" is 39.37, but back is 0.0254: together 0.999998, not 1\n" +
              p + "\"metre\" to \"inch\" to \"millimetre\" gives 999.998, but \"metre\" to "
                  "\"millimetre\" is 1000\n" +
              p + "\"inch\": transform \"x \" reads back as \"x\" after a save\n" +
              p + "base 3 is empty: a save drops it and the base units after it move up\n" +
              p + "9 findings in 3 base units and 10 transforms\n");
}

TEST(CheckMode, UnreadableFileIsStatus2)
{
    // A folder and a device are refused at once, as the screen program
    // shows them as an empty table; neither is read for ever.
    struct {
        const char* file;
        const char* err;
    } cases[] = {
        {"/nonexistent/units.cfg", "kestrum: cannot read /nonexistent/units.cfg: No such file or directory\n"},
        {"/", "kestrum: cannot read /: Is a directory\n"},
        {"/dev/zero", "kestrum: cannot read /dev/zero: not a regular file or a pipe\n"},
    };
    for (auto& c : cases) {
        cliresult r = runcli({"--check", c.file});
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_EQ(r.err, c.err);
    }
    cliresult r = runcli({"--check", "a", "b"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "kestrum: --check takes one FILE at most (kestrum --help)\n");
}

// Names a file cannot hold but the editors can make: each would change, or
// fall apart, on the way through a save and a new reading.
TEST(CheckMode, NamesASaveWouldNotGiveBack)
{
    base table[MAXBASE];
    emptytable(table);
    setname(table[0].name, "Length");
    addxform(&table[0], "sq 2x", 1.5);     // the reader takes 2 as the factor
    addxform(&table[0], "x -y", 1);        // the lone sign is eaten
    addxform(&table[0], "a  b", 1);        // two blanks become one
    addxform(&table[0], " inch", 0.0254);  // one leading blank survives
    addxform(&table[0], "", 2);            // an empty name survives
    addxform(&table[0], "", 3);
    const char withnul[NAMELEN] = {'a', 0, 'b'};  // a NUL left by Del
    memcpy(table[0].xforms[5].name, withnul, NAMELEN);
    setname(table[1].name, "**Mass");      // "**" reads as one marker
    setname(table[2].name, "Speed");
    // bases 3 to 5 empty, then a named one: all three would vanish
    setname(table[6].name, "Time");
    // the empty bases after the last named one are harmless

    FILE* out = tmpfile();
    EXPECT_EQ(checktable(table, "t.cfg", out), 6);
    EXPECT_EQ(slurp(out),
              "t.cfg: \"Length\": transform \"sq 2x\" reads back as 2 transforms after a save\n"
              "t.cfg: \"Length\": transform \"x -y\" reads back as \"x y\" after a save\n"
              "t.cfg: \"Length\": transform \"a  b\" reads back as \"a b\" after a save\n"
              "t.cfg: \"Length\": transform \"a\\0b\" reads back as \"a b\" after a save\n"
              "t.cfg: base 2's name \"**Mass\" reads back as \"Mass\" after a save\n"
              "t.cfg: bases 4 to 6 are empty: a save drops them and the base units after them "
              "move up\n");
}

// Lines the reading takes otherwise than they were written, each with its
// line number: a comment whose words hold numbers, words without a number,
// a 15th transform and a 21st group. File names stay on one line.
TEST(CheckMode, LinesEveryReadingDropsOrSplits)
{
    std::string text = "Notes above the first group are never read: 42 and 7 do not count.\n"
                       "*metre\n"
                       "# source: NIST SP 811, checked 2024\n"  // 3: two transforms
                       "kilometre 0.001\n"
                       "centimetre 100 cm\n"                    // 5: cm dropped
                       "just words\n"                           // 6: dropped
                       "km 1000 2000\n"                         // 7: two transforms
                       "statute   \n"                           // 8: the next line has no number
                       "mile 0.000621371\n"
                       "yard   \n"                              // takes the next line's number
                       "1.0936132983377078\n";
    for (int i = 0; i < 6; i++)
        text += "u" + std::to_string(i) + " " + std::to_string(i + 1) + "\n";  // 12 to 17
    text += "u15 15\nu16 16\n";                                                 // 18: ignored
    for (int g = 2; g <= 20; g++)
        text += "*g" + std::to_string(g) + "\nx 1\n";
    text += "*g21\nx 1\n";                                                      // 58: ignored
    text += "*g22\njust words\n3 x\n";  // past the reading's end: no finding of their own
    cfgfile f(text);
    std::string p = f.path;
    cliresult r = runcli({"--check", f.path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Checking " + p + "\n" +
              p + ":3: \"# source: NIST SP 811, checked 2024\" gives 2 transforms, one after each "
                  "number\n" +
              p + ":5: \"centimetre 100 cm\" ends in words without a number: every reading drops "
                  "them\n" +
              p + ":6: \"just words\" ends in words without a number: every reading drops them\n" +
              p + ":7: \"km 1000 2000\" gives 2 transforms, one after each number\n" +
              p + ":8: \"statute   \" ends in words without a number: every reading drops them\n" +
              p + ":18: \"metre\" holds 14 transforms already: every reading ignores the "
                  "transforms from here to the end of its group\n" +
              p + ":58: the table holds 20 base units already: every reading ignores the group "
                  "that begins here and everything after it\n" +
              p + ": 7 findings in 20 base units and 33 transforms\n");

    // A file name with a line end in it is spelled out.
    std::string odd = std::string(f.path) + "\nx";
    ASSERT_EQ(rename(f.path, odd.c_str()), 0);
    r = runcli({"--check", odd});
    ASSERT_EQ(rename(odd.c_str(), f.path), 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1)),
              "Checking " + p + "\\x0Ax\n" + p +
                  "\\x0Ax:3: \"# source: NIST SP 811, checked 2024\" gives 2 transforms, one after each number");
}

// A pipe is checked in memory that does not grow with it: 64 MiB through
// a pipe, with the program's data held to 32 MiB.
TEST(CheckMode, APipeIsCheckedInBoundedMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's own memory counts against the limit";
#endif
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        struct rlimit lim = {32 << 20, 32 << 20};
        int fds[2];
        if (setrlimit(RLIMIT_DATA, &lim) != 0 || pipe(fds) != 0)
            _exit(40);
        pid_t writer = fork();
        if (writer == 0) {
            close(fds[0]);
            std::string chunk = "*metre\nfoot 3.28\n";
            chunk.resize(1 << 20, '\n');
            for (int i = 0; i < 64; i++)
                if (write(fds[1], chunk.data(), chunk.size()) != (ssize_t)chunk.size())
                    _exit(1);
            _exit(0);
        }
        close(fds[1]);
        cliresult r = runcli({"--check", "/dev/fd/" + std::to_string(fds[0])});
        _exit(r.out.find(": 1 finding in 20 base units and 20 transforms\n") != std::string::npos
                  ? 0 : 41);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Names longer than a save keeps, and content after a Ctrl-Z, which no
// reading reads: each a finding with its line (and the Ctrl-Z's offset).
TEST(CheckMode, LongNamesAndWhatFollowsACtrlZ)
{
    std::string groups;
    for (int g = 1; g <= 21; g++)
        groups += "*g" + std::to_string(g) + "\nx 1\n";
    struct {
        std::string text;
        std::vector<std::string> findings;
        std::string summary;
    } cases[] = {
        {"*Length\r\nm 1\r\nbbbbbbbbbbbbbbbbbbbbbb 3\r\nseventeen_letters 2\r\n",
         {":3: \"bbbbbbbbbbbbbbbbbbbbbb 3\" has a name longer than 17 characters: a save keeps only "
          "its first 17"},
         "1 finding in 1 base units and 3 transforms"},
        {"*A base of a long name\nm 1\n*Length_of_17_abc\nm 1\n",
         {":1: \"*A base of a long name\" has a name longer than 17 characters: a save keeps only "
          "its first 17"},
         "1 finding in 2 base units and 2 transforms"},
        {"*Length\nm 1\n\x1a\n*Old\nx 1\n",
         {":3: a Ctrl-Z at offset 12 ends the file for every reading: the 10 bytes after it are "
          "never read"},
         "1 finding in 1 base units and 1 transforms"},
        {"notes \x1a more\n*Length\nm 1\n",
         {":1: a Ctrl-Z at offset 6 ends the file for every reading: the 18 bytes after it are "
          "never read",
          ": holds no base unit: a table begins at the first \"*\" of its file"},
         "2 findings in 0 base units and 0 transforms"},
        {"*Length\nm 1\n\x1a\r\n \x1a\n", {}, "0 findings in 1 base units and 1 transforms"},
        {groups + "\n\x1alost\n",
         {":41: the table holds 20 base units already: every reading ignores the group that "
          "begins here and everything after it",
          ":44: a Ctrl-Z at offset 181 ends the file for every reading: the 5 bytes after it are "
          "never read"},
         "2 findings in 20 base units and 20 transforms"},
    };
    for (const auto& c : cases) {
        cfgfile f(c.text);
        std::string p = f.path, want = "Checking " + p + "\n";
        for (const std::string& line : c.findings)
            want += p + line + "\n";
        cliresult r = runcli({"--check", f.path});
        EXPECT_EQ(r.out, want + p + ": " + c.summary + "\n") << c.text;
        EXPECT_EQ(r.status, c.findings.empty() ? 0 : 1) << c.text;
    }
}

// Another program that cuts the file short while --check reads it ends the
// check with a message, never with a crash, at whatever moment it comes.
TEST(CheckMode, AFileCutShortMeanwhileIsReported)
{
    std::string text(24 << 20, '\n');
    text += "*metre\nfoot 3.28\n";
    cfgfile f(text);
    bool cut = false;
    for (int delay = 0; delay <= 10000 && !cut; delay += 250) {
        ASSERT_EQ(truncate(f.path, 0), 0);
        std::ofstream(f.path, std::ios::binary) << text;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            cliresult r = runcli({"--check", f.path});
            _exit(r.status == 2 && r.err.find("was cut short by another program") != std::string::npos
                      ? 42 : r.status);
        }
        usleep(delay);
        ASSERT_EQ(truncate(f.path, 4096), 0);
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << " after "
                                       << delay << " us";
        cut |= WEXITSTATUS(status) == 42;
        EXPECT_TRUE(WEXITSTATUS(status) == 42 || WEXITSTATUS(status) <= 1) << WEXITSTATUS(status);
    }
    EXPECT_TRUE(cut) << "no check was under way when the file was cut";
}
