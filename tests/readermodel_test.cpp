// A second configuration reader, written plainly byte by byte from the file
// format's rules over a string in memory, read beside the real one. The real
// reader takes short cuts for speed (whole buffers searched for "*", lines
// of names without numbers passed sixteen bytes at a time, long numbers cut
// to the digits that matter); each short cut must give exactly the table
// the plain rules give. Both read hand-made tricky files, seeded random
// files built from the bytes the format cares about, and files that put the
// real reader's buffer end at every byte of a tricky stretch. The tables
// are compared whole: all 20 records, names byte for byte, counts, and
// factors bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

using namespace std::string_literals;

constexpr int END = -1;       // no more readable content
constexpr int NOBACK = -2;    // nothing put back
constexpr int CTRLZ = 26;
constexpr int BLOCK = 65536;  // the real reader fetches this much at a time

// The file's bytes as the format reads them: a carriage return is dropped,
// a Ctrl-Z ends the content for good, and one byte can be put back.
struct model {
    const std::string& s;
    size_t i = 0;
    bool ended = false;
    int back = NOBACK;

    int get()
    {
        if (back != NOBACK) {
            int c = back;
            back = NOBACK;
            return c;
        }
        while (!ended && i < s.size()) {
            int c = (unsigned char)s[i++];
            if (c == '\r')
                continue;
            if (c == CTRLZ)
                ended = true;
            else
                return c;
        }
        return END;
    }

    // At the end there is nothing to put back.
    void unget(int c)
    {
        if (c != END)
            back = c;
    }
};

bool isword(int c) { return c != ' ' && c != 0 && c != '*' && c != '\n' && c != END; }
bool iswhite(int c) { return c == ' ' || c == '\t' || c == '\n' || c == 11 || c == 12 || c == '\r'; }
bool isdigit_(int c) { return c >= '0' && c <= '9'; }

// The longest well-formed decimal number at the start of a run: sign,
// digits with at most one point (at least one digit), then an exponent
// letter only when a sign-optional run of digits follows it.
std::string wellformed(const std::string& run)
{
    size_t i = 0;
    if (i < run.size() && (run[i] == '+' || run[i] == '-'))
        i++;
    bool point = false;
    int digits = 0;
    for (; i < run.size(); i++) {
        if (isdigit_(run[i]))
            digits++;
        else if (run[i] == '.' && !point)
            point = true;
        else
            break;
    }
    if (digits == 0)
        return "";
    size_t end = i;
    if (i < run.size() && (run[i] == 'e' || run[i] == 'E')) {
        size_t j = i + 1;
        if (j < run.size() && (run[j] == '+' || run[j] == '-'))
            j++;
        size_t k = j;
        while (k < run.size() && isdigit_(run[k]))
            k++;
        if (k > j)
            end = k;
    }
    return run.substr(0, end);
}

// The number search, step by step: white space, an optional sign, a digit
// or point or failure (the sign stays consumed), digits and points, then
// once an exponent letter and, when a sign or digit follows, that and more
// digits and points. The byte after the run is put back.
bool search(model& in, double* value)
{
    static locale_t cloc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    std::string run;
    int c = in.get();
    while (iswhite(c))
        c = in.get();
    if (c == '+' || c == '-') {
        run += (char)c;
        c = in.get();
    }
    if (!isdigit_(c) && c != '.') {
        in.unget(c);
        return false;
    }
    for (; isdigit_(c) || c == '.'; c = in.get())
        run += (char)c;
    if (c == 'e' || c == 'E') {
        run += (char)c;
        c = in.get();
        if (c == '+' || c == '-' || isdigit_(c)) {
            run += (char)c;
            for (c = in.get(); isdigit_(c) || c == '.'; c = in.get())
                run += (char)c;
        }
    }
    in.unget(c);
    std::string num = wellformed(run);
    *value = num.empty() ? 0.0 : strtod_l(num.c_str(), nullptr, cloc);
    return true;
}

// Step 4: the entries of one group, from c, its first byte. Returns "*"
// when a marker ended the group (consumed, or put back by a failed search:
// a run of markers counts as one, so step 2 reads it again harmlessly), or
// END.
int entries(model& in, base* b, int c)
{
    char name[NAMELEN];
    int len = 0;
    bool more = false;
    for (;;) {
        if (!more)
            len = 0;  // (a)
        more = false;
        for (; isword(c); c = in.get())  // (b)
            if (len < NAMELEN)
                name[len++] = (char)c;
        int met = c;
        if (c == ' ' || c == 0) {  // (c)
            while (c == ' ' || c == 0)
                c = in.get();
            met = c;  // the stop byte
            in.unget(c);
            double v;
            if (search(in, &v)) {
                xform* x = &b->xforms[b->count++];
                memset(x->name, 0, NAMELEN);
                memcpy(x->name, name, len);
                x->factor = v;
            } else if (isword(met)) {
                if (len < NAMELEN)
                    name[len++] = ' ';
                more = true;
            }
        }
        // (d) a line end, "*" or the end after the word: the name is dropped.
        if (b->count == MAXXFORM)  // (e)
            do
                met = in.get();
            while (met != '*' && met != END);
        if (met == '*')  // (f)
            return '*';
        c = in.get();
        while (c == '\n')
            c = in.get();
        if (c == '*' || c == END)
            return c;
    }
}

// The whole reading, steps 1 to 6, into a table that starts empty.
void modelread(const std::string& file, base* table)
{
    memset(table, 0, sizeof(base) * MAXBASE);
    model in{file};
    int groups = 0;
    int c = in.get();
    while (c != '*' && c != END)  // 1
        c = in.get();
    while (c == '*') {
        c = in.get();  // 2
        if (c == '*')
            continue;
        if (c == END || groups == MAXBASE)
            break;
        base* b = &table[groups++];  // 3
        b->count = 0;
        memset(b->name, 0, NAMELEN);
        for (int n = 0; c != '\n' && c != END; c = in.get())
            if (n < NAMELEN)
                b->name[n++] = (char)c;
        c = in.get();
        while (c == '\n')
            c = in.get();
        c = entries(in, b, c);
    }
    for (int i = groups; i < MAXBASE; i++)  // 6
        clearbase(&table[i]);
}

// Bytes as text for a message: printable ones as they are, others escaped,
// a long file cut short.
std::string visible(const std::string& s, size_t from = 0, size_t most = 160)
{
    std::string r;
    for (size_t i = from; i < s.size() && i < from + most; i++) {
        unsigned char c = s[i];
        if (c >= 32 && c < 127 && c != '\\') {
            r += (char)c;
        } else {
            char e[8];
            snprintf(e, sizeof e, "\\x%02x", c);
            r += e;
        }
    }
    if (s.size() > from + most)
        r += "...(" + std::to_string(s.size()) + " bytes)";
    return r;
}

std::string shownname(const char* n) { return visible(std::string(n, NAMELEN)); }

uint64_t bits(double d)
{
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return u;
}

// The first difference between two tables, or "" when there is none.
std::string differ(const base* want, const base* got)
{
    char m[400];
    for (int i = 0; i < MAXBASE; i++) {
        const base& w = want[i];
        const base& g = got[i];
        if (memcmp(w.name, g.name, NAMELEN) != 0)
            return "base " + std::to_string(i) + " name: model \"" + shownname(w.name) + "\", reader \"" +
                   shownname(g.name) + "\"";
        if (w.count != g.count) {
            snprintf(m, sizeof m, "base %d count: model %d, reader %d", i, w.count, g.count);
            return m;
        }
        for (int j = 0; j < MAXXFORM; j++) {
            const xform& wx = w.xforms[j];
            const xform& gx = g.xforms[j];
            if (memcmp(wx.name, gx.name, NAMELEN) != 0)
                return "base " + std::to_string(i) + " slot " + std::to_string(j) + " name: model \"" +
                       shownname(wx.name) + "\", reader \"" + shownname(gx.name) + "\"";
            if (bits(wx.factor) != bits(gx.factor)) {
                snprintf(m, sizeof m, "base %d slot %d factor: model %.17g, reader %.17g", i, j, wx.factor,
                         gx.factor);
                return m;
            }
        }
    }
    return "";
}

// Reads a file with both readers; returns their first difference, or "".
// The real reader gets a table full of leftovers, so that a record it
// forgets to empty shows.
std::string compare(const std::string& file)
{
    static base want[MAXBASE], got[MAXBASE];
    modelread(file, want);
    filltable(got);
    // A stream over the bytes in memory; the real reader fetches from it in
    // the same blocks as from a file.
    FILE* f = file.empty() ? tmpfile() : fmemopen((void*)file.data(), file.size(), "r");
    if (!f)
        return "no stream";
    readtable(f, got);
    fclose(f);
    return differ(want, got);
}

// Hand-made files at the corners of the rules.
struct tricky {
    const char* what;
    std::string file;
};

std::string numberlines(int n)
{
    std::string r;
    for (int i = 1; i <= n; i++)
        r += "u" + std::to_string(i) + " " + std::to_string(i) + "\n";
    return r;
}

std::string groupsof(int n, const std::string& each)
{
    std::string r;
    for (int i = 0; i < n; i++)
        r += "*G" + std::to_string(i) + "\n" + each;
    return r;
}

// 2^53 + 1, a tie between two doubles, with a 1 as significant digit n
// (from 18 on): the value lies just above the tie, however far back the 1.
std::string tie(int n)
{
    return "9007199254740993" + std::string(n - 17, '0') + "1e-" + std::to_string(n - 16);
}

// A number in decimal digits times a small factor, exactly.
std::string times(std::string d, int m)
{
    int carry = 0;
    for (size_t i = d.size(); i-- > 0;) {
        int v = (d[i] - '0') * m + carry;
        d[i] = (char)('0' + v % 10);
        carry = v / 10;
    }
    for (; carry; carry /= 10)
        d.insert(0, 1, (char)('0' + carry % 10));
    return d;
}

std::string pow5(int n)
{
    std::string d = "1";
    for (int i = 0; i < n; i++)
        d = times(d, 5);
    return d;
}

// Exact ties whose digits run to hundreds of places: 2^-1075 (between 0
// and the smallest double, rounds to 0), 3 * 2^-1075 (rounds to the even
// 2^-1073), each with a 1 far behind (rounds up), and 1 + 3 * 2^-53
// (rounds to the even 1 + 2^-51), as 10^53 + 3 * 5^53 times 10^-53.
std::string longties()
{
    std::string one = pow5(1075), three = times(pow5(1075), 3), near1 = times(pow5(53), 3);
    near1 = "1" + std::string(53 - near1.size(), '0') + near1;
    return "*A\na " + one + "e-1075\nb " + one + "1e-1076\nc " + three + "e-1075\nd " + three +
           "0000001e-1082\ne " + near1 + "e-53\nf 0." + std::string(1075 - one.size(), '0') + one + "\n";
}

const std::string WORDS = "light year in vacuum, rounded roughly\tand more\n";  // a line that is dropped

const tricky TRICKY[] = {
    {"empty", ""},
    {"marker alone", "*"},
    {"markers alone", "***"},
    {"marker and line end", "*\n"},
    {"marker and blank", "* "},
    {"group at the very end", "*A"},
    {"name without number at the end", "*A\nkm"},
    {"name and blank at the end", "*A\nkm "},
    {"name and NUL at the end", "*A\nkm\0"s},
    {"NULs at the start of an entry", "*A\n\0\0\0 5\n"s},
    {"NULs in a base name", "*\0name\0\nx 1\n"s},
    {"NULs join words", "*A\nk\0m\0 5\n"s},
    {"NUL after a line end before a number", "*A\nkm \n\0 5\n"s},
    {"NUL right after a sign", "*A\nx -\0 5\n"s},
    {"line of 17 NULs", "*A\nx 1\r\n" + std::string(17, '\0') + "\r\n*B\n"},
    {"CR LF everywhere", "*A\r\nk\rm 1\r\n\r\n*B\r\nx 2\r\n"},
    {"CR after blanks", "*A\nkm \r\n5\n"},
    {"CR inside a number", "*A\nx 1\r.5\n"},
    {"CR between exponent letter and digit", "*A\nx 1e\r5\n"},
    {"CR between sign and digit", "*A\nx -\r5\n"},
    {"CR between markers", "*\r*B\nx 1\n"},
    {"CR before the first marker", "\r*A\nx 1\n"},
    {"Ctrl-Z inside a number", "*A\nx 1\x1a" "5\n"},
    {"Ctrl-Z after blanks", "*A\nx \x1a 5\n"},
    {"Ctrl-Z in a base name", "*A\x1a\nx 1\n"},
    {"Ctrl-Z before the first marker", "\x1a*A\nx 1\n"},
    {"Ctrl-Z inside a word", "*A\nkm\x1a 5\n"},
    {"Ctrl-Z in a long dropped line", "*A\n" + WORDS + "word word word word\x1a x 5\n"},
    {"Ctrl-Z in the 14-transform skip", "*A\n" + numberlines(14) + "x 1\x1a*B\nx 2\n"},
    {"marker inside a base name", "*a*b\nx 1\n"},
    {"markers after a base name", "*A*\n*B\nx 1\n"},
    {"marker inside a word", "*A\nx*y 5\nz 6\n"},
    {"marker after a failed search", "*A\nkm  *B\nm 1\n"},
    {"marker after a lone sign", "*A\nx +*B\nm 1\n"},
    {"marker after the exponent letter", "*A\nx 1e*B\nm 1\n"},
    {"14 transforms and a 15th", "*A\n" + numberlines(15) + "*B\nx 1\n"},
    {"14th number touching a marker", "*A\n" + numberlines(13) + "u14 14*B\nx 1\n"},
    {"14th number, CR LF, marker", "*A\r\n" + numberlines(13) + "u14 14\r\n*B\r\nx 1\r\n"},
    {"14th number at the end", "*A\n" + numberlines(13) + "u14 14"},
    {"14 transforms then markers", "*A\n" + numberlines(14) + "x 5\n**B\nx 1\n"},
    {"14 on one line", "*A\nx 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16*B\ny 1\n"},
    {"20 groups and a marker", groupsof(20, "x 1\n") + "*"},
    {"21 groups", groupsof(21, "x 1\n")},
    {"20 groups and markers", groupsof(20, "") + "**"},
    {"20 groups, the last with 14", groupsof(19, "") + "*L\n" + numberlines(16)},
    {"byte after a number read again", "*A\nx 5y 6\n"},
    {"byte after a number is a marker", "*A\nx 5*B\n"},
    {"line end after a number then a marker", "*A\nx 5\n*B\n"},
    {"lone minus consumed", "*A\nx -y 5\n"},
    {"lone minus then blank", "*A\nx - 5\n"},
    {"lone minus then line end", "*A\nx -\n5\n"},
    {"lone minus at the end", "*A\nx -"},
    {"minus on the next line", "*A\nx \n-5\n"},
    {"minus and blank on the next line", "*A\nx \n- 5\n"},
    {"two signs", "*A\nx +-5\n"},
    {"exponent letter at the end", "*A\nx 1e"},
    {"exponent letter and line end", "*A\nx 1e\ny 2\n"},
    {"exponent letter then a word", "*A\nx 1ex 5\n"},
    {"exponent sign then a word", "*A\nx 1e+x 5\n"},
    {"exponent sign at the end", "*A\nx 1E-"},
    {"exponent after a point alone", "*A\nx .e5 3\n"},
    {"second exponent", "*A\nx 5e5e5 7\n"},
    {"points in the exponent", "*A\nx 1e5.5.5 2\n"},
    {"exponent sign then a point", "*A\nx 1e+.5 2\n"},
    {"exponent letter then a point", "*A\nx 1e.5 2\n"},
    {"points then digits", "*A\nx ..5 2\n"},
    {"minus and point", "*A\nx -. 2\n"},
    {"minus zero", "*A\nx -0 y -0.0e5\n"},
    {"number after blank lines", "*A\nkm  \n\n\n  \t 5\n"},
    {"no number after blank lines", "*A\nkm \n\n*B\nx 1\n"},
    {"tab after blank", "*A\nkm \t\n5\n"},
    {"tab in a word then blank", "*A\nkm\t \n5\n"},
    {"vertical tab and form feed", "*A\nkm \v5\nm \f6\nx\v7\n"},
    {"tab stop byte continues the name", "*A\nx \t\nfoo 5\n"},
    {"joining blank at the limit", "*A\nabcdefghijklmnop qrs 5\nabcdefghijklmnopq r 6\n"},
    {"long name then number", "*A\nabcdefghijklmnopqrstuvwxyz 5\n"},
    {"long base name", "*abcdefghijklmnopqrstuvwxyz\nx 1\n"},
    {"leading blanks", "*A\n   inch 0.0254\n"},
    {"two numbers and a word", "*A\nkm 1000 2000 extra\n"},
    {"digits begin a name", "*A\n5x y\n7 8\n"},
    {"high bytes", "*A\n\xe9t\xe9 \xff 5\n\x80\x81 6\n"},
    {"long digit run", "*A\nx " + std::string(2000, '9') + "\n"},
    {"long zero run then digits", "*A\nx 0." + std::string(2000, '0') + "123e2010\n"},
    {"tie with a late digit", "*A\nx " + tie(790) + "\ny " + tie(799) + "\nz " + tie(800) + "\nw " + tie(801) +
                                  "\nv " + tie(802) + "\nu " + tie(1500) + "\n"},
    {"tie with zeros only", "*A\nx 9007199254740993" + std::string(1200, '0') + "e-1200\n"},
    {"tie behind a point", "*A\nx 900719925474099.3" + std::string(900, '0') + "1\n"},
    {"exact ties far behind the point", longties()},
    {"long run of points", "*A\nx " + std::string(300, '.') + "5\n"},
    {"dropped lines then a number", "*A\n" + WORDS + WORDS + WORDS + "x 5\n" + WORDS},
    {"dropped lines then blank and line end", "*A\n" + WORDS + WORDS + "x \n5\n" + WORDS},
    {"dropped lines then a tab after a blank", "*A\n" + WORDS + WORDS + "x \t5\n"},
    {"dropped lines then CR after a blank", "*A\n" + WORDS + WORDS + "x \r\n5\n"},
    {"dropped lines, CR LF", "*A\r\n" + WORDS + WORDS + "x y\r\nz 5\r\n"},
    {"dropped lines with NULs", "*A\nword\0\0word\0more words\0\0here now\n"s + WORDS + "n\0 7\n"s},
    {"dropped lines then a marker", "*A\n" + WORDS + WORDS + "end*B\nx 1\n"},
    {"dropped line starting with blanks", "*A\n" + WORDS + "   words here and there ok\n" + WORDS + "x 1\n"},
    {"dropped lines then blank and sign", "*A\n" + WORDS + WORDS + "x -y 5\n"},
};

void PrintTo(const tricky& c, std::ostream* os) { *os << c.what; }

class ReaderModel : public ::testing::TestWithParam<tricky> {};

TEST_P(ReaderModel, TrickyFileReadsAsByTheRules)
{
    const tricky& c = GetParam();
    EXPECT_EQ(compare(c.file), "") << c.what << ": " << visible(c.file);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderModel, ::testing::ValuesIn(TRICKY),
                         [](const ::testing::TestParamInfo<tricky>& i) { return casename(i.param.what); });

// The model itself gives the tables the rules give, so that agreeing with
// it means something.
TEST(ReaderModelSelf, GivesTheKnownTables)
{
    struct {
        std::string file;
        std::string table;
    } cases[] = {
        {"Units\n*Length\nm 1\nkm 0.001\nstatute mile 0.000621371\n*Mass\nkg 1\n*Speed\n",
         "Length|m=1|km=0.001|statute mile=0.000621371\nMass|kg=1\nSpeed"},
        {"*B\nx -y 5\nkm\t1000\nkm 1000 2000\n", "B|x y=5|km=1000|=2000"},
        {"*B\nmm 1e3\nmm 5e\nmm .5\nmm 1.2.3\nmm +2\n", "B|mm=1000|mm=5|mm=0.5|mm=1.2|mm=2"},
        {"*B\nkm   \n1000\nkm   \nm 1\n", "B|km=1000|m=1"},
        {"*A\nm 1\n\x1a*B\nx 2\n", "A|m=1"},
        {"*B\na 1e5.5 2\nb 1e+x\n", "B|a=1e+05|=2|b=1"},
        {"*A\n" + numberlines(15) + "*B\nq 1\n",
         "A|u1=1|u2=2|u3=3|u4=4|u5=5|u6=6|u7=7|u8=8|u9=9|u10=10|u11=11|u12=12|u13=13|u14=14\nB|q=1"},
    };
    for (auto& c : cases) {
        base table[MAXBASE];
        modelread(c.file, table);
        EXPECT_EQ(dump(table), c.table) << visible(c.file);
    }
    base table[MAXBASE];
    modelread(longties(), table);
    ASSERT_EQ(table[0].count, 6);
    double want[] = {0, ldexp(1, -1074), ldexp(1, -1073), ldexp(1, -1073), 1 + ldexp(1, -51), 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(table[0].xforms[i].factor, want[i]) << i;
    modelread(groupsof(22, "x 1\n"), table);
    EXPECT_EQ(table[19].name[1], '1');
    EXPECT_EQ(table[19].name[2], '9');
}

// Random files from the bytes the format cares about, in runs.
struct rng {
    std::mt19937_64 g;
    explicit rng(uint64_t seed) : g(seed) {}
    unsigned below(unsigned n) { return (unsigned)(g() % n); }
    bool chance(unsigned n) { return below(n) == 0; }  // one in n
};

// Syntax soup: every byte class that changes what the reader does, single
// or in long runs, Ctrl-Z rare so that most files are read to the end.
std::string soup(rng& r)
{
    static const std::string alphabet = "kmxyzAq05919..++--eeEE    \0\0\0\r\r\n\n\n\n\t\t**\v\f,"s;
    std::string s = r.chance(4) ? "" : "*";
    size_t want = r.below(r.chance(5) ? 1500 : 200);
    while (s.size() < want) {
        char c = r.chance(120) ? (char)CTRLZ : alphabet[r.below((unsigned)alphabet.size())];
        size_t run = 1;
        if (r.chance(6))
            run = 1 + r.below(r.chance(8) ? 400 : 40);
        s.append(run, c);
    }
    return s;
}

// Files of mostly dropped lines (words parted by blanks and NULs, each gap
// followed by a byte that cannot begin a number) with a few hazards here
// and there: what the reader's sixteen-byte steps must notice.
std::string droplines(rng& r)
{
    static const std::string wordbytes = "abcdwxyzKM!#$%&'()\x7f\x80\xe9\xff:;<=>?@[]^_`{|}~\t,/"s;
    static const std::string hazards[] = {
        " 5",  " -", " +x", " .", " \n", " \r", "\r", " \t", " \v", " \f", "*",  "\x1a",
        "\0" "7"s, "\0\n"s, " -5", "5",  "-",   ".",  "\t5", "\n\n", "\r\n", "e5", " e5", "  \0 "s,
    };
    std::string s = "*G\n";
    int lines = 1 + (int)r.below(30);
    for (int l = 0; l < lines; l++) {
        std::string line;
        size_t want = r.below(r.chance(4) ? 120 : 40);
        if (r.chance(5))
            line.append(1 + r.below(3), r.chance(2) ? ' ' : '\0');
        while (line.size() < want) {
            line.append(1 + r.below(8), wordbytes[r.below((unsigned)wordbytes.size())]);
            if (r.chance(2)) {
                line.append(1 + r.below(3), r.chance(3) ? '\0' : ' ');
                line += wordbytes[r.below((unsigned)wordbytes.size())];
            }
        }
        if (r.chance(6)) {
            const std::string& h = hazards[r.below(sizeof hazards / sizeof hazards[0])];
            line.insert(r.below((unsigned)line.size() + 1), h);
        }
        s += line + (r.chance(5) ? "\r\n" : "\n");
    }
    return s;
}

// Files shaped like real ones: groups of name and number lines in many
// number forms, with the odd gap, CR and empty line.
std::string tables(rng& r)
{
    static const std::string names[] = {"m", "km", "statute mile", "inch", "x", "a b c", "", "abcdefghijklmnopqrs",
                                        "sq 2x", "\t", "n\0m"s};
    static const std::string numbers[] = {"1", "0.001", "-2.5", "1e3", "5e", ".5", "1.2.3", "+2", "-", "+",
                                          ".", "1e+", "12345678.5", "0.00000000003", "1e999", "-0", "7e-400"};
    static const std::string gaps[] = {" ", "   ", "\0"s, " \0 "s, " \n", " \n\n ", "\t", " \t"};
    std::string s = r.chance(2) ? "notes: km 1\n" : "";
    int groups = 1 + (int)r.below(24);
    for (int g = 0; g < groups; g++) {
        s += r.chance(10) ? "**" : "*";
        s += r.chance(8) ? "" : "G" + std::to_string(g);
        s += "\n";
        int lines = (int)r.below(18);
        for (int l = 0; l < lines; l++) {
            s += names[r.below(sizeof names / sizeof names[0])];
            s += gaps[r.below(sizeof gaps / sizeof gaps[0])];
            if (!r.chance(10))
                s += numbers[r.below(sizeof numbers / sizeof numbers[0])];
            if (r.chance(6))
                s += " extra";
            s += r.chance(4) ? "\r\n" : "\n";
            if (r.chance(10))
                s += "\n";
        }
    }
    return s;
}

// Thousands of seeded random files of each kind read alike; the first
// disagreement is reported with its number and bytes.
struct randomkind {
    const char* label;
    std::string (*make)(rng&);
    unsigned long seed;
    int files;
    size_t shown;  // bytes of a failing file to show
};

const randomkind KINDS[] = {
    {"soup", soup, 20240611, 4000, 2000},
    {"droppedlines", droplines, 777, 4000, 4000},
    {"tables", tables, 4242, 1500, 4000},
};

class ReaderModelRandom : public ::testing::TestWithParam<randomkind> {};

TEST_P(ReaderModelRandom, ReadsAsByTheRules)
{
    const randomkind& k = GetParam();
    rng r(k.seed);
    for (int i = 0; i < k.files; i++) {
        std::string f = k.make(r);
        std::string d = compare(f);
        ASSERT_EQ(d, "") << "file " << i << ": " << visible(f, 0, k.shown);
    }
}
INSTANTIATE_TEST_SUITE_P(Kinds, ReaderModelRandom, ::testing::ValuesIn(KINDS),
                         [](const ::testing::TestParamInfo<randomkind>& i) { return std::string(i.param.label); });

// What comes before a stretch whose bytes the buffer end is to cut, ending
// at byte at: lines of one group that are dropped (read in bulk), the same
// with an unfinished word (the stretch goes on with it), the same ending in
// blanks (a number search runs into the stretch), or a preamble without "*".
std::string lead(int kind, int at)
{
    std::string head = kind == 3 ? "" : "*G\n";
    std::string tail = kind == 1 ? "unfinished" : kind == 2 ? "name  " : "";
    std::string line = kind == 3 ? "notes and more notes, but no marker" : "light year in vacuum, ok";
    size_t bodylen = at - head.size() - tail.size();
    std::string body;
    while (body.size() < bodylen) {
        size_t room = bodylen - body.size();
        body += room > line.size() + 1 ? line : std::string(room - 1, 'w');
        body += "\n";
    }
    return head + body + tail;
}

// The buffer end falls at every byte of each stretch, and a little before
// and after it, behind every kind of lead; the stretches are the tricky
// files and some random ones.
TEST(ReaderModelBuffer, BufferEndAtEveryByteReadsAsByTheRules)
{
    std::vector<std::string> stretches;
    for (const tricky& c : TRICKY)
        if (c.file.size() <= 48)
            stretches.push_back(c.file);
    rng r(99);
    for (int i = 0; i < 4; i++) {
        stretches.push_back(soup(r).substr(0, 48));
        stretches.push_back(droplines(r).substr(0, 48));
    }
    int files = 0;
    for (const std::string& s : stretches)
        for (int kind = 0; kind < 4; kind++)
            for (int k = -4; k <= (int)s.size() + 1; k++) {
                std::string l = lead(kind, BLOCK - k);
                ASSERT_EQ(l.size(), (size_t)(BLOCK - k));
                std::string f = l + s;
                files++;
                ASSERT_EQ(compare(f), "") << "lead " << kind << ", buffer end at byte " << k << " of "
                                          << visible(s, 0, 200);
            }
    EXPECT_GT(files, 5000);
}

// Dropped lines right up to and across the buffer end, with a hazard at
// every place near it, and 20 groups of dropped lines reaching into a
// fourth buffer, each ending in a number on the line after its name.
TEST(ReaderModelBuffer, HazardsAroundTheBufferEnd)
{
    const std::string hazards[] = {" 5", " \n7", " \r\n8", "*B\nx 1", "\x1a", " \t9", " -x 3", "\r"};
    for (const std::string& h : hazards)
        for (int at = BLOCK - 40; at <= BLOCK + 40; at++) {
            std::string f = lead(0, at) + "words here" + h + "\nand more words\nx 2\n";
            ASSERT_EQ(compare(f), "") << visible(h) << " at " << at;
        }
    std::string big;
    for (int g = 0; g < MAXBASE; g++) {
        big += "*G" + std::to_string(g) + "\n";
        for (int i = 0; i < 210; i++)
            big += WORDS;
        big += "km \n" + std::to_string(g) + "\n";
    }
    ASSERT_GT(big.size(), 3u * BLOCK);
    EXPECT_EQ(compare(big), "");
}

}  // namespace
