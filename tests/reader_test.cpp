// The configuration reader over files in memory: one table of file contents
// and the table each gives, then the file choice and the locale.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

using namespace std::string_literals;

// The title becomes both the test's name and its failure message. Expected tables are compared as
// text: groups parted by line ends, each a base name followed by "|name=factor" for its
// transforms.
struct readcase {
    const char* what;
    // A std::string because some contents hold NUL bytes. Such a case needs the s suffix on its
    // literal, or the text would end at the first NUL.
    std::string file;
    std::string table;  // dump() of the table read
};

// Must stay above CASES: both are built at start-up in the order they are written here, and CASES
// copies these bytes.
const std::string NUL17(17, '\0');

// Both ends are included, so lines(1, 15) is one transform more than a group keeps and pairs with
// dumps(1, 14).
std::string lines(int from, int to)  // "u1 1\n" ... as transform lines
{
    std::string r;
    for (int i = from; i <= to; i++)
        r += "u" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return r;
}

std::string dumps(int from, int to)
{
    std::string r;
    for (int i = from; i <= to; i++)
        r += "|u" + std::to_string(i) + "=" + std::to_string(i);
    return r;
}

// Numbers run from 0 to n - 1, and each group's one factor is its own number, so a group stored in
// the wrong record shows in the dump.
std::string groups(int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += "*G" + std::to_string(i) + "\nx " + std::to_string(i) + "\n";
    return r;
}

// The line end goes before every group but the first, as dump() parts them. groups(22) is checked
// against groupdumps(20), that is G0 to G19.
std::string groupdumps(int n)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += (i ? "\n" : "") + "G"s + std::to_string(i) + "|x=" + std::to_string(i);
    return r;
}

// A word that finds no number is joined to the next by one blank, and that blank counts towards
// the 17 bytes: "abcdefghijklmnop" has 16, the blank makes 17, and "qrs" is lost. A number with no
// word before it gives an entry with an empty name, hence "|=2000". After "km 1" the blank starts
// a new entry, which is why "m 2" is stored as " m". In "\x1a" "3" the literal is split because
// the escape would otherwise take the 3 as a further hex digit.
const readcase CASES[] = {
    {"empty file", "", ""},
    {"no marker", "just notes\nkm 1\n", ""},
    {"preamble passed over", "notes km 1\n*Length\nm 1\n", "Length|m=1"},
    {"the example", "Units for the workshop; this line is never read.\n*Length\nm 1\nkm 0.001\n"
                    "statute mile 0.000621371\ninch 39.37007874\n*Mass\nkg 1\npound 2.20462262\n*Speed\n",
     "Length|m=1|km=0.001|statute mile=0.000621371|inch=39.37007874\nMass|kg=1|pound=2.20462262\nSpeed"},
    {"two markers are one", "**Length\nm 1\n", "Length|m=1"},
    {"marker as last byte", "notes*", ""},
    {"markers at the end", "*A\nm 1\n***", "A|m=1"},
    {"marker alone keeps its place", "*\n*B\nx 1\n", "\nB|x=1"},
    {"group without transforms keeps its record", "*A\n*B\nm 1\n", "A\nB|m=1"},
    {"base name cut at 17", "*abcdefghijklmnopqrst\nm 1\n", "abcdefghijklmnopq|m=1"},
    {"marker and blanks inside a base name", "*a *b\0c\nm 1\n"s, "a *b~c|m=1"},
    {"base name at the end of the file", "*Len", "Len"},
    // The transform lines.
    {"km 0.001", "*B\nkm 0.001\n", "B|km=0.001"},
    {"km without number", "*B\nkm\n", "B"},
    {"blanks inside a name", "*B\nstatute   mile 1609.344\n", "B|statute mile=1609.344"},
    {"leading blanks", "*B\n   inch 0.0254\n", "B| inch=0.0254"},
    {"word after the number", "*B\nkm 1000 extra\n", "B|km=1000"},
    {"two numbers", "*B\nkm 1000 2000\n", "B|km=1000|=2000"},
    {"tab belongs to the word", "*B\nkm\t1000\n", "B"},
    {"marker after a number", "*B\ncm 0.01*Mass\nkg 1\n", "B|cm=0.01\nMass|kg=1"},
    {"lone sign consumed", "*B\nx -y 5\n", "B|x y=5"},
    {"lone plus consumed", "*B\nx +y 5\n", "B|x y=5"},
    {"number on the next line", "*B\nkm   \n1000\n", "B|km=1000"},
    {"name on the next line", "*B\nkm   \nm 1\n", "B|m=1"},
    {"number forms", "*B\nmm 1e3\nmm 5e\nmm .5\nmm 1.2.3\nmm +2\n", "B|mm=1000|mm=5|mm=0.5|mm=1.2|mm=2"},
    // More of the number syntax.
    {"exponent forms", "*B\na 1e+\nb 1E2\nc 1e+5\nd 2e-1\ne 1.e1\n", "B|a=1|b=100|c=1e+05|d=0.2|e=10"},
    {"points and signs", "*B\na .\nb -.5\nc ...\nd -0\n", "B|a=0|b=-0.5|c=0|d=-0"},
    {"run goes on after the exponent", "*B\na 1e5.5 2\n", "B|a=1e+05|=2"},
    {"second point ends the value, not the run", "*B\na 1.2.3e5 2\n", "B|a=1.2|=2"},
    {"no words for infinity", "*B\nx inf\ny 1\n", "B|y=1"},
    {"no hexadecimal", "*B\nx 0x10\n", "B|x=0"},
    {"overflow and underflow", "*B\nbig 1e999\nsmall 1e-999\nneg -1e999\n", "B|big=inf|small=0|neg=-inf"},
    {"tab after blanks is white space", "*B\nx \t5\n", "B|x=5"},
    {"search passes over line ends and blanks", "*B\nkm \n\n  1000\n", "B|km=1000"},
    {"entry after a number on the same line", "*B\nkm 1 m 2\n", "B|km=1| m=2"},
    {"name cut at 17", "*B\nabcdefghijklmnopqrstu 5\n", "B|abcdefghijklmnopq=5"},
    {"joining blank fills the name", "*B\nabcdefghijklmnop qrs 5\n", "B|abcdefghijklmnop =5"},
    {"failed search at a marker", "*A\nkm  *B\nm 1\n", "A\nB|m=1"},
    {"dropped name leaves no trace", "*A\nm 1\nkm\n*B\ncm 2\n", "A|m=1\nB|cm=2"},
    {"NULs join words", "*B\nk\0\0m 1\n"s, "B|k m=1"},
    {"NULs before a number", "*B\n\0\0 7\n"s, "B|=7"},
    {"line of 17 NULs adds nothing", "*A\nm 1\r\n" + NUL17 + "\r\n", "A|m=1"},
    {"file ends in blanks after a name", "*A\nm 1\nkm  ", "A|m=1"},
    {"file ends in NULs after a name", "*A\nm 1\nkm\0\0"s, "A|m=1"},
    // Bytes.
    {"CR LF reads as LF", "*A\r\nm 1\r\nkm 2\r\n*B\r\n", "A|m=1|km=2\nB"},
    {"CR dropped anywhere", "*A\nk\rm 1\r2\n", "A|km=12"},
    {"Ctrl-Z ends the content", "*A\nm 1\n\x1a*B\nx 2\n", "A|m=1"},
    {"Ctrl-Z inside a number", "*A\nm 12\x1a" "3\n", "A|m=12"},
    {"Ctrl-Z in the preamble", "notes\x1a*A\nm 1\n", ""},
    // Limits.
    {"15th transform and what follows it ignored", "*A\n" + lines(1, 15) + "extra 3\n*B\nq 1\n",
     "A" + dumps(1, 14) + "\nB|q=1"},
    {"14th transform followed by a marker", "*A\n" + lines(1, 13) + "u14 14*B\nq 1\n", "A" + dumps(1, 14) + "\nB|q=1"},
    {"21st group ignored", groups(22), groupdumps(20)},
};

// GoogleTest finds this by the argument's namespace, so it must stay beside readcase; without it a
// parameter is printed as raw bytes.
void PrintTo(const readcase& c, std::ostream* os) { *os << c.what; }

class Reader : public ::testing::TestWithParam<readcase> {};

TEST_P(Reader, GivesTable)
{
    const readcase& c = GetParam();
    base table[MAXBASE];
    filltable(table);  // the reader must empty what it does not fill
    readfrom(c.file, table);
    EXPECT_EQ(dump(table), c.table) << c.what;
    EXPECT_TRUE(wellformed(table)) << c.what;
}

// GoogleTest accepts only letters, digits and underscores here and no name twice, so titles must
// still differ after casename().
INSTANTIATE_TEST_SUITE_P(Cases, Reader, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<readcase>& i) { return casename(i.param.what); });

// Only what can decide the value is kept, and it still decides it exactly:
// 2^53+1 is a tie that rounds down to even unless a digit far behind says
// the value is above it.
TEST(ReaderNumbers, LongNumbersKeepTheirExactValue)
{
    // In the second number the 1000 zeros and the 1 are 1001 digits, so e-1001 puts the point back
    // behind the 3 and leaves a value just above the tie, which rounds up to ...994. In the last,
    // the second point ends the value before a digit has come, which gives 0.
    struct {
        std::string number;
        double value;
    } cases[] = {
        {"9007199254740993", 9007199254740992.0},
        {"9007199254740993" + std::string(1000, '0') + "1e-1001", 9007199254740994.0},
        {"0." + std::string(1000000, '0') + "1", 0.0},
        {"1" + std::string(1000000, '0'), INFINITY},
        {std::string(1000000, '0') + "12.5", 12.5},
        {"1e" + std::string(1000000, '9'), INFINITY},
        {"1e-" + std::string(1000000, '9'), 0.0},
        {std::string(1000000, '.') + "5", 0.0},
    };
    for (auto& c : cases) {
        base table[MAXBASE];
        readfrom("*A\nx " + c.number + "\n", table);
        // The factor below means something only if a transform was stored. The cut to 40
        // characters keeps a million digits out of the message.
        ASSERT_EQ(table[0].count, 1) << c.number.substr(0, 40);
        EXPECT_EQ(table[0].xforms[0].factor, c.value) << c.number.substr(0, 40);
    }
}

// Every number reads as the C library's correctly rounded conversion
// gives it: short ones, whose value is worked out in one rounding, and the
// long or large ones beside them that take the whole conversion.
TEST(ReaderNumbers, ValuesAreCorrectlyRounded)
{
    std::vector<std::string> numbers = {"0.3048", "1609.344", "4.184", "0.45359237", "1e22", "1e23", "1e-22",
                                        "1e-23", "123456789012345", "1234567890123456", "0.1", "-0.1",
                                        "9007199254740993", "8.98846567431158e307", "2.2250738585072014e-308",
                                        "4.9e-324", "5e-325", "1.7976931348623157e308", "000.000120", "12.e3"};
    unsigned seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 4000; i++) {
        std::string digits = std::to_string(next() % 1000000) + std::to_string(next() % 1000000000) +
                             std::to_string(next() % 100000);
        digits = digits.substr(0, 1 + next() % digits.size());
        size_t point = next() % (digits.size() + 1);
        std::string n = digits.substr(0, point) + "." + digits.substr(point);
        if (next() % 2)
            n += "e" + std::to_string((int)(next() % 80) - 40);
        numbers.push_back((next() % 4 ? "" : "-") + n);
    }
    // Whole tables of them, every group full.
    const size_t pertable = MAXBASE * MAXXFORM;
    for (size_t from = 0; from < numbers.size(); from += pertable) {
        std::string text;
        size_t to = std::min(numbers.size(), from + pertable);
        for (size_t i = from; i < to; i++)
            text += ((i - from) % MAXXFORM ? "" : "*G\n") + ("u " + numbers[i] + "\n");
        base table[MAXBASE];
        readfrom(text, table);
        for (size_t i = from; i < to; i++) {
            const base& b = table[(i - from) / MAXXFORM];
            ASSERT_EQ(b.count, (int)std::min<size_t>(MAXXFORM, to - from - (i - from) / MAXXFORM * MAXXFORM));
            EXPECT_EQ(b.xforms[(i - from) % MAXXFORM].factor, strtod(numbers[i].c_str(), nullptr)) << numbers[i];
        }
    }
}

// Hostile shapes read to the end without trouble.
TEST(ReaderNumbers, FloodsAndLongLines)
{
    base table[MAXBASE];
    // Each run is 1048576 bytes, far more than one buffer. The NULs count as blanks, so 5 gets an
    // empty name; "m", the joining blank and 15 of the x fill the 17 bytes of the second name.
    readfrom("*A\n" + std::string(1 << 20, '\0') + "5\nm " + std::string(1 << 20, 'x') + " 2\n*" +
                 std::string(1 << 20, 'y') + "\n",
             table);
    EXPECT_EQ(dump(table), "A|=5|m xxxxxxxxxxxxxxx=2\nyyyyyyyyyyyyyyyyy");
}

// GoogleTest builds a new fixture for each test, so no test sees another's files.
struct Config : ::testing::Test {
    // mkdtemp() writes the real name over the six X, so this has to be a writable array.
    char dir[64] = "/tmp/kestrum-reader-XXXXXX";
    void SetUp() override { ASSERT_TRUE(mkdtemp(dir)); }
    // Runs even when an ASSERT has ended the test early. The path is absolute, so the current
    // directory does not matter.
    void TearDown() override
    {
        std::string cmd = "rm -rf "s + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
};

// The whole argument names the file, however long; a missing file gives an
// empty table and is not created.
TEST_F(Config, WholeArgumentNamesTheFile)
{
    std::string path = std::string(dir) + "/a-rather-long-name-for-a-table.cfg";
    writefile(path, "*Length\nm 1\n");
    char prog[] = "kestrum";
    std::string arg = path;
    char* argv[] = {prog, arg.data(), nullptr};
    base table[MAXBASE];
    FILE* f = loadargs(table, 2, argv)->file;
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(configname, path.c_str());
    EXPECT_EQ(dump(table), "Length|m=1");
    fclose(f);

    std::string missing = std::string(dir) + "/missing.cfg";
    char* argv2[] = {prog, missing.data(), nullptr};
    filltable(table);
    EXPECT_EQ(loadargs(table, 2, argv2)->file, nullptr);
    EXPECT_EQ(dump(table), "");
    EXPECT_TRUE(wellformed(table));
    EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST_F(Config, DefaultName)
{
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir), 0);
    writefile("convert.cfg", "*Mass\nkg 1\n");
    char prog[] = "kestrum";
    char* argv[] = {prog, nullptr};
    base table[MAXBASE];
    FILE* f = loadargs(table, 1, argv)->file;
    EXPECT_EQ(chdir(cwd), 0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(configname, "convert.cfg");
    EXPECT_EQ(dump(table), "Mass|kg=1");
    fclose(f);
}

// The file is opened for reading only, and what cannot hold a table never
// holds up the start: a pipe is read to its end, a FIFO without a writer is
// an empty file, a directory or a device gives an empty table at once.
TEST_F(Config, OnlyFilesAndPipesAreReadAndNothingBlocks)
{
    std::string ro = std::string(dir) + "/readonly.cfg";
    writefile(ro, "*Length\nm 1\n");
    ASSERT_EQ(chmod(ro.c_str(), 0444), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    ASSERT_EQ(write(p[1], "*Mass\nkg 1\n", 12), 12);
    close(p[1]);  // a writer that has finished, as a process substitution's
    std::string piped = "/dev/fd/" + std::to_string(p[0]);
    std::string fifo = std::string(dir) + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct {
        std::string path;
        bool opened;
        const char* table;
    } cases[] = {
        {ro, true, "Length|m=1"},
        {piped, true, "Mass|kg=1"},
        {fifo, true, ""},
        {dir, false, ""},
        {"/dev/zero", false, ""},
        {"/dev/null", false, ""},
    };
    for (auto& c : cases) {
        char prog[] = "kestrum";
        char* argv[] = {prog, c.path.data(), nullptr};
        base table[MAXBASE];
        filltable(table);
        FILE* f = loadargs(table, 2, argv)->file;
        EXPECT_EQ(f != nullptr, c.opened) << c.path;
        EXPECT_EQ(dump(table), c.table) << c.path;
        if (f)
            fclose(f);
    }
    close(p[0]);
}

// A decimal comma in the user's locale changes neither reading nor writing.
TEST(Locale, DecimalCommaChangesNothing)
{
    std::string why;
    if (!commalocale(&why))
        GTEST_SKIP() << why;
    base table[MAXBASE];
    // The comma ends the number, so x is 1 and ",5" is a word without a number, which is dropped.
    // A conversion that followed the locale could give 1.5 for x, or 0 for km.
    readfrom("*A\nkm 0.001\nx 1,5\n", table);
    EXPECT_EQ(dump(table), "A|km=0.001|x=1");
    // Saved while the comma locale is still set, or the checks on the text would prove nothing.
    std::string saved = savetostring("", table);
    // The locale belongs to the whole process, so it is put back before later tests run.
    setlocale(LC_ALL, "C");
    EXPECT_NE(saved.find("0.001000000"), std::string::npos);
    EXPECT_EQ(saved.find(','), std::string::npos);
}

}  // namespace
