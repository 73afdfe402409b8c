// The quantity field: overwrite editing over 16 cells with wrap, the End
// rule, and the conversion on Tab that never hands on 0.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "tests/testutil.h"

namespace {

struct Number : ::testing::Test {
    edit e;
    void SetUp() override
    {
        textmode(3);
        isEdited = 0;
    }
    // Runs one visit with the given keys and checks the script was exact.
    double run(double quantity, const std::vector<int>& script)
    {
        keys k(script);
        double r = e.number(quantity);
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
        // The cursor always stands on the cell of pos, and col follows pos.
        EXPECT_EQ(e.col, 65 + e.pos);
        EXPECT_EQ(con.col, e.col);
        EXPECT_EQ(con.row, 9);
        return r;
    }
    // The record's text with NUL shown as '~', as the screen dump shows it.
    std::string text() const
    {
        std::string s;
        for (char c : e.text)
            s += c ? c : '~';
        return s;
    }
};

std::string pad(const char* s) { return s + std::string(16 - strlen(s), '~'); }

}  // namespace

TEST_F(Number, FirstVisitIsBlankInFocusColour)
{
    ScreenPutString("0123456789012345", 7, 64, 8);
    memcpy(e.text, "99", 2);  // a first visit starts from nothing
    EXPECT_EQ(run(0, {K_ESC}), 0);
    EXPECT_EQ(cells(8, 64, 79), std::string(16, ' '));
    EXPECT_EQ(cellattrs(8, 64, 79), std::string(16, 'Q'));
    EXPECT_EQ(text(), pad(""));
    EXPECT_EQ(e.pos, 0);
}

TEST_F(Number, KeysAndConversionOnTab)
{
    const auto D16 = typing("1234567890123456");
    struct Case {
        const char* what;
        std::vector<int> keys;
        double want;
        std::string text;
        int pos;
    } cases[] = {
        {"decimal", typing("12.5"), 12.5, pad("12.5"), 4},
        {"empty field gives 1", {}, 1, pad("1"), 0},
        {"zero gives 1", typing("0"), 1, pad("1"), 1},
        {"00 shows 10", typing("00"), 1, pad("10"), 2},
        {"0.0 shows 1.0", typing("0.0"), 1, pad("1.0"), 3},
        {"second point stops", typing("1.2.3"), 1.2, pad("1.2.3"), 5},
        {"empty first cell stops", typing("123") + std::vector<int>{K_HOME, K_DEL}, 1, pad("123"), 0},
        {"gap stops, End passes it", typing("1") + std::vector<int>{K_RIGHT, ch('5'), K_END}, 1,
         pad("1~5"), 3},
        {"16 digits wrap to the first cell", D16, 1234567890123456.0, "1234567890123456", 0},
        {"17th digit overwrites the first", D16 + typing("7"), 7234567890123456.0,
         "7234567890123456", 1},
        {"Left wraps to the last cell", {K_LEFT}, 1, pad("1"), 15},
        {"Right wraps to the first cell", {K_LEFT, K_RIGHT}, 1, pad("1"), 0},
        {"Backspace on the first cell erases the 16th", D16 + std::vector<int>{K_BKSP},
         123456789012345.0, "123456789012345~", 15},
        {"Backspace erases left", typing("123") + std::vector<int>{K_BKSP}, 12, pad("12"), 2},
        {"PgUp on the first cell empties the field", typing("123") + std::vector<int>{K_HOME, K_PGUP},
         1, pad("1"), 0},
        {"PgUp erases to the end only", typing("123") + std::vector<int>{K_LEFT, K_LEFT, K_PGUP}, 1,
         pad("1"), 1},
        {"End on a full field", D16 + std::vector<int>{K_END}, 1234567890123456.0,
         "1234567890123456", 15},
        {"End on an empty first cell", {K_RIGHT, ch('5'), K_END}, 1, pad("15"), 0},
        {"End does not pass an empty 15th cell", typing("12345678901234") +
                                                     std::vector<int>{K_RIGHT, ch('9'), K_END},
         12345678901234.0, "12345678901234~9", 14},
        {"refused keys change nothing",
         typing("1") + std::vector<int>{ch('a'), ch('-'), ch('\t'), ch(' '), 0x1EE6, K_UP, K_DOWN,
                                        K_PGDN, K_INS, K_F2, 0x3B00},
         1, pad("1"), 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        e = edit{};
        double r = run(0, c.keys + std::vector<int>{K_TAB});
        EXPECT_EQ(r, c.want);
        EXPECT_EQ(text(), c.text);
        EXPECT_EQ(e.pos, c.pos);
        EXPECT_EQ(cells(8, 64, 79), c.text);  // the whole text redrawn...
        EXPECT_EQ(cellattrs(8, 64, 79), std::string(16, '.'));  // ...in grey
        EXPECT_EQ(isEdited, 0);
    }
}

TEST_F(Number, EscReturnsZeroAndLeavesTheFieldAsItIs)
{
    EXPECT_EQ(run(0, typing("0.") + std::vector<int>{K_BKSP, K_ESC}), 0);
    EXPECT_EQ(text(), pad("0"));
    EXPECT_EQ(e.pos, 1);
    // Erased cells show a space, untouched ones stay as drawn.
    EXPECT_EQ(cells(8, 64, 79), "0" + std::string(15, ' '));
    EXPECT_EQ(cellattrs(8, 64, 79), std::string(16, 'Q'));
}

TEST_F(Number, LaterVisitRedrawsTextAndCursorWhereLeft)
{
    EXPECT_EQ(run(0, typing("00") + std::vector<int>{K_TAB}), 1);
    EXPECT_EQ(text(), pad("10"));
    // Back again: the stored text in focus colour, the cursor where it was.
    EXPECT_EQ(run(1, {K_ESC}), 0);
    EXPECT_EQ(cells(8, 64, 79), pad("10"));
    EXPECT_EQ(cellattrs(8, 64, 79), std::string(16, 'Q'));
    EXPECT_EQ(con.col, 67);
    // Tab without typing converts what is shown.
    EXPECT_EQ(run(1, {K_TAB}), 10);
}

TEST_F(Number, OneInFirstCellBringsBackTheRest)
{
    EXPECT_EQ(run(0, typing("123") + std::vector<int>{K_HOME, K_DEL, K_TAB}), 1);
    EXPECT_EQ(text(), pad("123"));
    EXPECT_EQ(run(1, {K_TAB}), 123);
}

TEST_F(Number, FullFieldConvertsNothingAfterIt)
{
    // The record is followed by whatever memory holds; a digit there must
    // not be read as a 17th character.
    struct {
        edit e;
        char after[4];
    } s;
    memcpy(s.after, "999", 4);
    keys k(typing("1234567890123456") + std::vector<int>{K_TAB});
    EXPECT_EQ(s.e.number(0), 1234567890123456.0);
    EXPECT_EQ(scriptleft(), 0);
}
