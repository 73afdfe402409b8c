// The base unit grid: moves with wrap inside rows and columns, the fixed
// targets of Home, End, PgUp and PgDn, Del, the name editor on F2, and the
// colours of the selected name.
#include <gtest/gtest.h>

#include "driver/driver.h"
#include "screen/screen.h"
#include "tests/testutil.h"

namespace {

// The screen cell of each base unit's name: its row and first column, the
// grid filled column by column.
const int CELLROW[MAXBASE] = {1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5};
const int CELLCOL[MAXBASE] = {3,  3,  3,  3,  3,  22, 22, 22, 22, 22,
                              41, 41, 41, 41, 41, 60, 60, 60, 60, 60};

struct Grid : ::testing::Test {
    base table[MAXBASE];
    dogroup g;
    void SetUp() override
    {
        emptytable(table);
        // Every base has a name and one transform named after it, so the
        // list shows which base it belongs to.
        for (int i = 0; i < MAXBASE; i++) {
            char name[8];
            snprintf(name, sizeof name, "base%d", i);
            setname(table[i].name, name);
            snprintf(name, sizeof name, "u%d", i);
            addxform(&table[i], name, i + 1);
        }
        drawscreen(table);
    }
    double run(double quantity, std::vector<int> script)
    {
        keys k(script);
        double r = g.dounit(quantity, table);
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
        return r;
    }
    void select(int i)
    {
        g.basesel = i;
        g.baserow = CELLROW[i];
        g.basecol = CELLCOL[i];
    }
    // Attribute letters of base i's 17 cells.
    static std::string cellcolour(int i)
    {
        return cellattrs(CELLROW[i], CELLCOL[i], CELLCOL[i] + 16);
    }
    // The name of the transform the list shows on its first row.
    static std::string listed() { return cells(10, 3, 6); }
};

const std::string G17(17, 'G'), W17(17, 'w'), GREY17(17, '.');

}  // namespace

TEST_F(Grid, FirstVisitHighlightsBaseZeroAndListsIt)
{
    EXPECT_EQ(run(2, {K_ESC}), 0);
    EXPECT_EQ(cellcolour(0), G17);
    for (int i = 1; i < MAXBASE; i++)
        EXPECT_EQ(cellcolour(i), GREY17) << i;
    EXPECT_EQ(listed(), "u0~~");
    EXPECT_EQ(cells(10, 72, 76), "    2");  // quantity 2 times factor 1
}

TEST_F(Grid, Moves)
{
    struct Case {
        int from, key, to;
    } cases[] = {
        {0, K_UP, 4},      {4, K_DOWN, 0},    {15, K_UP, 19},    {7, K_UP, 6},
        {7, K_DOWN, 8},    {2, K_LEFT, 17},   {17, K_RIGHT, 2},  {19, K_RIGHT, 4},
        {7, K_LEFT, 2},    {7, K_RIGHT, 12},  {12, K_END, 4},    {19, K_END, 4},
        {12, K_PGUP, 15},  {3, K_PGDN, 19},   {13, K_HOME, 0},   {0, K_HOME, 0},
        {19, K_PGDN, 19},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from " << c.from << " key " << std::hex << c.key);
        drawscreen(table);
        select(c.from);
        EXPECT_EQ(run(1, {c.key, K_ESC}), 0);
        EXPECT_EQ(g.basesel, c.to);
        EXPECT_EQ(g.baserow, CELLROW[c.to]);
        EXPECT_EQ(g.basecol, CELLCOL[c.to]);
        EXPECT_EQ(cellcolour(c.to), G17);
        if (c.from != c.to) {
            EXPECT_EQ(cellcolour(c.from), GREY17);
        }
        EXPECT_EQ(listed(), "u" + std::to_string(c.to) + (c.to < 10 ? "~~" : "~"));
    }
}

TEST_F(Grid, MovesKeepRowsAndColumns)
{
    // Five Downs come back to the start, as do four Rights.
    EXPECT_EQ(run(1, {K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_DOWN, K_ESC}), 0);
    EXPECT_EQ(g.basesel, 0);
    EXPECT_EQ(run(1, {K_DOWN, K_RIGHT, K_RIGHT, K_RIGHT, K_RIGHT, K_ESC}), 0);
    EXPECT_EQ(g.basesel, 1);
    EXPECT_EQ(cellcolour(1), G17);
    for (int i : {0, 6, 11, 16})
        EXPECT_EQ(cellcolour(i), GREY17) << i;
}

TEST_F(Grid, TabLeavesNameWhiteAndNextVisitHighlightsIt)
{
    EXPECT_EQ(run(2.5, {K_RIGHT, K_TAB}), 2.5);
    EXPECT_EQ(g.basesel, 5);
    EXPECT_EQ(cellcolour(5), W17);
    EXPECT_EQ(cellcolour(0), GREY17);
    EXPECT_EQ(run(2.5, {K_ESC}), 0);
    EXPECT_EQ(cellcolour(5), G17);
    EXPECT_EQ(listed(), "u5~~");
}

TEST_F(Grid, DelClearsTheBaseInPlace)
{
    addxform(&table[6], "second", 2);
    select(6);
    EXPECT_EQ(run(1, {K_DEL, K_ESC}), 0);
    EXPECT_EQ(isEdited, 1);
    EXPECT_EQ(name17(table[6].name), std::string(17, '\0'));
    EXPECT_EQ(table[6].count, 0);
    for (int s = 0; s < MAXXFORM; s++) {
        EXPECT_EQ(name17(table[6].xforms[s].name), std::string(17, '\0')) << s;
        EXPECT_EQ(table[6].xforms[s].factor, 0) << s;
    }
    EXPECT_EQ(g.basesel, 6);
    EXPECT_EQ(cells(2, 22, 38), std::string(17, '~'));
    EXPECT_EQ(cellcolour(6), G17);
    for (int y = 10; y <= 23; y++)
        EXPECT_EQ(cells(y, 3, 76), std::string(74, ' ')) << y;
    // The neighbours are untouched.
    EXPECT_EQ(name17(table[5].name).substr(0, 5), "base5");
    EXPECT_EQ(table[7].count, 1);
}

TEST_F(Grid, DelOnAnEmptyBaseStillCountsAsAChange)
{
    clearbase(&table[0]);
    EXPECT_EQ(run(1, {K_DEL, K_ESC}), 0);
    EXPECT_EQ(isEdited, 1);
}

TEST_F(Grid, OtherKeysAreIgnored)
{
    select(8);
    EXPECT_EQ(run(1, {K_INS, K_BKSP, ch('a'), ch('\t'), 0x3B00, 0x3D00, K_DOWN, K_ESC}), 0);
    EXPECT_EQ(g.basesel, 9);  // the grid went on reading after them
    EXPECT_EQ(isEdited, 0);
    EXPECT_EQ(name17(table[8].name).substr(0, 6), std::string("base8\0", 6));
}

TEST_F(Grid, F2EditsTheNameAndTheGridGoesOn)
{
    struct Case {
        const char* what;
        std::vector<int> keys;
        int edited;
    } cases[] = {
        {"closed with Tab", {K_F2, K_TAB, K_DOWN, K_ESC}, 0},
        {"closed with Esc", {K_F2, K_ESC, K_DOWN, K_ESC}, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        g = dogroup{};
        EXPECT_EQ(run(1, c.keys), 0);
        EXPECT_EQ(g.basesel, 1);
        EXPECT_EQ(isEdited, c.edited);
    }

    // Typing in the editor changes the table and the cell, in the grid's
    // colour; the list, which does not show base names, is left as drawn.
    SetUp();
    g = dogroup{};
    EXPECT_EQ(run(1, {K_F2, ch('B'), ch('X'), K_TAB, K_TAB}), 1);
    EXPECT_EQ(name17(table[0].name).substr(0, 6), std::string("BXse0\0", 6));
    EXPECT_EQ(cells(1, 3, 7), "BXse0");
    EXPECT_EQ(cellcolour(0), W17);  // Tab in the grid after the editor
    EXPECT_EQ(isEdited, 1);
}

// Keys from the script; just before the last-but-one key (the move under
// test) is read, a list cell is scribbled over, so that only a redraw of
// the list can bring it back.
static int scribblekey()
{
    if (scriptleft() == 2)
        ScreenPutChar('#', WHITE, 76, 10);
    return scriptbackend.key();
}
static const backend scribbled = {[] {}, scribblekey, nullptr};

TEST_F(Grid, EveryMoveRedrawsTheListEvenWhenTheSelectionStays)
{
    setbackend(&scribbled);
    for (int key : {K_HOME, K_END, K_PGUP, K_PGDN, K_UP, K_DOWN, K_LEFT, K_RIGHT}) {
        SCOPED_TRACE(testing::Message() << std::hex << key);
        for (int i = 0; i < MAXBASE; i++)
            table[i].xforms[0].factor = 1;
        g = dogroup{};
        if (key == K_END)
            select(4);
        if (key == K_PGUP)
            select(15);
        if (key == K_PGDN)
            select(19);
        EXPECT_EQ(run(1, {K_F2, K_TAB, key, K_ESC}), 0);
        EXPECT_EQ(cells(10, 76, 76), "1");  // the product 1 again, right-aligned
    }
    setbackend(&scriptbackend);
}

TEST_F(Grid, F2RedrawsNothingAfterTheEditor)
{
    select(7);
    setbackend(&scribbled);  // over the list while the editor reads its Tab
    EXPECT_EQ(run(1, {K_F2, K_RIGHT, K_TAB, K_ESC}), 0);
    setbackend(&scriptbackend);
    EXPECT_EQ(cellcolour(7), G17);
    EXPECT_EQ(cells(10, 76, 76), "#");
}

TEST_F(Grid, CursorWaitsOnTheSelectedName)
{
    cursortrail t;
    // Read at: the start, after Down (base 1), after Right (base 6), in the
    // editor (its first cell), back in the grid.
    EXPECT_EQ(run(1, {K_DOWN, K_RIGHT, K_F2, K_TAB, K_ESC}), 0);
    EXPECT_EQ(t.at, (std::vector<std::string>{"4,2", "4,3", "23,3", "23,3", "23,3"}));
}
