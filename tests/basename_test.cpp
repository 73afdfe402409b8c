// The base name editor: overwrite editing of the 17-byte name in place on
// its cell, which keys count as edits, and the name characters it takes.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "tests/testutil.h"

namespace {

// Base 7 sits in the second grid column, third row: cells x 22 to 38, row 3.
constexpr int SEL = 7, X = 22, Y = 3;

struct Basename : ::testing::Test {
    base table[MAXBASE];
    dogroup g;
    void SetUp() override
    {
        emptytable(table);
        textmode(3);
        g.basesel = SEL;
        g.baserow = Y;
        g.basecol = X;
    }
    // Puts a name in base 7, draws it selected as the grid does, and runs
    // the editor over the keys.
    void run(const char* name, size_t len, const std::vector<int>& script)
    {
        memset(table[SEL].name, 0, NAMELEN);
        memcpy(table[SEL].name, name, len);
        for (int k = 0; k < NAMELEN; k++)
            ScreenPutChar((unsigned char)table[SEL].name[k], 19, X + k, Y);
        keys k(script);
        g.editbase(table);
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
        EXPECT_EQ(g.basesel, SEL);
        EXPECT_EQ(g.baserow, Y);
        EXPECT_EQ(g.basecol, X);
        // The cell shows the name as it stands, every cell in the grid's
        // colour: an erased character as a space, an untouched NUL as code 0.
        EXPECT_EQ(cellattrs(Y, X, X + 16), std::string(17, 'G'));
        for (int i = 0; i < NAMELEN; i++) {
            unsigned char shown = con.cells[Y][X + i].ch, held = table[SEL].name[i];
            EXPECT_TRUE(shown == held || (held == 0 && shown == ' ')) << "cell " << i;
        }
    }
    void run(const char* name, const std::vector<int>& script) { run(name, strlen(name), script); }
    // The name as 17 characters, NUL shown as '~'.
    std::string name() const
    {
        std::string s;
        for (char c : table[SEL].name)
            s += c ? c : '~';
        return s;
    }
    // The index the cursor stands on; it must be on the name's row.
    int index() const
    {
        EXPECT_EQ(con.row, Y + 1);
        return con.col - 1 - X;
    }
};

std::string pad(const char* s) { return s + std::string(17 - strlen(s), '~'); }

const char* FULL = "abcdefghijklmnopq";  // 17 characters, no terminator

}  // namespace

TEST_F(Basename, WhichKeysCountAsEdits)
{
    struct Case {
        const char* what;
        std::vector<int> keys;
        int edited;
    } cases[] = {
        {"Tab alone", {K_TAB}, 0},
        {"moving keys", {K_LEFT, K_RIGHT, K_HOME, K_END, K_TAB}, 0},
        {"Esc alone", {K_ESC}, 1},
        {"an ignored key", {K_UP, K_TAB}, 1},
        {"the group marker", {ch('*'), K_TAB}, 1},
        {"a key without a character", {0x3B00, K_TAB}, 1},
        {"Ins", {K_INS, K_TAB}, 1},
        {"F2 inside the editor", {K_F2, K_TAB}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        run("Length", c.keys);
        EXPECT_EQ(name(), pad("Length"));
        EXPECT_EQ(isEdited, c.edited);
    }
}

TEST_F(Basename, Editing)
{
    using namespace std::string_literals;
    const auto T17 = typing("ABCDEFGHIJKLMNOPQ");
    struct Case {
        const char* what;
        std::string start;  // may hold NULs
        std::vector<int> keys;
        std::string want;
        int index;
    } cases[] = {
        {"overwrite from the first character", "Length", typing("Ma"), pad("Mangth"), 2},
        {"a space is stored as a space", "Length", typing(" "), pad(" ength"), 1},
        {"refused characters", "Length",
         std::vector<int>{ch('*'), 0x1E7F, 0x1E80, 0x1EFF, 0x1E1F, ch('\t'), K_UP, K_DOWN, K_PGDN,
                          K_INS, 0x3B00},
         pad("Length"), 0},
        {"all printable but the marker", "", typing("~ !/}"), pad("~ !/}"), 5},
        {"17 characters wrap to the first", "", T17, "ABCDEFGHIJKLMNOPQ", 0},
        {"an 18th overwrites the first", "", T17 + typing("z"), "zBCDEFGHIJKLMNOPQ", 1},
        {"Left wraps to the 17th", "Length", {K_LEFT}, pad("Length"), 16},
        {"Right wraps to the first", "Length", {K_LEFT, K_RIGHT}, pad("Length"), 0},
        {"Home", "Length", {K_RIGHT, K_RIGHT, K_HOME}, pad("Length"), 0},
        {"Backspace on the first erases the 17th", FULL, {K_BKSP}, "abcdefghijklmnop~", 16},
        {"Backspace erases to the left", "Length", {K_END, K_BKSP}, pad("Lengt"), 5},
        {"Del leaves a NUL in the middle", "Length", {K_RIGHT, K_RIGHT, K_DEL}, pad("Le~gth"), 2},
        {"PgUp on the first empties the name", FULL, {K_PGUP}, pad(""), 0},
        {"PgUp erases from the cursor on", FULL, {K_RIGHT, K_RIGHT, K_RIGHT, K_PGUP}, pad("abc"), 3},
        {"End after the last character", "Length", {K_END}, pad("Length"), 6},
        {"End on a full name", FULL, {K_END}, FULL, 16},
        {"End on an empty first character", "\0ab"s, {K_END}, pad("~ab"), 0},
        {"End passes a single gap", "Le\0gth"s, {K_END}, pad("Le~gth"), 6},
        {"End stops at a double gap", "Le\0\0th"s, {K_END}, pad("Le~~th"), 2},
        {"End does not pass an empty 16th", "abcdefghijklmno\0q"s, {K_END}, "abcdefghijklmno~q", 15},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        run(c.start.data(), c.start.size(), c.keys + std::vector<int>{K_TAB});
        EXPECT_EQ(name(), c.want);
        EXPECT_EQ(index(), c.index);
    }
}

TEST_F(Basename, EachOpeningStartsOnTheFirstCharacter)
{
    run("Length", {K_END, K_TAB});
    EXPECT_EQ(index(), 6);
    keys k{ch('X'), K_TAB};
    g.editbase(table);
    EXPECT_EQ(scriptleft(), 0);
    EXPECT_EQ(name(), pad("Xength"));
    EXPECT_EQ(index(), 1);
}

TEST_F(Basename, EntryPlacesTheCursorAndDrawsNothing)
{
    ScreenPutString("untouched", 7, X, Y);  // not what the name says
    keys k{K_TAB};
    g.editbase(table);
    EXPECT_EQ(cells(Y, X, X + 8), "untouched");
    EXPECT_EQ(cellattrs(Y, X, X + 8), std::string(9, '.'));
    EXPECT_EQ(con.col, X + 1);
    EXPECT_EQ(con.row, Y + 1);
}

TEST_F(Basename, OnlyTheSelectedNameChanges)
{
    setname(table[6].name, "six");
    setname(table[8].name, "eight");
    run(FULL, NAMELEN, typing("0123456789abcdefgh") + std::vector<int>{K_PGUP, K_BKSP, K_TAB});
    EXPECT_EQ(name17(table[6].name), std::string("six") + std::string(14, '\0'));
    EXPECT_EQ(name17(table[8].name), std::string("eight") + std::string(12, '\0'));
    EXPECT_EQ(table[SEL].count, 0);
}
