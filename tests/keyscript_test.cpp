// Whole runs as data: each tests/keys/NAME.keys is a key script for one
// session on a table of tests/corpus, and NAME.screen beside it the screen
// the run must end on, with the bells it must have rung.
//
// NAME.keys: "#" begins a comment line; "table FILE" names the table;
// "comma" makes the person's decimal mark the comma; every other word is a
// key (Esc Tab BSpace F2 F5 Home Up PgUp Left Right End Down PgDn Ins Del
// Enter) or a quoted text typed one character at a time ("1,5"). The
// first key is the one the intro waits for.
// NAME.screen: the 25 rows as the screen tests show them (trailing blanks
// left out), then "bells N", then any number of "attrs ROW LETTERS" lines
// for rows whose colours matter.
#include <gtest/gtest.h>

#include <algorithm>
#include <dirent.h>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/testutil.h"

namespace {

const std::string KEYDIR = KESTRUM_SOURCE_DIR "/tests/keys/";

std::vector<std::string> scripts()
{
    std::vector<std::string> names;
    if (DIR* d = opendir(KEYDIR.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".keys") == 0)
                names.push_back(n.substr(0, n.size() - 5));
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct script {
    std::string table;
    bool comma = false;
    std::vector<int> keys;
    std::string error;
};

script readkeys(const std::string& path)
{
    static const std::map<std::string, int> NAMES = {
        {"Esc", K_ESC}, {"Tab", K_TAB}, {"BSpace", K_BKSP}, {"F2", K_F2}, {"F5", 0x3F00},
        {"Home", K_HOME}, {"Up", K_UP}, {"PgUp", K_PGUP}, {"Left", K_LEFT}, {"Right", K_RIGHT},
        {"End", K_END}, {"Down", K_DOWN}, {"PgDn", K_PGDN}, {"Ins", K_INS}, {"Del", K_DEL},
        {"Enter", 0x1C0D},
    };
    script s;
    std::ifstream f(path);
    if (!f)
        s.error = "cannot read " + path;
    for (std::string line; std::getline(f, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string w;
        words >> w;
        if (w == "table") {
            words >> s.table;
            continue;
        }
        if (w == "comma") {
            s.comma = true;
            continue;
        }
        for (size_t i = 0; i < line.size();) {
            if (line[i] == ' ') {
                i++;
            } else if (line[i] == '"') {
                size_t end = line.find('"', i + 1);
                if (end == std::string::npos) {
                    s.error = "unclosed text in " + line;
                    return s;
                }
                s.keys = s.keys + typing(line.substr(i + 1, end - i - 1).c_str());
                i = end + 1;
            } else {
                size_t end = line.find(' ', i);
                std::string name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
                auto k = NAMES.find(name);
                if (k == NAMES.end()) {
                    s.error = "unknown key " + name;
                    return s;
                }
                s.keys.push_back(k->second);
                i += name.size();
            }
        }
    }
    return s;
}

std::string trimmed(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

struct Keyscript : ::testing::TestWithParam<std::string> {
    char path[64] = "/tmp/kestrum-keys-XXXXXX";
    void TearDown() override
    {
        unlink(path);
        con.comma = false;
    }
};

}  // namespace

TEST_P(Keyscript, EndsOnItsScreen)
{
    script s = readkeys(KEYDIR + GetParam() + ".keys");
    ASSERT_EQ(s.error, "");
    // The run works on a copy: a save never reaches the corpus.
    std::ifstream in(KESTRUM_SOURCE_DIR "/tests/corpus/" + s.table, std::ios::binary);
    ASSERT_TRUE(in) << "no table " << s.table;
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary) << in.rdbuf();

    con.comma = s.comma;
    isEdited = 0;
    int before = con.rings;
    keys k(s.keys);
    char prog[] = "kestrum";
    char* argv[] = {prog, path, nullptr};
    savenote note;
    cfgstate cf;
    chooseconfig(2, argv, &cf);
    sessionend end = session(&cf, &note);
    EXPECT_EQ(end.left, leftat::CYCLE);
    EXPECT_EQ(end.saved, saveresult::NONE);
    EXPECT_EQ(scriptleft(), 0) << "the run ended before its keys";
    EXPECT_EQ(scriptoverrun(), 0);

    std::ifstream want(KEYDIR + GetParam() + ".screen");
    std::string shown;
    for (int y = 0; y < SCREENH; y++)
        shown += trimmed(row(y)) + "\n";
    std::string expected;
    std::string line;
    for (int y = 0; y < SCREENH && std::getline(want, line); y++)
        expected += trimmed(line) + "\n";
    EXPECT_EQ(shown, expected) << "the screen the run ends on";
    bool bells = false;
    while (std::getline(want, line)) {
        std::istringstream words(line);
        std::string what;
        words >> what;
        if (what == "bells") {
            bells = true;
            int n = -1;
            words >> n;
            EXPECT_EQ(con.rings - before, n) << "bells rung";
        } else if (what == "attrs") {
            int y = -1;
            std::string letters;
            words >> y >> letters;
            ASSERT_TRUE(y >= 0 && y < SCREENH) << line;
            EXPECT_EQ(attrs(y), letters) << "colours of row " << y;
        } else if (!what.empty()) {
            ADD_FAILURE() << "unknown line in the screen file: " << line;
        }
    }
    EXPECT_TRUE(bells) << "the screen file says how many bells rang";
}

INSTANTIATE_TEST_SUITE_P(Files, Keyscript, ::testing::ValuesIn(scripts()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return casename(i.param); });
