// The fixed screen: the main screen's frame, help lines and grid of names,
// and the intro with its picture, title and notice.
#include <gtest/gtest.h>

#include <set>

#include "screen/screen.h"
#include "tests/testutil.h"

// Checks the fixed screens cell by cell: drawscreen and drawintro write into the shared console
// con, and the tests compare its characters, attributes and cursor with hand-written rows or with
// IMAGEDATA. The fixture empties the table before each of its tests, and afterwards requires that
// the scripted keys were used up and none was asked for beyond them. The last test needs no
// fixture, as it reads only the picture's bytes.
struct Layout : ::testing::Test {
    base table[MAXBASE];
    void SetUp() override { emptytable(table); }
    void TearDown() override
    {
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
    }
};

TEST_F(Layout, MainScreenGolden)
{
    // Slots run down the columns, five to each: slot 7 is column 1, row 3, and its name starts at
    // x = 3 + 19 = 22.
    setname(table[0].name, "Length");
    setname(table[4].name, "Temperature");
    setname(table[5].name, "abcdefghijklmnopq");  // 17 bytes, no terminator
    // The length is given because a string copy would stop at the NUL and lose "ea".
    memcpy(table[7].name, "Ar\0ea", 5);            // a NUL between characters
    setname(table[19].name, "Time");
    table[12].name[0] = (char)0xE6;                // shows as its own glyph
    addxform(&table[0], "m", 1);                   // transforms are not drawn here
    // Stray text and a moved cursor, so that the test fails unless drawscreen clears the old
    // screen and puts the cursor back at 1,1.
    ScreenPutString("intro left-overs", 15, 5, 12);
    gotoxy(30, 20);

    drawscreen(table);

    std::vector<std::string> want = {
        "+------------------------------------------------------------------------------+",
        "|  Length~~~~~~~~~~~  abcdefghijklmnopq  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  |",
        "|  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  |",
        "|  ~~~~~~~~~~~~~~~~~  Ar~ea~~~~~~~~~~~~  ?~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  |",
        "|  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  |",
        "|  Temperature~~~~~~  ~~~~~~~~~~~~~~~~~  ~~~~~~~~~~~~~~~~~  Time~~~~~~~~~~~~~  |",
        "+------------------------------------------------------------------------------+",
        " Base units above (hm, end, pgup, pgdn, arw, del), xform below (arw, del, ins). ",
        " Tab to areas, after editing.  f2 edits, esc exits.  Quantity:                  ",
        "+------------------------------------------------------------------------------+",
    };
    // Ten rows stand above; these 14 and a second copy of the border in row 9 make 25.
    for (int y = 10; y <= 23; y++)
        want.push_back("|" + std::string(78, ' ') + "|");
    want.push_back(want[9]);
    EXPECT_EQ(screen(), want);

    std::string top = std::string(80, 'r');
    std::string grid = "r" + std::string(78, '.') + "r";
    std::string bottom = std::string(80, 'b');
    std::string side = "b" + std::string(78, '.') + "b";
    // The help colour ends at column 63 in row 8, so the last 16 cells keep the other one: 1 + 63
    // + 16 = 80.
    std::vector<std::string> wantattrs = {top, grid, grid, grid, grid, grid, top,
                                          "." + std::string(78, 'w') + ".",
                                          "." + std::string(63, 'w') + std::string(16, '.'),
                                          bottom};
    for (int y = 10; y <= 23; y++)
        wantattrs.push_back(side);
    wantattrs.push_back(bottom);
    for (int y = 0; y < SCREENH; y++)
        EXPECT_EQ(attrs(y), wantattrs[y]) << "row " << y;

    // The exact corner glyphs, which the text dump folds into '+'.
    EXPECT_EQ(con.cells[0][0].ch, 218);
    EXPECT_EQ(con.cells[0][79].ch, 191);
    EXPECT_EQ(con.cells[6][79].ch, 217);
    EXPECT_EQ(con.cells[6][0].ch, 192);
    EXPECT_EQ(con.cells[24][0].ch, 192);
    EXPECT_EQ(con.cells[24][79].ch, 217);
    // Slot 12 starts at x = 3 + 2 * 19 = 41. The dump shows this byte only as '?', so the code
    // itself is checked.
    EXPECT_EQ(con.cells[3][41].ch, 0xE6);
    EXPECT_EQ(con.cells[3][24].ch, 0);  // the NUL is drawn as code 0
    EXPECT_EQ(con.col, 1);
    EXPECT_EQ(con.row, 1);
}

static int rows24() { return 24; }
// Forwards to the script's reader, so the key counts still hold under the 24-row backend.
static int scriptkey() { return scriptbackend.key(); }

// On a terminal of 24 rows the title and the notice stand one row higher,
// over the picture's last row, so that the notice is seen; at 25 rows they
// take the two rows below the picture.
TEST_F(Layout, IntroShowsPictureTitleAndNoticeAndEatsOneKey)
{
    static const backend short24 = {[] {}, scriptkey, rows24};
    for (const backend* b : {&scriptbackend, &short24})
        for (int key : {K_ESC, K_TAB, K_UP, ch('x')}) {
            setbackend(b);
            // One key is scripted; nothing left and no overrun together prove that exactly one was
            // read.
            keys k{key};
            drawintro();
            // Put back before the checks, since a failing ASSERT leaves the test at once and would
            // keep the 24-row backend installed for later tests.
            setbackend(&scriptbackend);
            int title = b == &short24 ? 22 : 23;
            SCOPED_TRACE(testing::Message() << "title on row " << title << ", key " << key);
            EXPECT_EQ(scriptleft(), 0);
            EXPECT_EQ(scriptoverrun(), 0);
            for (int y = 0; y < title; y++)
                for (int x = 0; x < SCREENW; x++) {
                    // Two bytes a cell, character then attribute: x = 3, y = 2 is at (2 * 80 + 3)
                    // * 2 = 326, its attribute at 327.
                    ASSERT_EQ(con.cells[y][x].ch, IMAGEDATA[(y * 80 + x) * 2]) << x << "," << y;
                    ASSERT_EQ(con.cells[y][x].attr, IMAGEDATA[(y * 80 + x) * 2 + 1]) << x << "," << y;
                }
            std::string name = "Kestrum units converter. v1.0";
            EXPECT_EQ(row(title), " " + name + std::string(79 - name.size(), ' '));
            EXPECT_EQ(attrs(title), "w" + std::string(name.size(), 'b') + std::string(79 - name.size(), 'w'));
            EXPECT_EQ(row(title + 1), " Press any key to start." + std::string(56, ' '));
            EXPECT_EQ(attrs(title + 1), std::string(80, 'w'));
            // Runs only for the 24-row case, where row 24 lies below the notice; with the title on
            // row 23 it starts past the screen.
            for (int y = title + 2; y < SCREENH; y++) {
                EXPECT_EQ(row(y), std::string(80, ' '));
                EXPECT_EQ(attrs(y), std::string(80, 'w'));
            }
            EXPECT_EQ(con.col, 1);
            EXPECT_EQ(con.row, 1);
            EXPECT_TRUE(con.nocursor) << "the cursor shows on the intro";
        }
    // The intros above left the cursor hidden, so drawscreen itself must bring it back.
    drawscreen(table);
    EXPECT_FALSE(con.nocursor) << "the main screen hides the cursor";
}

TEST(Intro, PictureUsesOnlyBlocksAndLinesInManyColours)
{
    const std::set<int> glyphs = {' ', 219, 220, 223, 221, 222, 179, '/', '\\'};
    std::set<int> colours;
    for (int y = 0; y <= 22; y++) {
        bool drawn = false;
        for (int x = 0; x < 80; x++) {
            int ch = IMAGEDATA[(y * 80 + x) * 2], attr = IMAGEDATA[(y * 80 + x) * 2 + 1];
            EXPECT_TRUE(glyphs.count(ch)) << "glyph " << ch << " at " << x << "," << y;
            // Keeps the top bit clear, which leaves backgrounds 0 to 7.
            EXPECT_LT(attr, 128) << x << "," << y;
            // A blank shows no foreground, so its low four bits don't count as a colour.
            if (ch != ' ')
                colours.insert(attr & 15);
            // A blank on black adds nothing, while a blank with attribute 0x40 adds colour 4.
            if (ch != ' ' || attr >> 4 != 0)
                colours.insert(attr >> 4);
            drawn = drawn || ch != ' ' || attr != 0;
        }
        EXPECT_TRUE(drawn) << "row " << y << " is empty";
    }
    EXPECT_GE(colours.size(), 8u);
    // The two bottom rows are left for the title and the notice.
    for (int i = 23 * 160; i < 4000; i += 2) {
        // Row 23 begins at byte 23 * 160 = 3680, and the data ends at 25 * 160 = 4000.
        EXPECT_EQ(IMAGEDATA[i], ' ');
        EXPECT_EQ(IMAGEDATA[i + 1], 15);
    }
}
