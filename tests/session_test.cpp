// A whole run on the scripted console: start-up, the focus cycle, and the
// save question with what it does to the file on disk.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "tests/sysfault.h"
#include "tests/testutil.h"

namespace {

struct Session : ::testing::Test {
    char path[64] = "/tmp/kestrum-session-XXXXXX";
    savenote note;

    void SetUp() override
    {
        int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        close(fd);
        isEdited = 0;
    }
    void TearDown() override
    {
        unlink(path);
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
    }
    void write(const std::string& s)
    {
        std::ofstream(path, std::ios::binary) << s;
    }
    std::string read()
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    sessionend runend()
    {
        char prog[] = "kestrum";
        char* argv[] = {prog, path, nullptr};
        cfgstate cf;
        chooseconfig(2, argv, &cf);
        return session(&cf, &note);
    }
    int run() { return savestatus(runend().saved); }
};

const char* FILE1 = "My notes\r\n*Length\r\nm 1\r\n";

}  // namespace

TEST_F(Session, EscWithoutChangeEndsAtOnce)
{
    write(FILE1);
    keys k{ch(' '), K_ESC};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(isEdited, 0);
    EXPECT_EQ(cells(7, 1, 10), "Base units");  // no question over the help lines
    EXPECT_EQ(read(), FILE1);
}

TEST_F(Session, TabOnEmptyQuantityGoesToTheGrid)
{
    write(FILE1);
    keys k{ch(' '), K_TAB, K_ESC};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(cells(8, 64, 64), "1");
    EXPECT_EQ(cellattrs(1, 3, 19), std::string(17, 'G'));  // grid left by Esc
}

TEST_F(Session, QuestionAfterChangeWaitsForAnAnswerInOneCell)
{
    write(FILE1);
    // Intro key, Tab to the grid, F2 then Esc in the name editor (an edit
    // although nothing changed), Esc ends the grid; at the question "q" and
    // Esc are echoed in the answer cell, then "n".
    keys k{ch(' '), K_TAB, K_F2, K_ESC, K_ESC, ch('q'), K_ESC, ch('n')};
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(cells(7, 1, 78), "You have made changes in the config data." + std::string(37, ' '));
    EXPECT_EQ(cells(8, 1, 78),
              "Would you like to save these changes to the config file? Y/n" " n" + std::string(16, ' '));
    EXPECT_EQ(cellattrs(7, 1, 78), std::string(78, 'w'));
    EXPECT_EQ(cellattrs(8, 1, 60), std::string(60, 'w'));
    // The question stops at column 78; the quantity field's last cell stays.
    EXPECT_EQ(cells(8, 79, 79), "~");
    EXPECT_EQ(cellattrs(8, 79, 79), ".");
    EXPECT_EQ(con.col, 64);  // after the echoed answer in cell 62
    EXPECT_EQ(read(), FILE1);
}

TEST_F(Session, EnterSavesBehindThePreamble)
{
    write(FILE1);
    // Del in the grid clears base 0; Esc; Enter answers yes.
    keys k{ch(' '), K_TAB, K_DEL, K_ESC, ch('\r')};
    EXPECT_EQ(run(), 0);
    std::string saved = read();
    ASSERT_GE(saved.size(), 10u);
    EXPECT_EQ(saved.substr(0, 11), "My notes\r\n*");
    EXPECT_EQ(saved.substr(11, 19), std::string(17, '\0') + "\r\n");
    EXPECT_EQ(saved.size(), 11 + 20 * 19u);  // 20 empty bases, nothing else
}

TEST_F(Session, MissingFileIsCreatedOnSave)
{
    unlink(path);
    keys k{ch(' '), K_TAB, K_DEL, K_ESC, ch('Y')};
    EXPECT_EQ(run(), 0);
    std::string saved = read();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved[0], '*');
}

// A save that does not go through: the driver shows the writer's message
// where the save messages go, and where the table went, and returns 1.
TEST_F(Session, FailedSaveIsShownWithItsRescueFile)
{
    write(FILE1);
    keys k{ch(' '), K_TAB, K_DEL, K_ESC, ch('\r')};
    // The save's first call, after those of the start-up that opens the
    // file's folder.
    char prog[] = "kestrum";
    char* argv[] = {prog, path, nullptr};
    cfgstate probe;
    sysreset();
    chooseconfig(2, argv, &probe);
    close(probe.at.dir);
    sysreset(sysfault.calls + 1, EIO);
    int r = run();
    sysreset();
    EXPECT_EQ(r, 1);
    std::string message = "***Could not write file:  " + std::string(path) + ".***";
    EXPECT_EQ(cells(11, 19, 19 + message.size() - 1), message);
    EXPECT_EQ(cells(12, 19, 41), "***The table is kept in");
    // The file's folder, held since start-up, takes the rescue file.
    std::string rescue = std::string(path) + ".rescue-";
    EXPECT_EQ(std::string(note.why).rfind(message + " (Input/output error); the table is kept in " + rescue, 0), 0u)
        << note.why;
    EXPECT_EQ(read(), FILE1);
    EXPECT_EQ(system(("ls " + rescue + "* >/dev/null && rm " + rescue + "*").c_str()), 0);
}

// Leaving at the too-small notice (the backend's K_LEAVE, which a signal
// or a terminal gone give too), after a change, in the grid, in an editor
// or at the save question: the run ends at once, asks nothing more, saves
// nothing, and keeps the edited table, behind the file's notes, in a rescue
// file in the state folder. Without a change there is nothing to keep.
TEST_F(Session, LeavingWithoutASaveKeepsTheEditsApart)
{
    std::string state = std::string(getenv("XDG_STATE_HOME")) + "/kestrum/";
    std::string rescue = state + (path + 5) + ".rescue-";
    const struct {
        std::vector<int> keys;
        bool edited;
        const char* question;  // what the question rows start with
    } cases[] = {
        {{ch(' '), K_TAB, K_DEL, K_LEAVE}, true, "Base units"},
        {{ch(' '), K_TAB, K_F2, ch('x'), K_LEAVE}, true, "Base units"},
        {{ch(' '), K_TAB, K_DEL, K_ESC, K_LEAVE}, true, "You have made cha"},
        {{ch(' '), K_TAB, K_LEAVE}, false, "Base units"},
    };
    for (const auto& c : cases) {
        write(FILE1);
        isEdited = 0;
        note = savenote();
        keys k(c.keys);
        sessionend end = runend();
        EXPECT_EQ(end.left, leftat::NOTICE);
        EXPECT_EQ(end.saved, saveresult::NONE);
        EXPECT_TRUE(con.left);
        EXPECT_EQ(read(), FILE1);
        EXPECT_FALSE(note.saved);
        EXPECT_EQ(cells(7, 1, 10), std::string(c.question).substr(0, 10));
        if (!c.edited) {
            EXPECT_EQ(end.kept, apartkept::NOTHING);
            EXPECT_EQ(system(("ls " + rescue + "* >/dev/null 2>&1").c_str()) == 0, false);
            continue;
        }
        EXPECT_EQ(end.kept, apartkept::KEPT);
        std::string why = note.why;
        std::string head = "the table was not saved; it is kept in " + rescue;
        ASSERT_EQ(why.rfind(head, 0), 0u) << why;
        std::string kept;
        {
            std::ifstream f(why.substr(strlen("the table was not saved; it is kept in ")), std::ios::binary);
            std::stringstream b;
            b << f.rdbuf();
            kept = b.str();
        }
        EXPECT_EQ(kept.substr(0, 11), "My notes\r\n*") << "the file's notes, then the table";
        EXPECT_EQ(system(("rm " + rescue + "*").c_str()), 0);
    }
}

// The next start names a rescue file of the table that is newer than it,
// and says how to be rid of the line; none once the file is gone or older
// than the table, nor for a link or a file of another name.
TEST_F(Session, NextStartNamesAnUnsavedTable)
{
    std::string state = std::string(getenv("XDG_STATE_HOME")) + "/kestrum";
    ASSERT_EQ(system(("mkdir -p " + state).c_str()), 0);
    std::string name = path + 5;
    std::string rescue = state + "/" + name + ".rescue-20270101-120000";
    char prog[] = "kestrum";
    char* argv[] = {prog, path, nullptr};
    cfgstate cf;
    chooseconfig(2, argv, &cf);
    auto touch = [](const std::string& file, int ago) {
        std::string cmd = "touch -d '" + std::to_string(ago) + " seconds ago' '" + file + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    };
    char line[WHYLEN];
    const struct {
        const char* what;
        const char* made;  // what stands at the rescue's name: "file", "link", "other" (another table's)
        int tableago, rescueago;
        bool told;
    } cases[] = {
        {"a rescue newer than the table", "file", 100, 10, true},
        {"a rescue older than the table", "file", 10, 100, false},
        {"a link at a rescue's name", "link", 100, 10, false},
        {"a rescue of another table", "other", 100, 10, false},
    };
    for (const auto& c : cases) {
        write(FILE1);
        touch(path, c.tableago);
        std::string made = !strcmp(c.made, "other") ? state + "/other.cfg.rescue-20270101-120000" : rescue;
        if (!strcmp(c.made, "link"))
            ASSERT_EQ(symlink(path, made.c_str()), 0);
        else {
            std::ofstream(made) << "*x\r\n";
            touch(made, c.rescueago);
        }
        EXPECT_EQ(leftunsaved(&cf, line, sizeof line), c.told) << c.what;
        if (c.told) {
            std::string want = " is kept in " + rescue + "; remove that file to be rid of this notice";
            EXPECT_EQ(std::string(line).rfind("an unsaved table from ", 0), 0u) << line;
            EXPECT_NE(std::string(line).find(want), std::string::npos) << line;
        }
        unlink(made.c_str());
        EXPECT_FALSE(leftunsaved(&cf, line, sizeof line)) << c.what << ": removed";
    }
}
