// The command-line modes beside the screen: --convert prints the screen's
// conversion table as plain text, --check reports a table's doubtful
// entries. Both through the command line, as a script calls them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/tools.h"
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

}  // namespace

TEST(ConvertMode, DefaultTableInchesLineUpForGrepAndAwk)
{
    cliresult r = runcli({"--convert", "12.5", "inch", DEFAULTCFG});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "millimetre              25.400000000 = 317.5\n"
              "centimetre               2.540000000 = 31.75\n"
              "metre                    0.025400000 = 0.3175\n"
              "foot                     0.083333333 = 1.04166666666667\n"
              "yard                     0.027777778 = 0.347222222222222\n"
              "thou                  1000.000000000 = 12500\n"
              "point                   72.000000000 = 900\n"
              "pica                     6.000000000 = 75\n"
              "hand                     0.250000000 = 3.125\n");
}

TEST(ConvertMode, DefaultFileIsConvertCfgInTheCurrentDirectory)
{
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(KESTRUM_SOURCE_DIR), 0);
    cliresult r = runcli({"--convert", "1", "mile"});
    ASSERT_EQ(chdir(here), 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(firstline(r.out), "kilometre                1.609344000 = 1.609344");
}

TEST(ConvertMode, BaseByExactNameNumberOrUniquePrefix)
{
    struct {
        const char* arg;
        const char* first;  // the first line names the base unit found
    } cases[] = {
        {"kilometre", "metre                 1000.000000000 = 1000"},  // exact, though a prefix of kilometre/hour
        {"2", "metre                 1000.000000000 = 1000"},          // grid number
        {"20", "radian                   0.017453293 = 0.0174532925199433"},
        {"kilometre/", "metre/second             0.277777778 = 0.277777777777778"},
        {"SQUARE", "square kilometre         0.000001000 = 1e-06"},
        {"Us g", "litre                    3.785411784 = 3.785411784"},
        {"deg", "radian                   0.017453293 = 0.0174532925199433"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", "1", c.arg, DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << c.arg << ": " << r.err;
        EXPECT_EQ(firstline(r.out), c.first) << c.arg;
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
    };
    for (const auto& c : cases) {
        cliresult r = runcli({"--convert", c.qty, "inch", DEFAULTCFG});
        EXPECT_EQ(r.status, 0) << c.qty << ": " << r.err;
        std::string line = firstline(r.out);
        EXPECT_EQ(line.substr(line.find(" = ") + 3), c.product) << c.qty;
    }
}

TEST(ConvertMode, EveryErrorIsOneLineAndStatus2)
{
    cfgfile empty("");
    struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--convert", "12,5", "inch", DEFAULTCFG},
         "kestrum: '12,5' is not a number (write it like 12.5 or 1.5e-3)\n"},
        {{"--convert", "abc", "inch", DEFAULTCFG},
         "kestrum: 'abc' is not a number (write it like 12.5 or 1.5e-3)\n"},
        {{"--convert", "kilo", "1", DEFAULTCFG},
         "kestrum: 'kilo' is not a number (write it like 12.5 or 1.5e-3)\n"},
        {{"--convert", "1", "kilo", DEFAULTCFG},
         "kestrum: 'kilo' matches several base units: kilometre (2), kilogram (11), "
         "kilometre/hour (14)\n"},
        {{"--convert", "1", "furlong", DEFAULTCFG},
         "kestrum: no base unit 'furlong' in " + DEFAULTCFG + "\n"},
        {{"--convert", "1", "21", DEFAULTCFG}, "kestrum: no base unit '21' in " + DEFAULTCFG + "\n"},
        {{"--convert", "1", "inch", empty.path},
         std::string("kestrum: no base unit 'inch' in ") + empty.path + "\n"},
        {{"--convert", "1", "inch", "/nonexistent/units.cfg"},
         "kestrum: cannot read /nonexistent/units.cfg: No such file or directory\n"},
        {{"--convert", "1", "inch", KESTRUM_SOURCE_DIR},
         "kestrum: cannot read " KESTRUM_SOURCE_DIR ": Is a directory\n"},
        {{"--convert", "1"}, "kestrum: --convert takes QTY BASE [FILE] (kestrum --help)\n"},
        {{"--convert", "1", "inch", DEFAULTCFG, "more"},
         "kestrum: --convert takes QTY BASE [FILE] (kestrum --help)\n"},
    };
    for (const auto& c : cases) {
        cliresult r = runcli(c.args);
        EXPECT_EQ(r.status, 2) << c.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
    }
    // Not numbers, though strtod would take some of them.
    for (const char* q : {"", ".", "-", "1e", "1e+", "e5", "inf", "nan", "0x10", " 5", "5 ",
                          "1.2.3", "--5", "1e999"}) {
        cliresult r = runcli({"--convert", q, "inch", DEFAULTCFG});
        EXPECT_EQ(r.status, 2) << "'" << q << "'";
        EXPECT_EQ(r.out, "");
    }
}

TEST(ConvertMode, WideAndInfiniteFactorsKeepTheColumnsAligned)
{
    // NUL bytes and control bytes in a name must not reach the terminal.
    const char text[] = "*Big\r\nhuge 123456789012\r\nnone 1e999\r\nneg -1e999\r\n"
                        "bell\x07 2\r\n*a\0b\r\nc 1\r\n";
    cfgfile f(std::string(text, sizeof text - 1));
    cliresult r = runcli({"--convert", "2", "big", f.path});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "huge              123456789012.000000000 = 246913578024\n"
              "none                                 Inf = Inf\n"
              "neg                                 -Inf = -Inf\n"
              "bell?                        2.000000000 = 4\n");
    r = runcli({"--convert", "0", "2", f.path});
    EXPECT_EQ(r.out, "c                        1.000000000 = 0\n");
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
    cliresult r = runcli({"--check", "/nonexistent/units.cfg"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "kestrum: cannot read /nonexistent/units.cfg: No such file or directory\n");
    r = runcli({"--check", "a", "b"});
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
