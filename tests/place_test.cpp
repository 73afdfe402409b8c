// Where the table comes from when no file is named, and the folders a save
// into the person's own table makes. The installed table itself is tried by
// the install test, from a real prefix.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "tests/tablefile.h"

namespace {

using namespace std::string_literals;

// A run in a folder of its own, with HOME and XDG_CONFIG_HOME set per case
// and put back afterwards.
struct Place : ::testing::Test {
    char dir[64] = "/tmp/kestrum-place-XXXXXX";
    char cwd[4096] = "";
    std::string home, xdg;
    const char* oldhome = getenv("HOME");
    const char* oldxdg = getenv("XDG_CONFIG_HOME");
    std::string savedhome = oldhome ? oldhome : "", savedxdg = oldxdg ? oldxdg : "";

    void SetUp() override
    {
        ASSERT_TRUE(mkdtemp(dir));
        ASSERT_TRUE(getcwd(cwd, sizeof cwd));
        home = dir + "/home"s;
        xdg = dir + "/xdg"s;
        ASSERT_EQ(mkdir((dir + "/work"s).c_str(), 0700), 0);
        ASSERT_EQ(chdir((dir + "/work"s).c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(chdir(cwd), 0);
        restore("HOME", oldhome, savedhome);
        restore("XDG_CONFIG_HOME", oldxdg, savedxdg);
        std::string cmd = "rm -rf "s + dir;
        ASSERT_EQ(system(cmd.c_str()), 0);
    }
    static void restore(const char* name, const char* was, const std::string& value)
    {
        if (was)
            setenv(name, value.c_str(), 1);
        else
            unsetenv(name);
    }
    static void put(const std::string& path)
    {
        std::string cmd = "mkdir -p \"$(dirname '" + path + "')\"";
        ASSERT_EQ(system(cmd.c_str()), 0);
        writefile(path, "*Length\nm 1\n");
    }
};

TEST_F(Place, FirstThatExistsOfCurrentFolderOwnTableAndInstalled)
{
    // The build tree ships its table as an installation does; a test binary
    // elsewhere may find none, as on a machine without kestrum.
    const char* shipped = shippedconfig();
    std::string installed = shipped ? shipped : DEFAULTCONFIG;
    std::string ownhome = home + "/.config/kestrum/convert.cfg";
    std::string ownxdg = xdg + "/kestrum/convert.cfg";
    struct {
        const char* what;
        const char* xdgvalue;  // nullptr: unset; "=" stands for the xdg folder
        std::vector<std::string> files;
        std::string want;
        std::string save;  // where a save of it goes
    } cases[] = {
        {"nothing anywhere", nullptr, {}, installed, shipped ? ownhome : installed},
        {"own table under HOME", nullptr, {ownhome}, ownhome, ownhome},
        {"own table under XDG_CONFIG_HOME", "=", {ownhome, ownxdg}, ownxdg, ownxdg},
        {"XDG_CONFIG_HOME empty", "", {ownhome, ownxdg}, ownhome, ownhome},
        {"XDG_CONFIG_HOME not absolute", "xdg", {ownhome}, ownhome, ownhome},
        {"XDG_CONFIG_HOME without a table", "=", {ownhome}, installed, shipped ? ownxdg : installed},
        {"current folder first", "=", {"convert.cfg", ownxdg}, "convert.cfg", "convert.cfg"},
    };
    for (auto& c : cases) {
        std::string cmd = "rm -rf '"s + home + "' '" + xdg + "' convert.cfg";
        ASSERT_EQ(system(cmd.c_str()), 0);
        for (auto& f : c.files)
            put(f);
        setenv("HOME", home.c_str(), 1);
        if (!c.xdgvalue)
            unsetenv("XDG_CONFIG_HOME");
        else
            setenv("XDG_CONFIG_HOME", strcmp(c.xdgvalue, "=") == 0 ? xdg.c_str() : c.xdgvalue, 1);
        EXPECT_EQ(findconfig(nullptr), c.want) << c.what;
        EXPECT_STREQ(findconfig("named.cfg"), "named.cfg") << c.what << ": a named file always wins";
        EXPECT_EQ(savedest(c.want.c_str()), c.save) << c.what << ": only the installed table is not written";
    }
}

// Run from the checkout, ./convert.cfg is the very table the build ships:
// it must not hide the person's own table, where its saves went. A copy of
// it (the same bytes, another file) is the person's and still wins.
TEST_F(Place, ShippedTableInTheCurrentFolderComesAfterTheOwnTable)
{
    const char* shipped = shippedconfig();
    ASSERT_NE(shipped, nullptr) << "the build tree ships its table";
    std::string own = home + "/.config/kestrum/convert.cfg";
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
    struct {
        const char* what;
        const char* here;  // ./convert.cfg: "link" to the shipped table, "hard" link, "copy" of it
        bool own;          // the person's own table exists
        std::string want, save;
    } cases[] = {
        {"the shipped table by a link, with an own table", "link", true, own, own},
        {"the shipped table by a hard link, with an own table", "hard", true, own, own},
        {"the shipped table, no own table yet", "link", false, "convert.cfg", own},
        {"a copy of the shipped table", "copy", true, "convert.cfg", "convert.cfg"},
    };
    for (auto& c : cases) {
        std::string cmd = "rm -rf '"s + home + "' convert.cfg";
        ASSERT_EQ(system(cmd.c_str()), 0);
        if (c.own)
            put(own);
        if (!strcmp(c.here, "link"))
            ASSERT_EQ(symlink(shipped, "convert.cfg"), 0);
        else if (!strcmp(c.here, "copy"))
            writefile("convert.cfg", readfile(shipped));
        else if (link(shipped, "convert.cfg") != 0)
            continue;  // the build tree is on another file system than /tmp
        EXPECT_EQ(findconfig(nullptr), c.want) << c.what;
        EXPECT_EQ(savedest(c.want.c_str()), c.save) << c.what;
    }
}

// Without HOME (and no XDG folder) there is no own table: a save of the
// shipped one has nowhere to go, never into the current folder.
TEST_F(Place, NoHomeLeavesTheShippedTableWithoutASaveDestination)
{
    const char* shipped = shippedconfig();
    ASSERT_NE(shipped, nullptr);
    unsetenv("XDG_CONFIG_HOME");
    for (const char* h : {(const char*)nullptr, ""}) {
        if (h)
            setenv("HOME", h, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(savedest(shipped), nullptr);
        char prog[] = "kestrum";
        char* argv[] = {prog, nullptr};
        cfgstate cf;
        chooseconfig(1, argv, &cf);
        EXPECT_STREQ(cf.name, shipped);
        EXPECT_TRUE(cf.homeless);
        EXPECT_EQ(cf.saveto, nullptr);
        writefile("named.cfg", "*x\r\n");
        char named[] = "named.cfg";
        char* argv2[] = {prog, named, nullptr};
        cfgstate cf2;
        chooseconfig(2, argv2, &cf2);
        EXPECT_FALSE(cf2.homeless) << "a named file is written as it is";
    }
}

// Without HOME, the shipped table's run kept without a save goes to the
// temporary folder: its folder is not the person's, so nothing goes there.
TEST_F(Place, NoHomeKeepsAnUnsavedTableAwayFromTheShippedOne)
{
    const char* shipped = shippedconfig();
    ASSERT_NE(shipped, nullptr);
    const char* oldstate = getenv("XDG_STATE_HOME");
    const char* oldtmp = getenv("TMPDIR");
    std::string savedstate = oldstate ? oldstate : "", savedtmp = oldtmp ? oldtmp : "";
    std::string tmp = dir + "/tmp"s, folder(shipped, strrchr(shipped, '/') - shipped);
    ASSERT_EQ(mkdir(tmp.c_str(), 0700), 0);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    unsetenv("XDG_STATE_HOME");
    setenv("TMPDIR", tmp.c_str(), 1);
    char prog[] = "kestrum";
    char* argv[] = {prog, nullptr};
    cfgstate cf;
    chooseconfig(1, argv, &cf);
    ASSERT_TRUE(cf.homeless);
    base table[MAXBASE];
    loadconfig(table, &cf);
    savenote note;
    EXPECT_TRUE(keepunsaved(&cf, table, &note)) << note.why;
    restore("XDG_STATE_HOME", oldstate, savedstate);
    restore("TMPDIR", oldtmp, savedtmp);
    EXPECT_NE(std::string(note.why).find(tmp + "/"), std::string::npos) << note.why;
    std::string left = "ls -A '" + folder + "' | grep -q '\\.rescue-'";
    bool beside = system(left.c_str()) == 0;
    EXPECT_FALSE(beside) << "a rescue file went beside the shipped table: " << note.why;
    if (beside)
        (void)!system(("rm -f '" + folder + "'/*.rescue-*").c_str());
}

TEST_F(Place, NoHomeMeansNoOwnTable)
{
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    EXPECT_EQ(ownconfig(), nullptr);
    setenv("HOME", "", 1);
    EXPECT_EQ(ownconfig(), nullptr);
    setenv("HOME", "relative", 1);
    EXPECT_EQ(ownconfig(), nullptr);
    setenv("XDG_CONFIG_HOME", "/x", 1);
    EXPECT_STREQ(ownconfig(), "/x/kestrum/convert.cfg");
}

// Every missing folder is made private to the person; one that exists keeps
// its mode.
TEST_F(Place, MissingFoldersAreMadeWithMode0700)
{
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    std::string file = home + "/.config/kestrum/convert.cfg";
    mode_t old = umask(0);
    EXPECT_EQ(makeparents(file.c_str()), 0);
    EXPECT_EQ(makeparents(file.c_str()), 0);
    umask(old);
    struct stat st;
    for (auto& [d, mode] : {std::pair{home, 0755}, {home + "/.config", 0700}, {home + "/.config/kestrum", 0700}}) {
        ASSERT_EQ(stat(d.c_str(), &st), 0) << d;
        EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
        EXPECT_EQ(st.st_mode & 07777, (mode_t)mode) << d;
    }
    EXPECT_EQ(makeparents("convert.cfg"), 0);  // the current folder: nothing to make
    std::string blocked = home + "/file/kestrum/convert.cfg";
    writefile(home + "/file", "");
    EXPECT_EQ(makeparents(blocked.c_str()), -1);
}

}  // namespace
