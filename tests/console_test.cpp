// The cell buffer does what the PC console did: off-screen writes are
// dropped, formatted output wraps and scrolls, infinities read "Inf" and
// not-a-number "NaN".
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/testutil.h"

// The screen, cursor and attribute are all disturbed first, so the checks show that textmode
// resets them and not merely that they began that way. The cursor counts from 1, the cells from 0.
TEST(Console, TextmodeClearsToGreySpaces)
{
    ScreenPutChar('x', 15, 5, 5);
    gotoxy(10, 10);
    textattr(67);
    textmode(3);
    EXPECT_EQ(row(5), std::string(80, ' '));
    EXPECT_EQ(attrs(5), std::string(80, '.'));
    EXPECT_EQ(con.col, 1);
    EXPECT_EQ(con.row, 1);
    EXPECT_EQ(con.attr, 7);
}

TEST(Console, OffScreenWritesAreIgnored)
{
    textmode(3);
    ScreenPutChar('x', 15, 80, 0);
    ScreenPutChar('x', 15, -1, 0);
    ScreenPutChar('x', 15, 0, 25);
    ScreenPutString("abc", 15, 0, -1);
    ScreenPutString("abc", 15, 80, 3);
    // Every row is searched because an unchecked column would land elsewhere: in a buffer laid out
    // row by row, column 80 of row 3 is column 0 of row 4.
    for (int y = 0; y < SCREENH; y++)
        EXPECT_EQ(row(y), std::string(80, ' ')) << "row " << y;
    // This is the last cell on the screen, so it also shows that the limits do not cut off a valid
    // position.
    ScreenPutChar(0x141, 12, 79, 24);  // only the low byte is the character
    EXPECT_EQ(cells(24, 79, 79), "A");
    EXPECT_EQ(cellattrs(24, 79, 79), "r");
}

// Cursor position 22, 11 is cell 21 of row 10. The 18 characters fill cells 21 to 38 and leave the
// cursor at column 22 + 18 = 40.
TEST(Console, CprintfWritesAtCursorInTextAttribute)
{
    textmode(3);
    gotoxy(22, 11);
    textattr(67);
    cprintf("%18.9f", 2.54);
    EXPECT_EQ(cells(10, 21, 38), "       2.540000000");
    EXPECT_EQ(cellattrs(10, 21, 38), std::string(18, 'L'));
    EXPECT_EQ(con.col, 40);
    EXPECT_EQ(con.row, 11);
}

TEST(Console, CprintfWrapsAfterColumn80AndScrollsPastRow25)
{
    // Rows and columns here count from 0, unlike the cursor positions in the cases below.
    struct span {
        int row, from, to;
        std::string chars, attrs;  // attrs empty: not checked
    };
    // In the first case "abc" takes columns 78 to 80 and "de" starts row 25, with no scroll, so
    // "top" stays. In the second, "z" fills the last cell and everything moves up at once:
    // "second" reaches the top row, "z" row 24, and the new bottom row is blank in the current
    // attribute.
    struct {
        const char* label;
        int x, y;  // where the text starts, as gotoxy takes it
        const char* text;
        std::vector<span> want;
        int col, row;  // the cursor afterwards
    } cases[] = {
        {"wraps after column 80 onto row 25", 78, 24, "abcde",
         {{23, 77, 79, "abc", ""}, {24, 0, 1, "de", ""}, {0, 0, 2, "top", ""}}, 3, 25},
        {"filling the last cell of row 25 scrolls at once", 80, 25, "z",
         {{0, 0, 5, "second", ""}, {23, 79, 79, "z", ""}, {24, 0, 79, std::string(80, ' '), std::string(80, 'b')}},
         1, 25},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.label);
        textmode(3);
        ScreenPutString("top", 15, 0, 0);
        ScreenPutString("second", 15, 0, 1);
        gotoxy(c.x, c.y);
        textattr(9);
        cprintf("%s", c.text);
        for (const span& w : c.want) {
            EXPECT_EQ(cells(w.row, w.from, w.to), w.chars) << "row " << w.row;
            if (!w.attrs.empty()) {
                EXPECT_EQ(cellattrs(w.row, w.from, w.to), w.attrs) << "row " << w.row;
            }
        }
        EXPECT_EQ(con.col, c.col);
        EXPECT_EQ(con.row, c.row);
    }
}

// The width, left alignment and plus sign of the format still apply, but zero padding turns into
// spaces, and a NaN loses its sign.
TEST(Console, InfinityAndNaNPrintAsInfAndNaNPaddedLikeNumbers)
{
    struct { const char* fmt; double v; const char* want; } cases[] = {
        {"%18.9f", INFINITY, "               Inf"},
        {"%18.9f", -INFINITY, "              -Inf"},
        {"%35.15g", INFINITY, "                                Inf"},
        {"%35.15g", 31.75, "                              31.75"},
        {"%-6.2f|", INFINITY, "Inf   |"},
        {"%+06.1e", INFINITY, "  +Inf"},
        {"%8.3g", -NAN, "     NaN"},
        {"%.2f", NAN, "NaN"},
    };
    for (auto& c : cases) {
        textmode(3);
        gotoxy(1, 1);
        int n = cprintf(c.fmt, c.v);
        // The returned count sets how many cells are read, so missing or extra padding shows up as
        // a difference in length.
        EXPECT_EQ(cells(0, 0, n - 1), c.want) << c.fmt;
    }
}

TEST(Console, HugeFactorIsPrintedWhole)
{
    textmode(3);
    gotoxy(1, 1);
    int n = cprintf("%18.9f", 1e300);
    // 1e300 has 301 digits before the point; the point and nine decimals add 10. These 311
    // characters fill three rows of 80 and 71 cells of the fourth, where the cursor ends.
    EXPECT_EQ(n, 301 + 10);
    EXPECT_EQ(cells(0, 0, 1), "10");
    EXPECT_EQ(con.row, 4);
}

// Four keys meet four reads. F2 gives a single 0 with no second code to fetch, so the next read
// already returns the carriage return, whose echo takes the cursor to column 1.
TEST(Console, KeysComeFromTheScript)
{
    keys k{ch('y'), K_F2, ch('\r'), K_ESC};
    textmode(3);
    gotoxy(63, 9);
    EXPECT_EQ(getche(), 'y');
    EXPECT_EQ(cells(8, 62, 62), "y");
    EXPECT_EQ(con.col, 64);
    EXPECT_EQ(getch(), 0);  // a key without a character
    EXPECT_EQ(getche(), '\r');
    EXPECT_EQ(con.col, 1);
    EXPECT_EQ(bioskey(0), K_ESC);
    EXPECT_EQ(scriptleft(), 0);
    EXPECT_EQ(scriptoverrun(), 0);
}
