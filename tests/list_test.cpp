// The conversion list on key scripts: the highlight follows the selection
// and the cell it leaves goes back to what doconvert drew; Ins and Del keep
// the transforms without gaps; F2 hands the cell to the entry editor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/testutil.h"

namespace {

struct List : ::testing::Test {
    base table[MAXBASE];
    base* b = &table[0];
    dogroup g;
    console before;  // the screen as doconvert left it, before the script

    void SetUp() override
    {
        emptytable(table);
        textmode(3);
    }

    // n transforms named "a", "b", ... with factors 1, 2, ...
    void fill(int n)
    {
        for (int i = 0; i < n; i++) {
            char name[2] = {(char)('a' + i), 0};
            addxform(b, name, i + 1);
        }
    }

    // Draws the list as the grid leaves it, then runs the list on k.
    double run(const std::vector<int>& k, double q = 2)
    {
        g.doconvert(q, table);
        before = con;
        keys script(k);
        double r = g.editconvert(q, table);
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
        return r;
    }
};

// Runs of cells in rows 10 to 23 that match pred, as "row:x0-x1 ...".
template <class P> std::string runs(P pred)
{
    std::string s;
    for (int y = 10; y <= 23; y++)
        for (int x = 0; x < SCREENW; x++) {
            if (!pred(y, x))
                continue;
            int x0 = x;
            while (x + 1 < SCREENW && pred(y, x + 1))
                x++;
            s += (s.empty() ? "" : " ") + std::to_string(y) + ":" + std::to_string(x0) +
                 "-" + std::to_string(x);
        }
    return s;
}

// The cells shown in colour 67.
std::string lit()
{
    return runs([](int y, int x) { return con.cells[y][x].attr == LISTSEL; });
}

// The first letter of each row's name cell, rows 10 to 23.
std::string firstletters()
{
    std::string s;
    for (int y = 10; y <= 23; y++)
        s += cells(y, 3, 3);
    return s;
}

}  // namespace

TEST_F(List, EscReturnsZeroAndLeavesTheCellHighlighted)
{
    fill(2);
    selectxform(g, 1, 3);
    EXPECT_EQ(run({K_ESC}, 2.5), 0);
    EXPECT_EQ(lit(), "11:3-19");
    EXPECT_EQ(cells(11, 3, 19), "b~~~~~~~~~~~~~~~~");

    selectxform(g, 1, 22);
    EXPECT_EQ(run({K_ESC}, 2.5), 0);
    EXPECT_EQ(lit(), "11:21-38");
    EXPECT_EQ(cells(11, 21, 38), "       2.000000000");
    EXPECT_EQ(isEdited, 0);
}

// Tab puts the selected cell back exactly as doconvert drew it, on rows
// with a transform and on empty rows, in either column.
TEST_F(List, TabRestoresTheCellAndReturnsTheQuantity)
{
    struct { int sel, col; } cases[] = {{0, 3}, {1, 22}, {2, 3}, {13, 22}};
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.sel << " column " << c.col);
        fill(2);
        selectxform(g, c.sel, c.col);
        EXPECT_EQ(run({K_TAB}, 2.5), 2.5);
        for (int y = 10; y <= 23; y++)
            for (int x = 0; x < SCREENW; x++) {
                EXPECT_EQ(con.cells[y][x].ch, before.cells[y][x].ch) << x << "," << y;
                EXPECT_EQ(con.cells[y][x].attr, before.cells[y][x].attr) << x << "," << y;
            }
        EXPECT_EQ(lit(), "");
        emptytable(table);
    }
}

// The arrows wrap over all 14 rows whatever count is; Left and Right both
// switch the column. Only the final cell is left highlighted, and every
// cell passed over is back to what doconvert drew.
TEST_F(List, ArrowsMoveAndWrapTheSelection)
{
    struct {
        int count, sel, col;
        std::vector<int> k;
        int wantsel, wantcol;
        const char* lit;
    } cases[] = {
        {0, 0, 3, {K_UP}, 13, 3, "23:3-19"},
        {0, 13, 22, {K_DOWN}, 0, 22, "10:21-38"},
        {3, 0, 3, {K_LEFT}, 0, 22, "10:21-38"},
        {3, 0, 22, {K_LEFT}, 0, 3, "10:3-19"},
        {3, 0, 3, {K_RIGHT, K_RIGHT}, 0, 3, "10:3-19"},
        {3, 2, 22, {K_DOWN, K_DOWN}, 4, 22, "14:21-38"},
        {14, 13, 3, {K_DOWN}, 0, 3, "10:3-19"},
        {14, 0, 22, {K_UP}, 13, 22, "23:21-38"},
        {14, 12, 3, {K_DOWN}, 13, 3, "23:3-19"},
        {3, 1, 22, {K_UP}, 0, 22, "10:21-38"},
        {3, 1, 3, {K_UP, K_RIGHT, K_DOWN, K_DOWN, K_LEFT}, 2, 3, "12:3-19"},
        {3, 1, 3, {K_PGDN, K_HOME, ch('x'), K_BKSP}, 1, 3, "11:3-19"},  // ignored
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " slot " << c.sel);
        emptytable(table);
        textmode(3);
        fill(c.count);
        selectxform(g, c.sel, c.col);
        std::vector<int> k = c.k;
        k.push_back(K_ESC);
        run(k);
        EXPECT_EQ(g.xsel, c.wantsel);
        EXPECT_EQ(g.xrow, c.wantsel + 10);
        EXPECT_EQ(g.xcol, c.wantcol);
        EXPECT_EQ(lit(), c.lit);
        // Highlighting changes colours only: the characters are doconvert's.
        std::string moved = runs([&](int y, int x) {
            return con.cells[y][x].ch != before.cells[y][x].ch ||
                   (con.cells[y][x].attr != before.cells[y][x].attr &&
                    con.cells[y][x].attr != LISTSEL);
        });
        EXPECT_EQ(moved, "");
        EXPECT_EQ(b->count, c.count);
        EXPECT_EQ(isEdited, 0);
    }
}

TEST_F(List, EmptyRowHighlightCoversExactlyTheCell)
{
    fill(1);
    selectxform(g, 1, 3);
    run({K_ESC});
    EXPECT_EQ(cells(11, 3, 19), std::string(17, ' '));
    EXPECT_EQ(cellattrs(11, 2, 20), "." + std::string(17, 'L') + "w");

    selectxform(g, 1, 22);
    run({K_ESC});
    EXPECT_EQ(cells(11, 21, 38), std::string(18, ' '));
    EXPECT_EQ(cellattrs(11, 20, 39), "w" + std::string(18, 'L') + "w");
}

// A factor wider than its field is highlighted and restored whole.
TEST_F(List, WideFactorKeepsToItsCell)
{
    addxform(b, "big", 123456789);
    selectxform(g, 0, 22);
    run({K_ESC});
    EXPECT_EQ(cells(10, 21, 41), "         123456789  =");
    EXPECT_EQ(lit(), "10:21-38");
    run({K_DOWN, K_ESC});
    EXPECT_EQ(cellattrs(10, 21, 38), std::string(18, '.'));
    EXPECT_EQ(lit(), "11:21-38");
}

// Del removes the selected transform and closes the gap; on an empty row
// it changes nothing and only the highlight is drawn again.
TEST_F(List, DelRemovesTheSelectedTransform)
{
    struct {
        int count, sel, col;
        const char* names;  // first letter of every row afterwards
        int edited;
        const char* lit;
    } cases[] = {
        {1, 0, 3, "              ", 1, "10:3-19"},
        {3, 2, 22, "ab            ", 1, "12:21-38"},
        {3, 1, 3, "ac            ", 1, "11:3-19"},
        {14, 0, 3, "bcdefghijklmn ", 1, "10:3-19"},
        {3, 5, 3, "abc           ", 0, "15:3-19"},
        {0, 0, 22, "              ", 0, "10:21-38"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " slot " << c.sel);
        emptytable(table);
        textmode(3);
        fill(c.count);
        selectxform(g, c.sel, c.col);
        run({K_DEL, K_ESC}, 3);
        int want = c.count - c.edited;
        EXPECT_EQ(b->count, want);
        for (int i = 0; i < want; i++)
            EXPECT_EQ(b->xforms[i].name[0], c.names[i]) << "slot " << i;
        expectfreeslotsempty(b);
        EXPECT_EQ(firstletters(), c.names);
        EXPECT_EQ(isEdited, c.edited);
        EXPECT_EQ(g.xsel, c.sel);
        EXPECT_EQ(lit(), c.lit);
    }
}

TEST_F(List, DelRedrawsTheRowsBelow)
{
    fill(3);
    selectxform(g, 1, 22);
    run({K_DEL, K_ESC}, 3);
    // "c" (factor 3) moved up into the selected row, drawn highlighted.
    EXPECT_EQ(cells(11, 3, 76),
              "c~~~~~~~~~~~~~~~~        3.000000000  ="
              "                                  9");
    EXPECT_EQ(cellattrs(11, 21, 38), std::string(18, 'L'));
    EXPECT_EQ(b->xforms[1].factor, 3);
    EXPECT_EQ(cells(12, 3, 76), std::string(74, ' '));
    EXPECT_EQ(cellattrs(12, 3, 76), std::string(74, 'w'));
}

// Ins opens an empty transform at the selection when the row holds a
// transform and a slot is free; otherwise it changes nothing.
TEST_F(List, InsOpensAnEmptyTransform)
{
    struct {
        int count, sel;
        const char* names;
        int edited;
    } cases[] = {
        {3, 1, "a~bc          ", 1},
        {3, 0, "~abc          ", 1},
        {13, 5, "abcde~fghijklm", 1},  // the former slot 12 lands in 13
        {14, 5, "abcdefghijklmn", 0},  // full
        {3, 3, "abc           ", 0},   // the row just after the last
        {0, 0, "              ", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " slot " << c.sel);
        emptytable(table);
        textmode(3);
        fill(c.count);
        selectxform(g, c.sel, 3);
        run({K_INS, K_ESC}, 3);
        EXPECT_EQ(b->count, c.count + c.edited);
        EXPECT_EQ(firstletters(), c.names);
        for (int i = 0; i < b->count; i++) {
            char want = c.names[i] == '~' ? 0 : c.names[i];
            EXPECT_EQ(b->xforms[i].name[0], want) << "slot " << i;
            EXPECT_EQ(b->xforms[i].factor, want ? want - 'a' + 1 : 0) << "slot " << i;
        }
        expectfreeslotsempty(b);
        EXPECT_EQ(isEdited, c.edited);
        EXPECT_EQ(g.xsel, c.sel);
        EXPECT_EQ(lit(), std::to_string(c.sel + 10) + ":3-19");
    }
}

// The new empty transform counts as one: its name highlight is 17 NULs and
// its factor highlight is 0 printed, not blanks.
TEST_F(List, InsHighlightsTheNewTransform)
{
    fill(2);
    selectxform(g, 1, 3);
    run({K_INS, K_ESC});
    EXPECT_EQ(cells(11, 3, 19), std::string(17, '~'));
    EXPECT_EQ(lit(), "11:3-19");

    selectxform(g, 1, 22);
    run({K_INS, K_ESC});
    EXPECT_EQ(cells(11, 21, 38), "       0.000000000");
    EXPECT_EQ(lit(), "11:21-38");
    EXPECT_EQ(b->count, 4);
}

TEST_F(List, InsUntilFullThenDelMakesRoomAgain)
{
    fill(12);
    selectxform(g, 0, 3);
    run({K_INS, K_INS, K_INS, K_ESC});
    EXPECT_EQ(b->count, 14);
    EXPECT_EQ(b->xforms[2].name[0], 'a');
    EXPECT_EQ(b->xforms[13].name[0], 'l');
    run({K_DEL, K_INS, K_ESC});
    EXPECT_EQ(b->count, 14);
    EXPECT_EQ(b->xforms[13].name[0], 'l');
    expectfreeslotsempty(b);
}

// The editor draws the cell its own way and the list adds nothing: F2 and
// Tab on an empty factor cell leave the factor 0 shown until a move
// restores the row to blanks.
TEST_F(List, F2LeavesTheCellAsTheEditorDrewIt)
{
    fill(2);
    selectxform(g, 5, 22);
    run({K_F2, K_TAB, K_ESC});
    EXPECT_EQ(cells(15, 21, 38), "       0.000000000");
    EXPECT_EQ(lit(), "15:21-38");
    EXPECT_EQ(b->count, 2);

    run({K_F2, K_TAB, K_DOWN, K_ESC});
    EXPECT_EQ(cells(15, 21, 38), std::string(18, ' '));
    EXPECT_EQ(cellattrs(15, 21, 38), std::string(18, 'w'));
    EXPECT_EQ(lit(), "16:21-38");
    EXPECT_EQ(isEdited, 0);
}

// After the editor moved a new transform up to the first free slot, the
// next arrow restores that slot's cell, not the row where F2 was pressed.
TEST_F(List, MoveAfterF2StartsFromTheNewTransform)
{
    fill(2);
    selectxform(g, 5, 22);
    run({K_F2, ch('7'), K_TAB, K_DOWN, K_ESC}, 2);
    EXPECT_EQ(b->count, 3);
    EXPECT_EQ(b->xforms[2].factor, 7);
    EXPECT_EQ(g.xsel, 3);
    EXPECT_EQ(g.xrow, 13);
    EXPECT_EQ(cells(12, 21, 38), "       7.000000000");
    EXPECT_EQ(cellattrs(12, 21, 38), std::string(18, '.'));
    EXPECT_EQ(cells(12, 42, 76), std::string(33, ' ') + "14");
    EXPECT_EQ(cells(15, 3, 76), std::string(74, ' '));
    EXPECT_EQ(lit(), "13:21-38");
    EXPECT_EQ(isEdited, 1);
}

TEST_F(List, CursorWaitsOnTheSelectedCell)
{
    fill(2);
    cursortrail t;
    // Read at: the start, after Down, after Right (the factor field's first
    // cell), in the editor, back in the list, after Up on an empty wrap.
    run({K_DOWN, K_RIGHT, K_F2, K_TAB, K_UP, K_UP, K_ESC});
    EXPECT_EQ(t.at, (std::vector<std::string>{"4,11", "4,12", "22,12", "22,12", "22,12", "22,11",
                                              "22,24"}));
}
