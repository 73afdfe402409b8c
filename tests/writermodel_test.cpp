// The configuration writer beside a plain statement of the bytes it must
// write: the preamble up to its first "*" as it is on disk (or all of it
// and a "*"), every base's 17 name bytes and CR LF, each transform's 17
// name bytes, a blank where a full name would touch the factor, the factor
// text and CR LF, and a "*" before every base that is not empty. Random
// tables and old files are saved and the bytes compared; random factors
// are saved and read back to the bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <locale.h>
#include <map>
#include <random>
#include <string>

#include "tests/sysfault.h"
#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

using namespace std::string_literals;

constexpr int CTRLZ = 26;

locale_t cloc()
{
    static locale_t c = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return c;
}

double readback(const std::string& s) { return strtod_l(s.c_str(), nullptr, cloc()); }

uint64_t bits(double d)
{
    uint64_t u;
    memcpy(&u, &d, sizeof u);
    return u;
}

// printf in the C locale, whatever the process's locale.
std::string cformat(const char* format, int precision, double f)
{
    locale_t old = uselocale(cloc());
    char t[400];
    if (precision < 0)
        snprintf(t, sizeof t, format, f);
    else
        snprintf(t, sizeof t, format, precision, f);
    uselocale(old);
    return t;
}

// "%18.9f" when it reads back as the same double.
bool fixedholds(double f) { return std::isfinite(f) && bits(readback(cformat("%18.9f", -1, f))) == bits(f); }

std::string visible(const std::string& s)
{
    std::string r;
    for (unsigned char c : s) {
        char e[8];
        snprintf(e, sizeof e, c >= 32 && c < 127 ? "%c" : "\\x%02x", c);
        r += e;
    }
    return r;
}

bool isempty(const base* b)
{
    for (int i = 0; i < NAMELEN; i++)
        if (b->name[i])
            return false;
    return b->count == 0;
}

// The file the save must leave, given the old file's content (none: no
// file) and a factor text for each factor.
template <class F>
std::string modelwrite(const std::string* old, const base* table, F factortext)
{
    std::string s;
    if (!old) {
        s = "*";
    } else {
        size_t i = 0;
        while (i < old->size() && (*old)[i] != '*' && (*old)[i] != CTRLZ)
            i++;
        if (i < old->size() && (*old)[i] == '*')
            s = old->substr(0, i + 1);
        else
            s = old->substr(0, i) + "*";  // over the Ctrl-Z, if any
    }
    for (int i = 0; i < MAXBASE; i++) {
        const base* b = &table[i];
        s.append(b->name, NAMELEN);
        s += "\r\n";
        for (int j = 0; j < b->count; j++) {
            const xform* x = &b->xforms[j];
            std::string f = factortext(x->factor);
            s.append(x->name, NAMELEN);
            char last = x->name[NAMELEN - 1];
            if (last != 0 && last != ' ' && f[0] != ' ')
                s += ' ';
            s += f + "\r\n";
        }
        if (i + 1 < MAXBASE && (table[i + 1].name[0] != 0 || !isempty(&table[i + 1])))
            s += '*';
    }
    return s;
}

struct rng {
    std::mt19937_64 g;
    explicit rng(uint64_t seed) : g(seed) {}
    unsigned below(unsigned n) { return (unsigned)(g() % n); }
    bool chance(unsigned n) { return below(n) == 0; }
};

// Factors whose written text is known without the writer: "%18.9f" of a
// short decimal, and a few that need the exponent form.
struct known {
    double f;
    std::string text;
};

known knownfactor(rng& r)
{
    static const known special[] = {
        {INFINITY, "             1e999"}, {-INFINITY, "            -1e999"}, {3e-11, "             3e-11"},
        {-5e-15, "            -5e-15"},   {2.5e-12, "           2.5e-12"},  {1e-300, "            1e-300"},
        {-0.0, "      -0.000000000"},
    };
    if (r.chance(6))
        return special[r.below(sizeof special / sizeof special[0])];
    // At most 15 significant digits with 9 decimals: the text reads back
    // as the double it came from.
    long long whole = (long long)(r.g() % (r.chance(3) ? 1000000000ull : 1000ull));
    long long frac = (long long)(r.g() % 1000000);
    std::string s = (r.chance(4) ? "-" : "") + std::to_string(whole) + "." + cformat("%06.0f", -1, (double)frac) + "000";
    double f = readback(s);
    return {f, cformat("%18.9f", -1, f)};
}

void randomname(rng& r, char* name)
{
    static const std::string bytes = "abcXYZ019 .-+\t\xe9*"s + '\0';
    memset(name, 0, NAMELEN);
    int n = r.chance(5) ? NAMELEN : (int)r.below(NAMELEN + 1);
    for (int i = 0; i < n; i++)
        name[i] = bytes[r.below((unsigned)bytes.size())];
}

// A random table of known factors; some bases empty, some with a name that
// begins with NUL, some full.
std::map<uint64_t, std::string> texts;  // factor bits -> its known text

void randomtable(rng& r, base* table)
{
    for (int i = 0; i < MAXBASE; i++) {
        base* b = &table[i];
        clearbase(b);
        if (r.chance(3))
            continue;  // empty
        randomname(r, b->name);
        if (r.chance(4))
            b->name[0] = 0;
        b->count = r.chance(6) ? MAXXFORM : (int)r.below(MAXXFORM + 1);
        for (int j = 0; j < b->count; j++) {
            randomname(r, b->xforms[j].name);
            known k = knownfactor(r);
            b->xforms[j].factor = k.f;
            texts[bits(k.f)] = k.text;
        }
    }
}

// Old files: notes with CR, NUL and Ctrl-Z bytes, with and without "*",
// some longer than the 64 KiB the writer reads at a time.
std::string randomold(rng& r)
{
    static const std::string pieces[] = {"notes", "\r\n", "\n", "\0"s, "\r", "*", "\x1a", "*Length\r\nm 1\r\n",
                                         "  ", "**", "km 1"};
    std::string s;
    if (r.chance(8))
        s.append(65536 + r.below(200) - 100, 'n');
    int n = (int)r.below(8);
    for (int i = 0; i < n; i++)
        s += pieces[r.below(sizeof pieces / sizeof pieces[0])];
    if (r.chance(6))
        s.append(70000, 'y');
    return s;
}

// Saves the table behind the old content (none: no file) and returns what
// the file then holds. With linked the file has a second hard link, so the
// save rewrites it in place; both names must then show the new content.
// Anything else left in the folder (a temporary file) is reported, but for
// the bytes after a Ctrl-Z kept apart (TAILKEPT).
std::string saveas(const std::string* old, base* table, bool linked, saveresult* result)
{
    char dir[] = "/tmp/kestrum-wmodel-XXXXXX";
    if (!mkdtemp(dir))
        return "mkdtemp failed";
    static std::string path;
    path = std::string(dir) + "/convert.cfg";
    std::string other = std::string(dir) + "/other.cfg";
    if (old) {
        writefile(path, *old);
        if (linked && link(path.c_str(), other.c_str()) != 0)
            return "link failed";
    }
    cfgstate* f = loadstream(path);
    savenote why;
    *result = savecfg(f, table, &why);
    std::string s = readfile(path);
    if (old && linked && readfile(other) != s)
        s = "the other link shows other content";
    unlink(path.c_str());
    unlink(other.c_str());
    // What followed a Ctrl-Z is kept apart on purpose; its content is the
    // Ctrl-Z test's to check.
    if (*result == saveresult::TAILKEPT) {
        std::string cmd = "rm -f "s + dir + "/convert.cfg.after-ctrl-z-*";
        (void)!system(cmd.c_str());
    }
    if (rmdir(dir) != 0) {
        s = "a temporary file was left";
        std::string cmd = "rm -rf "s + dir;
        (void)!system(cmd.c_str());
    }
    return s;
}

TEST(WriterModel, RandomTablesAndOldFilesGiveTheBytesOfTheRules)
{
    rng r(31337);
    static base table[MAXBASE];
    for (int i = 0; i < 300; i++) {
        randomtable(r, table);
        bool exists = !r.chance(5);
        std::string old = randomold(r);
        saveresult result = saveresult::NONE;
        bool linked = r.chance(3);
        std::string got = saveas(exists ? &old : nullptr, table, linked, &result);
        std::string want =
            modelwrite(exists ? &old : nullptr, table, [](double f) { return texts.at(bits(f)); });
        // Bytes after a Ctrl-Z that comes before any "*" are kept apart.
        size_t mark = exists ? old.find_first_of("*\x1a") : std::string::npos;
        bool tail = mark != std::string::npos && old[mark] == '\x1a' && mark + 1 < old.size();
        ASSERT_EQ(result, tail ? saveresult::TAILKEPT : saveresult::SAVED) << i;
        ASSERT_GT(got.size(), 0u) << i;
        if (got != want) {
            size_t at = 0;
            while (at < got.size() && at < want.size() && got[at] == want[at])
                at++;
            FAIL() << "save " << i << (linked ? " in place" : "") << ": first difference at byte " << at << " of " << want.size() << ": wrote \""
                   << visible(got.substr(at, 40)) << "\", not \"" << visible(want.substr(at, 40)) << "\"";
        }
    }
}

// Doubles of every kind: random bit patterns, short decimals at every
// scale, values around the 18 columns, the extremes.
double randomfactor(rng& r)
{
    switch (r.below(5)) {
    case 0: {
        double f;
        do {
            uint64_t u = r.g();
            memcpy(&f, &u, sizeof f);
        } while (std::isnan(f));
        return f;
    }
    case 1:
        return readback(std::to_string(r.below(100000)) + "e" + std::to_string((int)r.below(60) - 40));
    case 2:
        return (r.chance(2) ? -1 : 1) * (99999999.0 + (double)r.below(3)) + (double)r.below(1000) / 1024;
    case 3: {
        static const double edges[] = {DBL_MAX, -DBL_MAX, DBL_MIN, DBL_TRUE_MIN, -DBL_TRUE_MIN, 0.0, -0.0,
                                       INFINITY, -INFINITY, 5e-10, 4.9999999999e-10, 1.0 / 3, 0.1 + 0.2};
        return edges[r.below(sizeof edges / sizeof edges[0])];
    }
    default:
        return std::ldexp((double)(r.g() >> 11), (int)r.below(200) - 180);
    }
}

// Every factor: "%18.9f" byte for byte when that reads back as the same
// double; otherwise a text no longer than the shortest exact "%e" form,
// right-aligned in 18 columns, that reads back as the same double
// (infinity as infinity). Then the whole table reads back to the bit.
TEST(WriterModel, RandomFactorsAreWrittenExactly)
{
    rng r(2718);
    static base table[MAXBASE], back[MAXBASE];
    int checked = 0;
    for (int round = 0; round < 60; round++) {
        for (int i = 0; i < MAXBASE; i++) {
            clearbase(&table[i]);
            setname(table[i].name, ("B" + std::to_string(i)).c_str());
            for (int j = 0; j < MAXXFORM; j++) {
                // A full name, so that a factor filling its columns needs the blank.
                setname(table[i].xforms[j].name, "abcdefghijklmnopq");
                table[i].xforms[j].factor = randomfactor(r);
            }
            table[i].count = MAXXFORM;
        }
        std::string saved = savetostring(nullptr, table);
        size_t at = 1;  // after the "*"
        for (int i = 0; i < MAXBASE; i++) {
            at = saved.find("\r\n", at) + 2;
            for (int j = 0; j < MAXXFORM; j++) {
                double f = table[i].xforms[j].factor;
                size_t end = saved.find("\r\n", at);
                ASSERT_NE(end, std::string::npos);
                std::string line = saved.substr(at, end - at);
                at = end + 2;
                ASSERT_EQ(line.substr(0, NAMELEN), "abcdefghijklmnopq");
                // A text of 18 columns or fewer begins with a blank; a longer
                // one would touch the full name, so one blank comes first.
                std::string text = line.substr(NAMELEN);
                ASSERT_EQ(text[0], ' ') << text;
                if (text.size() > 18) {
                    ASSERT_NE(text[1], ' ') << text;
                    text.erase(0, 1);
                }
                if (fixedholds(f)) {
                    EXPECT_EQ(text, cformat("%18.9f", -1, f)) << std::hexfloat << f;
                    continue;
                }
                size_t lead = text.find_first_not_of(' ');
                std::string number = text.substr(lead);
                EXPECT_EQ(text.size(), std::max<size_t>(18, number.size())) << text;
                if (std::isinf(f)) {
                    EXPECT_TRUE(std::isinf(readback(number)) && std::signbit(readback(number)) == std::signbit(f))
                        << text;
                } else {
                    EXPECT_EQ(bits(readback(number)), bits(f)) << text;
                    int p = 1;
                    while (p < 17 && bits(readback(cformat("%.*e", p - 1, f))) != bits(f))
                        p++;
                    EXPECT_LE(number.size(), cformat("%.*e", p - 1, f).size()) << text;
                }
                checked++;
            }
        }
        filltable(back);
        readfrom(saved, back);
        for (int i = 0; i < MAXBASE; i++) {
            ASSERT_EQ(back[i].count, MAXXFORM) << i;
            for (int j = 0; j < MAXXFORM; j++)
                ASSERT_EQ(bits(back[i].xforms[j].factor), bits(table[i].xforms[j].factor))
                    << std::hexfloat << table[i].xforms[j].factor;
        }
    }
    EXPECT_GT(checked, 3000);  // enough factors took the exponent form
}

int openfds()
{
    int n = 0;
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return -1;
    while (readdir(d))
        n++;
    closedir(d);
    return n;
}

// Whichever system call of the save fails, once or from then on, the save
// leaves no descriptor open: for a new file, an existing one, one with a
// second hard link (rewritten in place), and a folder without unnamed files.
TEST(WriterModel, NoFailureLeavesADescriptorOpen)
{
    static base table[MAXBASE];
    for (int i = 0; i < MAXBASE; i++)
        clearbase(&table[i]);
    setname(table[0].name, "A");
    addxform(&table[0], "m", 1);
    int runs = 0;
    for (int kind = 0; kind < 4; kind++)
        for (int sticky = 0; sticky < 2; sticky++)
            for (long n = 1;; n++) {
                char dir[] = "/tmp/kestrum-wfd-XXXXXX";
                ASSERT_TRUE(mkdtemp(dir));
                static std::string path;
                path = std::string(dir) + "/convert.cfg";
                std::string other = std::string(dir) + "/other.cfg";
                if (kind)
                    writefile(path, "notes\n*A\nm 1\n" + std::string(1000, 'x'));
                if (kind == 2) {
                    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
                }
                int before = openfds();
                cfgstate* f = loadstream(path);
                sysfault.notmpfile = kind == 3;
                sysreset(n, sticky ? EIO : ENOSPC, sticky);
                savenote why;
                savecfg(f, table, &why);
                long calls = sysfault.calls;
                sysreset();
                sysfault.notmpfile = false;
                EXPECT_EQ(openfds(), before) << "file kind " << kind << ", call " << n << " failing"
                                             << (sticky ? " from then on" : " once");
                runs++;
                std::string cmd = "rm -rf "s + dir;
                ASSERT_EQ(system(cmd.c_str()), 0);
                if (n > calls)
                    break;
            }
    EXPECT_GT(runs, 40);
}

}  // namespace
