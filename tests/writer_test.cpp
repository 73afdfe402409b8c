// The configuration writer: the bytes it puts on disk, what the reader makes
// of them again, and how it reports a failure.
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "driver/driver.h"
#include "screen/console.h"
#include "util/msg.h"
#include "tests/sysfault.h"
#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

using namespace std::string_literals;

const std::string NUL17(17, '\0');
const std::string EMPTYLINE = NUL17 + "\r\n";

// A 17-byte name field as written.
std::string field(const std::string& s) { return s + std::string(17 - s.size(), '\0'); }

// One written line: the name field and, for a transform, the factor text.
std::string line(const std::string& name, const std::string& factor = "")
{
    return field(name) + factor + "\r\n";
}

std::string empties(int n)
{
    std::string s;
    for (int i = 0; i < n; i++)
        s += EMPTYLINE;
    return s;
}

struct Writer : ::testing::Test {
    base table[MAXBASE];
    void SetUp() override { emptytable(table); }
    void named(int i, const char* name) { setname(table[i].name, name); }
};

// The example table: Length, Mass and Speed.
void example(base* table)
{
    setname(table[0].name, "Length");
    addxform(&table[0], "m", 1);
    addxform(&table[0], "km", 0.001);
    addxform(&table[0], "statute mile", 0.000621371);
    addxform(&table[0], "inch", 39.37007874);
    setname(table[1].name, "Mass");
    addxform(&table[1], "kg", 1);
    addxform(&table[1], "pound", 2.20462262);
    setname(table[2].name, "Speed");
}

const std::string EXAMPLE = line("Length") + line("m", "       1.000000000") + line("km", "       0.001000000") +
                            line("statute mile", "       0.000621371") + line("inch", "      39.370078740") + "*" +
                            line("Mass") + line("kg", "       1.000000000") + line("pound", "       2.204622620") +
                            "*" + line("Speed") + empties(17);

TEST_F(Writer, FilesAsWritten)
{
    example(table);
    struct {
        const char* what;
        bool exists;  // false: there was no file
        std::string old, saved;
    } cases[] = {
        {"preamble kept", true, "Units for the workshop.\r\n*Length\r\nold stuff\r\n",
         "Units for the workshop.\r\n*" + EXAMPLE},
        {"CR and NUL bytes of the preamble kept", true, "a\r\rb\0c\n*x"s, "a\r\rb\0c\n*"s + EXAMPLE},
        {"file without marker", true, "notes\r\nmore", "notes\r\nmore*" + EXAMPLE},
        {"Ctrl-Z ends the content (what follows it is kept apart)", true, "notes\x1a*Length\r\n", "notes*" + EXAMPLE},
        {"empty file", true, "", "*" + EXAMPLE},
        {"new file", false, "", "*" + EXAMPLE},
        {"longer old file cut", true, "pre*" + std::string(100000, 'x'), "pre*" + EXAMPLE},
    };
    for (auto& c : cases) {
        saveresult r = saveresult::NONE;
        EXPECT_EQ(savetostring(c.exists ? &c.old : nullptr, table, &r), c.saved) << c.what;
        bool tail = c.old.find('\x1a') != std::string::npos;
        EXPECT_EQ(r, tail ? saveresult::TAILKEPT : saveresult::SAVED) << c.what;
    }
}

TEST_F(Writer, EmptyAndUnnamedBases)
{
    named(1, "B1");
    named(3, "B3");
    table[5].name[4] = 'x';  // first byte NUL, not empty
    addxform(&table[7], "t", 1);
    addxform(&table[7], "", 2);
    std::string expect = EMPTYLINE + "*" + line("B1") + EMPTYLINE + "*" + line("B3") + EMPTYLINE + "*" +
                         line("\0\0\0\0x"s) + EMPTYLINE + "*" + line("") + line("t", "       1.000000000") +
                         line("", "       2.000000000") + empties(12);
    EXPECT_EQ(savetostring(nullptr, table), "*" + expect);
}

TEST_F(Writer, FactorTexts)
{
    struct {
        double factor;
        std::string text;
    } cases[] = {
        {1, "       1.000000000"},
        {0.001, "       0.001000000"},
        {-2.5, "      -2.500000000"},
        {12345678, "12345678.000000000"},
        {123456789, "123456789.000000000"},
        {1e20, "100000000000000000000.000000000"},
        {-0.0, "      -0.000000000"},
        {0.00001, "       0.000010000"},
        {3e-11, "             3e-11"},
        {-3e-11, "            -3e-11"},
        {1.0 / 3, "0.3333333333333333"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324, "            5e-324"},
        {INFINITY, "             1e999"},
        {-INFINITY, "            -1e999"},
    };
    for (auto& c : cases) {
        emptytable(table);
        named(0, "A");
        addxform(&table[0], "u", c.factor);
        EXPECT_EQ(savetostring(nullptr, table), "*" + line("A") + line("u", c.text) + empties(19)) << c.text;
    }
}

// A full name gets a blank before a factor that would touch it, and only then.
TEST_F(Writer, BlankBetweenFullNameAndFactor)
{
    named(0, "A");
    addxform(&table[0], "abcdefghijklmnopq", 12345678);
    addxform(&table[0], "abcdefghijklmnopq", 1);
    addxform(&table[0], "abcdefghijklmnop ", 12345678);
    addxform(&table[0], "abcdefghijklmnop", -1234567);
    addxform(&table[0], "abcdefghijklmnopq", -1234567);
    std::string expect = line("A") + "abcdefghijklmnopq 12345678.000000000\r\n" +
                         "abcdefghijklmnopq       1.000000000\r\n" + "abcdefghijklmnop 12345678.000000000\r\n" +
                         "abcdefghijklmnop\0-1234567.000000000\r\n"s + "abcdefghijklmnopq -1234567.000000000\r\n" +
                         empties(19);
    EXPECT_EQ(savetostring(nullptr, table), "*" + expect);
}

// Reading a saved file gives the saved table, but for the format's own
// limits: empty bases after base 0 close up, names are read by words, and
// a later word that looks like a number is read as one.
TEST_F(Writer, SavedTableReadsBack)
{
    example(table);
    memcpy(table[0].name, "Len\0th  x", 9);
    addxform(&table[0], "third", 1.0 / 3);
    addxform(&table[0], "tiny", 3e-11);
    addxform(&table[0], "abcdefghijklmnopq", 12345678);
    addxform(&table[0], "abcdefghijklmnopq", -1234567.25);
    addxform(&table[0], "far", INFINITY);
    addxform(&table[0], "huge", 1e300);
    addxform(&table[0], "minus nothing", -0.0);
    // base 1 Mass, base 2 Speed; base 3 empty; base 4 unnamed with a transform
    addxform(&table[4], "inch", 0.0254);
    table[5].name[2] = 'y';  // unnamed but not empty
    // base 6 empty; base 7 with names the words rule changes
    named(7, "Words");
    addxform(&table[7], "a", 1);
    memcpy(table[7].xforms[0].name, "a\0\0 b", 5);
    addxform(&table[7], "  lead", 2);
    addxform(&table[7], "tail  ", 3);
    addxform(&table[7], "   ", 4);
    addxform(&table[7], "sq 2x", 1.5);
    addxform(&table[7], "x -y", 6);

    base back[MAXBASE];
    filltable(back);
    readfrom(savetostring(nullptr, table), back);
    EXPECT_EQ(dump(back), "Len~th  x|m=1|km=0.001|statute mile=0.000621371|inch=39.37007874|third=0.3333333333333333"
                          "|tiny=3e-11|abcdefghijklmnopq=12345678|abcdefghijklmnopq=-1234567.25|far=inf|huge=1e+300"
                          "|minus nothing=-0\n"
                          "Mass|kg=1|pound=2.20462262\n"
                          "Speed\n"
                          "|inch=0.0254\n"
                          "~~y\n"
                          "Words|a b=1| lead=2|tail=3|=4|sq=2|x=1.5|x y=6");
    EXPECT_TRUE(wellformed(back));
    EXPECT_EQ(memcmp(back[0].name, table[0].name, NAMELEN), 0);  // NULs come back byte for byte
    EXPECT_EQ(memcmp(back[4].name, table[5].name, NAMELEN), 0);
    EXPECT_TRUE(std::signbit(back[0].xforms[10].factor));
}

// From the second save on, saving what was read gives the same file: the
// empty group here is saved once as an empty base, which then closes up.
TEST_F(Writer, SaveIsAFixedPoint)
{
    std::string file = "notes\r\n*A\r\nkm 0.001\r\nx  y 1e-20\r\n*\r\n*B\r\n  lead 2\r\n";
    readfrom(file, table);
    std::string once = savetostring(file, table);
    readfrom(once, table);
    std::string twice = savetostring(once, table);
    EXPECT_NE(twice, once);
    readfrom(twice, table);
    EXPECT_EQ(savetostring(twice, table), twice);
}

TEST_F(Writer, CannotCreate)
{
    named(0, "A");
    cfgstate cf = notloaded("/nonexistent-dir/x.cfg");
    savenote why;
    EXPECT_EQ(savecfg(&cf, table, &why), saveresult::FAILED);
    std::string message = "***Could not create file:  /nonexistent-dir/x.cfg.***";
    EXPECT_EQ(std::string(why.shown), message);
    EXPECT_EQ(std::string(why.why).rfind(message + " (No such file or directory); the table is kept in ", 0), 0u)
        << why.why;
}

// When neither the file's folder nor the state folder takes a rescue file
// (the state folder cannot be made), both messages say the table is lost.
// A rescue file goes where it can: with neither the file's folder nor the
// state folder usable, into $TMPDIR, else /tmp; only when every place fails
// does the message say the table is lost, with the first place's reason.
TEST_F(Writer, RescueFallsBackToTheTemporaryFolders)
{
    named(0, "A");
    char tmpdir[] = "/tmp/kestrum-tmpdir-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpdir));
    std::string state = getenv("XDG_STATE_HOME");
    const char* oldtmp = getenv("TMPDIR");
    std::string savedtmp = oldtmp ? oldtmp : "";
    struct {
        const char* what;
        const char* tmp;       // TMPDIR; nullptr: unset
        bool tmpfails;         // /tmp cannot be had either
        std::string keptin;    // the rescue's folder; empty: lost
    } cases[] = {
        {"into TMPDIR", tmpdir, false, tmpdir},
        {"TMPDIR not absolute: into /tmp", "relative", false, "/tmp"},
        {"TMPDIR unset: into /tmp", nullptr, false, "/tmp"},
        {"every place fails", "/nonexistent-tmp", true, ""},
    };
    for (auto& c : cases) {
        cfgstate cf = notloaded("/nonexistent-dir/x.cfg");
        setenv("XDG_STATE_HOME", "/dev/null/state", 1);
        if (c.tmp)
            setenv("TMPDIR", c.tmp, 1);
        else
            unsetenv("TMPDIR");
        sysreset();
        sysfault.failpath = c.tmpfails ? "/tmp" : nullptr;
        sysfault.failerr = ENOSPC;
        savenote why;
        saveresult r = savecfg(&cf, table, &why);
        sysfault.failpath = nullptr;
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        EXPECT_EQ(r, saveresult::FAILED) << c.what;
        std::string head = "***Could not create file:  /nonexistent-dir/x.cfg.*** (No such file or directory); ";
        if (c.keptin.empty()) {
            EXPECT_EQ(std::string(why.why), head + "no rescue file could be written either (Not a directory)")
                << c.what;
            EXPECT_EQ(std::string(why.rescued), "***No rescue file either: the table is lost.***") << c.what;
            continue;
        }
        std::string kept = c.keptin + "/x.cfg.rescue-";
        EXPECT_EQ(std::string(why.why).rfind(head + "the table is kept in " + kept, 0), 0u) << c.what << why.why;
        EXPECT_EQ(std::string(why.rescued).rfind("***The table is kept in " + kept, 0), 0u) << c.what;
        std::string file = std::string(why.why).substr(head.size() + strlen("the table is kept in "));
        EXPECT_EQ(readfile(file).substr(0, 18), "*" + field("A")) << c.what;
        unlink(file.c_str());
    }
    if (oldtmp)
        setenv("TMPDIR", savedtmp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    rmdir(tmpdir);
}

// A save in place of the shipped table is refused, its table kept apart,
// where the destination is not the person's own table as read: one made
// since start-up is never overwritten, and without HOME there is none to
// write (the rescue then goes to $TMPDIR, never beside the shipped table).
TEST_F(Writer, SaveOfTheShippedTableNeverWritesAnotherFile)
{
    named(0, "A");
    char dir[] = "/tmp/kestrum-dest-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string shipped = dir + "/shipped.cfg"s, own = dir + "/own.cfg"s;
    std::string state = getenv("XDG_STATE_HOME");
    const char* oldhome = getenv("HOME");
    std::string savedhome = oldhome ? oldhome : "";
    const char* oldtmp = getenv("TMPDIR");
    std::string savedtmp = oldtmp ? oldtmp : "";
    struct {
        const char* what;
        bool homeless;
        std::string shown;
        std::string keptin;  // the rescue's folder
    } cases[] = {
        {"own table made since start-up", false,
         "***" + own + " exists but was not the file read: not overwritten.***", dir},
        {"no HOME", true, "***HOME is needed to keep your own table: not saved.***", dir + "/tmp"s},
    };
    for (auto& c : cases) {
        writefile(shipped, "Shipped notes\r\n*Length\r\n");
        unlink(own.c_str());
        cfgstate* cf = loadstream(shipped);
        if (c.homeless) {
            cf->homeless = true;
            unsetenv("HOME");
            unsetenv("XDG_STATE_HOME");
            mkdir((dir + "/tmp"s).c_str(), 0700);
            setenv("TMPDIR", (dir + "/tmp"s).c_str(), 1);
        } else {
            cf->saveto = own.c_str();
            writefile(own, "Mine\r\n*Mass\r\n");  // another instance saved meanwhile
        }
        savenote why;
        saveresult r = savecfg(cf, table, &why);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        if (oldhome)
            setenv("HOME", savedhome.c_str(), 1);
        if (oldtmp)
            setenv("TMPDIR", savedtmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        EXPECT_EQ(r, saveresult::REFUSED) << c.what;
        EXPECT_EQ(std::string(why.shown), c.shown) << c.what;
        EXPECT_EQ(readfile(shipped), "Shipped notes\r\n*Length\r\n") << c.what;
        if (!c.homeless)
            EXPECT_EQ(readfile(own), "Mine\r\n*Mass\r\n") << c.what;
        else
            EXPECT_EQ(access(own.c_str(), F_OK), -1) << c.what;
        std::string kept = "***The table is kept in " + c.keptin + "/";
        EXPECT_EQ(std::string(why.rescued).rfind(kept, 0), 0u) << c.what << ": " << why.rescued;
        std::string file = std::string(why.rescued).substr(strlen("***The table is kept in "));
        file.resize(file.size() - 4);
        EXPECT_EQ(readfile(file), "Shipped notes\r\n*" + field("A") + "\r\n" + empties(19)) << c.what;
        unlink(file.c_str());
    }
    std::string cmd = "rm -rf "s + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
}

// A Ctrl-Z ends a file's readable content and the table goes in its place:
// whatever follows it is kept in a file beside the table, before anything
// is written, and the note names it; by a rename and in place (a file with
// a second name) alike. A lone Ctrl-Z at the end, as DOS left it, and one
// after the first "*" (inside the old table, which the save replaces) keep
// nothing apart.
TEST_F(Writer, BytesAfterACtrlZAreKeptBesideTheFile)
{
    named(0, "A");
    const std::string written = "*" + field("A") + "\r\n" + empties(19);
    struct {
        const char* what;
        std::string old;
        std::string saved;  // the file afterwards
        std::string tail;   // what the kept file holds; empty: none is made
    } cases[] = {
        {"notes and an older table after it", "Notes\r\n\x1aOld notes\r\n*Length\r\nm 1\r\n",
         "Notes\r\n" + written, "Old notes\r\n*Length\r\nm 1\r\n"},
        {"a NUL and a second Ctrl-Z after it", "a\x1a\0b\x1a"s, "a" + written, "\0b\x1a"s},
        {"a lone Ctrl-Z at the end", "Notes\r\n\x1a", "Notes\r\n" + written, ""},
        {"a Ctrl-Z after the first star", "Notes\r\n*Length\r\n\x1ajunk", "Notes\r\n" + written, ""},
    };
    for (bool twonames : {false, true}) {
        for (auto& c : cases) {
            std::string what = c.what + (twonames ? ", in place"s : ""s);
            char dir[] = "/tmp/kestrum-ctrlz-XXXXXX";
            ASSERT_TRUE(mkdtemp(dir));
            std::string path = dir + "/convert.cfg"s;
            writefile(path, c.old);
            if (twonames) {
                ASSERT_EQ(link(path.c_str(), (dir + "/other.cfg"s).c_str()), 0);
            }
            cfgstate* cf = loadstream(path);
            savenote why;
            saveresult r = savecfg(cf, table, &why);
            EXPECT_EQ(readfile(path), c.saved) << what;
            std::string ls = "ls " + std::string(dir) + "/convert.cfg.after-ctrl-z-* 2>/dev/null";
            FILE* p = popen(ls.c_str(), "r");
            char kept[4096] = "";
            if (!fgets(kept, sizeof kept, p))
                kept[0] = 0;
            pclose(p);
            std::string keptpath = kept;
            if (!keptpath.empty())
                keptpath.pop_back();
            if (c.tail.empty()) {
                EXPECT_EQ(r, saveresult::SAVED) << what;
                EXPECT_EQ(keptpath, "") << what;
            } else {
                EXPECT_EQ(r, saveresult::TAILKEPT) << what;
                ASSERT_NE(keptpath, "") << what;
                EXPECT_EQ(readfile(keptpath), c.tail) << what;
                EXPECT_NE(std::string(why.told).find("kept in " + keptpath), std::string::npos) << why.told;
                EXPECT_EQ(std::string(why.rescued), "***It is kept in " + keptpath + ".***") << what;
                EXPECT_EQ(savestatus(r), 0) << what << ": the table is saved";
            }
            std::string cmd = "rm -rf "s + dir;
            ASSERT_EQ(system(cmd.c_str()), 0);
        }
    }
}

// A save that fails after what followed a Ctrl-Z was kept apart leaves the
// file as it was and names that copy too.
TEST_F(Writer, FailedSaveNamesWhatFollowedACtrlZ)
{
    named(0, "A");
    char dir[] = "/tmp/kestrum-ctrlzfail-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = dir + "/convert.cfg"s;
    const std::string old = "Notes\x1aOld table\r\n";
    // The rename's number among the save's calls, from a save that goes through.
    long at = 0;
    for (bool failing : {false, true}) {
        writefile(path, old);
        cfgstate* cf = loadstream(path);
        savenote why;
        sysreset(at, EIO);
        saveresult r = savecfg(cf, table, &why);
        long calls = sysfault.calls;
        for (long i = 0; !failing && i < calls && i < MAXTRACE; i++)
            if (!strncmp(sysfault.trace[i], "renameat", 8))  // renameat or renameat2
                at = i + 1;
        sysreset();
        ASSERT_GT(at, 0) << "a save renames";
        std::string cmd = "rm -f "s + dir + "/convert.cfg.after-ctrl-z-*";
        if (!failing) {
            EXPECT_EQ(r, saveresult::TAILKEPT);
            ASSERT_EQ(system(cmd.c_str()), 0);
            continue;
        }
        EXPECT_EQ(r, saveresult::FAILED);
        EXPECT_EQ(readfile(path), old);
        std::string kept = "the 11 bytes after it are kept in "s + dir + "/convert.cfg.after-ctrl-z-";
        EXPECT_NE(std::string(why.told).find(kept), std::string::npos) << why.told;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    std::string cmd = "rm -rf "s + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
}

// A write the system refuses is reported, not taken for a save, and the
// file stays as it was.
TEST_F(Writer, CannotWrite)
{
    example(table);
    std::string dir = "/tmp/kestrum-writer-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir.data()));
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir(dir.c_str()), 0);  // a short name, so the message fits on its row
    writefile("convert.cfg", "notes\r\n*");
    cfgstate* f = loadstream("convert.cfg");
    ASSERT_NE(f->file, nullptr);
    signal(SIGXFSZ, SIG_IGN);
    rlimit old, small = {100, 100};
    getrlimit(RLIMIT_FSIZE, &old);
    small.rlim_max = old.rlim_max;
    setrlimit(RLIMIT_FSIZE, &small);
    savenote why;
    saveresult r = savecfg(f, table, &why);
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_EQ(r, saveresult::FAILED);
    std::string message = "***Could not write file:  convert.cfg.***";
    EXPECT_EQ(std::string(why.shown), message);
    // The limit stops the rescue file too, beside the file and in the state folder.
    EXPECT_EQ(std::string(why.why), message + " (File too large); no rescue file could be written either (File too large)");
    EXPECT_EQ(std::string(why.rescued), "***No rescue file either: the table is lost.***");
    EXPECT_EQ(readfile("convert.cfg"), "notes\r\n*");
    EXPECT_EQ(system("ls -A | grep -qv '^convert.cfg$'"), 256) << "a temporary file was left";
    unlink("convert.cfg");
    EXPECT_EQ(chdir(cwd), 0);
    rmdir(dir.c_str());
}

// Another program's change between reading and saving, as a table: what
// it does to the file, and whether the save may go on over it.
TEST(WriterCheck, ChangeSinceReading)
{
    const std::string old = "My notes\r\n*Length\r\nm 1\r\n";
    struct {
        const char* what;
        std::string now;  // the file when the save comes; "-" gone, "=" untouched
        bool rewrite;     // written anew (new inode and time) rather than in place
        bool saves;
        std::string was = "";  // the file when it is read, when not old
    } cases[] = {
        {"untouched", "=", false, true},
        {"same bytes written again", old, true, true},
        {"same table, new notes", "Our notes, longer\r\n*Length\r\nm 1\r\n", true, true},
        {"a factor changed in place", "My notes\r\n*Length\r\nm 2\r\n", false, false},
        {"a group added by a new file", old + "*Mass\r\nkg 1\r\n", true, false},
        {"bytes past the table changed", old + "x", false, false},
        {"removed", "-", false, true},
        // A save replaces a Ctrl-Z that comes before any "*", and all after it.
        {"bytes after a Ctrl-Z changed", "My notes\x1a" "new", false, false, "My notes\x1a" "old"},
        {"bytes between a Ctrl-Z and a * changed", "My notes\x1a" "new*x", false, false, "My notes\x1a" "old*x"},
    };
    char d[] = "/tmp/kestrum-check-XXXXXX";
    ASSERT_TRUE(mkdtemp(d));
    std::string path = std::string(d) + "/convert.cfg";
    for (auto& c : cases) {
        writefile(path, c.was.empty() ? old : c.was);
        char prog[] = "kestrum";
        char* argv[] = {prog, path.data(), nullptr};
        base table[MAXBASE];
        cfgstate* f = loadargs(table, 2, argv);
        ASSERT_NE(f, nullptr);
        if (c.now == "-") {
            unlink(path.c_str());
        } else if (c.rewrite) {
            writefile(path + ".new", c.now);
            rename((path + ".new").c_str(), path.c_str());
        } else if (c.now != "=") {
            writefile(path, c.now);
        }
        std::string before = c.now == "-" ? "" : readfile(path);
        setname(table[0].name, "Size");
        savenote note;
        saveresult r = savecfg(f, table, &note);
        std::string after = readfile(path);
        if (c.saves) {
            EXPECT_EQ(r, saveresult::SAVED) << c.what << ": " << note.why;
            EXPECT_NE(after.find("*Size"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(r, saveresult::REFUSED) << c.what;
            EXPECT_EQ(after, before) << c.what << ": written over";
            std::string want = "***" + path + " was changed by another program: not saved.***";
            EXPECT_EQ(std::string(note.shown), want) << c.what;
            EXPECT_NE(std::string(note.why).find("; the table is kept in " + path + ".rescue-"), std::string::npos)
                << c.what << ": " << note.why;
        }
        (void)!system(("rm -f " + path + ".rescue-*").c_str());
    }
    // No file at start-up, one at save time: another program made it.
    unlink(path.c_str());
    cfgstate cf = notloaded(path.c_str());
    writefile(path, old);
    base table[MAXBASE];
    emptytable(table);
    savenote note;
    EXPECT_EQ(savecfg(&cf, table, &note), saveresult::REFUSED);
    EXPECT_EQ(readfile(path), old);
    (void)!system(("rm -rf " + std::string(d)).c_str());
}

// The lock on the folder: a save waits while another holds it, and a file
// system without locks is reported, the file untouched, the table rescued.
TEST(WriterCheck, FolderLock)
{
    char d[] = "/tmp/kestrum-lock-XXXXXX";
    ASSERT_TRUE(mkdtemp(d));
    std::string path = std::string(d) + "/convert.cfg";
    cfgstate cf = notloaded(path.c_str());
    base table[MAXBASE];
    emptytable(table);
    setname(table[0].name, "Size");

    int held = open(d, O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    std::thread later([held] {
        usleep(200000);
        flock(held, LOCK_UN);
    });
    savenote note;
    EXPECT_EQ(savecfg(&cf, table, &note), saveresult::SAVED) << note.why;
    later.join();
    close(held);
    EXPECT_NE(readfile(path).find("*Size"), std::string::npos);

    // The first flock of a save that goes through is the folder's.
    writefile(path, "notes\r\n*");
    cfgstate* f = loadstream(path);
    sysreset();
    savecfg(f, table, &note);
    writefile(path, "notes\r\n*");
    long at = 1;
    while (at <= sysfault.calls && strcmp(sysfault.trace[at - 1], "flock"))
        at++;
    ASSERT_LE(at, sysfault.calls);
    f = loadstream(path);
    sysreset(at, ENOLCK);
    saveresult r = savecfg(f, table, &note);
    sysreset();
    EXPECT_EQ(r, saveresult::FAILED);
    EXPECT_EQ(readfile(path), "notes\r\n*");
    EXPECT_EQ(std::string(note.why).rfind("***Could not write file:  " + path +
                                          ".*** (cannot lock its folder against another save: No locks available); "
                                          "the table is kept in ", 0),
              0u)
        << note.why;
    (void)!system(("rm -rf " + std::string(d)).c_str());
}

}  // namespace

namespace {

// Text from outside as a message shows it: control bytes, C1 controls and
// bytes that are no UTF-8 become \xHH; printable ASCII and UTF-8 stay.
TEST(MessageText, ControlBytesAreEscaped)
{
    struct {
        std::string in, out;
    } cases[] = {
        {"convert.cfg", "convert.cfg"},
        {"a\x1b]0;TITLE\a\x1b[2Jb", "a\\x1B]0;TITLE\\x07\\x1B[2Jb"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"c1 \xc2\x9b" "31m", "c1 \\xC2\\x9B31m"},                    // CSI as UTF-8
        {"\xff\xfe \xc0\x80 \xed\xa0\x80", "\\xFF\\xFE \\xC0\\x80 \\xED\\xA0\\x80"},  // stray, overlong, surrogate
        {"\xe2\x82", "\\xE2\\x82"},                                   // cut short
        {"tab\there\x7f", "tab\\x09here\\x7F"},
    };
    for (auto& c : cases) {
        char out[256];
        const char* r = safetext(c.in.c_str(), out, sizeof out);
        EXPECT_EQ(r, out);
        EXPECT_EQ(std::string(out), c.out) << c.in;
    }
    char small[16];  // room for 12 bytes, "..." and an end, not for the escape after them
    safetext("abcdefghijkl\x1b" "def", small, sizeof small);
    EXPECT_EQ(std::string(small), "abcdefghijkl...") << "an escape that does not fit is left off whole";
}

// A path with terminal control bytes reaches the messages escaped.
TEST(MessageText, SaveMessagesEscapeThePath)
{
    static std::string path = "/nonexistent-kestrum/\x1b[2Jx.cfg";
    cfgstate cf = notloaded(path.c_str());
    base table[MAXBASE];
    emptytable(table);
    savenote note;
    ASSERT_EQ(savecfg(&cf, table, &note), saveresult::FAILED);
    std::string why = note.why, shown = note.shown;
    EXPECT_EQ(why.find('\x1b'), std::string::npos) << why;
    EXPECT_EQ(shown, "***Could not create file:  /nonexistent-kestrum/\\x1B[2Jx.cfg.***");
    std::string rescue = note.rescued;
    EXPECT_NE(rescue.find("\\x1B[2Jx.cfg.rescue-"), std::string::npos) << rescue;
    (void)!system(("rm -f " + std::string(getenv("XDG_STATE_HOME")) + "/kestrum/*x.cfg.rescue-*").c_str());
}

}  // namespace
