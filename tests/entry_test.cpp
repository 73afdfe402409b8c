// The entry editor on key scripts, opened with F2 from the list: typing a
// factor afresh, editing a name in place, the cursor after every key, and
// the new transform that text typed into an empty row makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/testutil.h"

namespace {

// The screen each time a key was about to be read, so a test can see the
// editor between keys: shot 1 is the editor's start, shot i + 2 the state
// after its key i.
std::vector<console> shots;
void snapshow() { shots.push_back(con); }
int scriptkey() { return scriptbackend.key(); }
const backend watched = {snapshow, scriptkey, nullptr};

std::string shotcells(const console& c, int y, int x0, int x1)
{
    console now = con;
    con = c;
    std::string s = cells(y, x0, x1);
    con = now;
    return s;
}

struct Entry : ::testing::Test {
    base table[MAXBASE];
    base* b = &table[0];
    dogroup g;

    void SetUp() override
    {
        emptytable(table);
        textmode(3);
        shots.clear();
        setbackend(&watched);
    }
    void TearDown() override { setbackend(&scriptbackend); }

    // Draws the list as the grid leaves it, marks a cell that only a redraw
    // of the list touches, then presses F2 in the list, feeds the editor k
    // (which must end it) and leaves the list with Esc, which draws nothing.
    void run(const std::vector<int>& k, double q = 2)
    {
        g.doconvert(q, table);
        ScreenPutChar('#', WHITE, 50, 23);
        shots.clear();
        keys script(std::vector<int>{K_F2} + k + std::vector<int>{K_ESC});
        g.editconvert(q, table);
        EXPECT_EQ(scriptleft(), 0);
        EXPECT_EQ(scriptoverrun(), 0);
    }
    bool redrawn() { return con.cells[23][50].ch != '#'; }
};

}  // namespace

TEST_F(Entry, FactorStartsFromAnEmptyText)
{
    addxform(b, "metre", 1);
    addxform(b, "inch", 39.37);
    selectxform(g, 1, 22);
    run({K_TAB});
    ASSERT_GE(shots.size(), 2u);
    EXPECT_EQ(shotcells(shots[1], 11, 21, 38), std::string(18, ' '));
    EXPECT_EQ(shots[1].cells[11][21].attr, LISTSEL);
    EXPECT_EQ(shots[1].cells[11][38].attr, LISTSEL);
    EXPECT_EQ(shots[1].col, 22);
    EXPECT_EQ(shots[1].row, 12);
}

// What the typed text stands for when the editor ends with Tab on a
// transform whose factor was 3. "shown" is the 16 cells of the text just
// before Tab; the two cells after it never hold a typed character.
TEST_F(Entry, FactorTextGivesItsLeadingNumber)
{
    struct {
        const char* what;
        std::vector<int> k;
        const char* shown;
        double want;
        const char* printed;  // cells 21 to 38: the factor as the list prints it
        const char* result;   // cells 42 to 76: the result for quantity 2
    } cases[] = {
        {"12.5", typing("12.5"), "12.5            ", 12.5,
         "      12.500000000", "                                 25"},
        {"second point ends it", typing("1.2.3"), "1.2.3           ", 1.2,
         "       1.200000000", "                                2.4"},
        {"lone point", typing("."), ".               ", 0,
         "       0.000000000", "                                  0"},
        {"leading point", typing(".5"), ".5              ", 0.5,
         "       0.500000000", "                                  1"},
        {"trailing point", typing("12."), "12.             ", 12,
         "      12.000000000", "                                 24"},
        {"leading zeros", typing("0012"), "0012            ", 12,
         "      12.000000000", "                                 24"},
        {"gap ends it", typing("12") + std::vector<int>{K_RIGHT, ch('5')}, "12 5            ", 12,
         "      12.000000000", "                                 24"},
        {"empty first cell", {K_RIGHT, ch('5')}, " 5              ", 0,
         "       0.000000000", "                                  0"},
        {"sixteen digits", typing("1234567890123456"), "1234567890123456",
         1234567890123456.0,
         "  1234567890123456", "               2.46913578024691e+15"},
        {"17th overwrites the first", typing("12345678901234567"), "7234567890123456",
         7234567890123456.0,
         "  7234567890123456", "               1.44691357802469e+16"},
        {"Backspace at 0 clears the last",
         typing("1234567890123456") + std::vector<int>{K_BKSP}, "123456789012345 ",
         123456789012345.0,
         "   123456789012345", "                    246913578024690"},
        {"Del", typing("123") + std::vector<int>{K_LEFT, K_DEL}, "12              ", 12,
         "      12.000000000", "                                 24"},
        {"PgUp at 0 clears all", typing("123") + std::vector<int>{K_HOME, K_PGUP},
         "                ", 0,
         "       0.000000000", "                                  0"},
        {"PgUp from 1", typing("123") + std::vector<int>{K_HOME, K_RIGHT, K_PGUP},
         "1               ", 1,
         "       1.000000000", "                                  2"},
        {"letters are dropped", {ch('a'), ch('1'), ch('-'), ch('e'), ch('2')},
         "12              ", 12,
         "      12.000000000", "                                 24"},
        {"only a letter", {ch('x')}, "                ", 0,
         "       0.000000000", "                                  0"},
        {"a key without effect", {K_UP}, "                ", 0,
         "       0.000000000", "                                  0"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptytable(table);
        textmode(3);
        addxform(b, "metre", 1);
        addxform(b, "foot", 3);
        selectxform(g, 1, 22);
        run(c.k + std::vector<int>{K_TAB});
        EXPECT_EQ(b->xforms[1].factor, c.want);
        EXPECT_EQ(b->count, 2);
        EXPECT_EQ(isEdited, 1);
        ASSERT_GE(shots.size(), 2u);
        const console& last = shots[shots.size() - 2];  // just before Tab
        EXPECT_EQ(shotcells(last, 11, 21, 36), c.shown);
        EXPECT_EQ(shotcells(last, 11, 37, 38), "  ");
        // Redrawn once, then the factor printed again in the editing colour.
        EXPECT_TRUE(redrawn());
        // A factor too wide for nine decimals shows in its shortest form,
        // right-aligned in the cell, and "=" stays where it was.
        EXPECT_EQ(cells(11, 21, 38), c.printed);
        EXPECT_EQ(cellattrs(11, 21, 38), std::string(18, 'L'));
        EXPECT_EQ(cells(11, 39, 41), "  =");
        EXPECT_EQ(cells(11, 42, 76), c.result);
        EXPECT_EQ(cells(11, 3, 19), "foot~~~~~~~~~~~~~");
        EXPECT_EQ(cellattrs(11, 3, 19), std::string(17, 'w'));
    }
}

// How the editor ends on a transform and on empty rows below the last one
// (count 2: metre 1, foot 3), in the factor cell (22) and in the name cell
// (3). A factor typed into an empty row makes a transform without a name, a
// name one with factor 0, both in the first free slot. "cell" is the edited
// cell afterwards: the factor's 18 cells, or the name's 17.
TEST_F(Entry, EndSteps)
{
    const std::vector<int> tab = {K_TAB}, esc = {K_ESC};
    struct {
        const char* what;
        int col, sel;
        std::vector<int> k;
        int count, wantsel;
        const char* name;  // the selected slot afterwards
        double factor;
        const char* cell;
        int edited;
    } cases[] = {
        {"factor: Tab alone keeps it", 22, 1, tab, 2, 1, "foot", 3, "       3.000000000", 0},
        {"factor: Esc alone is an edit of nothing", 22, 1, esc, 2, 1, "foot", 0,
         "       0.000000000", 1},
        {"factor: typed then Esc", 22, 1, {ch('4'), K_ESC}, 2, 1, "foot", 4, "       4.000000000", 1},
        {"factor: Tab alone on an empty row", 22, 5, tab, 2, 5, "", 0, "       0.000000000", 0},
        {"factor: Esc alone on an empty row", 22, 5, esc, 3, 2, "", 0, "       0.000000000", 1},
        {"factor: typed far below", 22, 5, {ch('7'), K_TAB}, 3, 2, "", 7, "       7.000000000", 1},
        {"factor: typed just after the last", 22, 2, {ch('7'), K_TAB}, 3, 2, "", 7,
         "       7.000000000", 1},
        {"factor: typed two below the last", 22, 3, {ch('7'), K_TAB}, 3, 2, "", 7,
         "       7.000000000", 1},
        {"factor: typed into the last row", 22, 13, {ch('7'), K_TAB}, 3, 2, "", 7,
         "       7.000000000", 1},
        {"name: typed far below", 3, 5, typing("inch") + tab, 3, 2, "inch", 0, "inch~~~~~~~~~~~~~", 1},
        {"name: typed just after the last", 3, 2, typing("inch") + tab, 3, 2, "inch", 0,
         "inch~~~~~~~~~~~~~", 1},
        {"name: typed two below the last", 3, 3, typing("inch") + tab, 3, 2, "inch", 0,
         "inch~~~~~~~~~~~~~", 1},
        {"name: typed into the last row", 3, 13, typing("yard") + esc, 3, 2, "yard", 0,
         "yard~~~~~~~~~~~~~", 1},
        {"name: Tab alone on an empty row", 3, 5, tab, 2, 5, "", 0, "                 ", 0},
        {"name: Esc alone on an empty row", 3, 5, esc, 3, 2, "", 0, "~~~~~~~~~~~~~~~~~", 1},
        {"name: moves only on an empty row", 3, 5, {K_LEFT, K_HOME, K_END, K_TAB}, 2, 5, "", 0,
         "                 ", 0},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptytable(table);
        textmode(3);
        addxform(b, "metre", 1);
        addxform(b, "foot", 3);
        selectxform(g, c.sel, c.col);
        run(c.k);
        EXPECT_EQ(b->count, c.count);
        EXPECT_EQ(g.xsel, c.wantsel);
        EXPECT_EQ(g.xrow, c.wantsel + 10);
        EXPECT_EQ(g.xcol, c.col);
        EXPECT_EQ(name17(b->xforms[c.wantsel].name), padname(c.name));
        EXPECT_EQ(b->xforms[c.wantsel].factor, c.factor);
        EXPECT_EQ(b->xforms[0].factor, 1);
        expectfreeslotsempty(b);
        EXPECT_EQ(isEdited, c.edited);
        EXPECT_EQ(redrawn(), c.edited == 1);
        int y = c.wantsel + 10;
        if (c.col == 22) {
            EXPECT_EQ(cells(y, 21, 38), c.cell);
            EXPECT_EQ(cellattrs(y, 21, 38), std::string(18, 'L'));
            EXPECT_EQ(con.col, 22);  // the list waits on the factor's first cell
            EXPECT_EQ(con.row, y + 1);
            EXPECT_EQ(con.attr, LISTSEL);
            if (c.sel != c.wantsel) {
                EXPECT_EQ(cells(y, 3, 19), std::string(17, '~'));
                EXPECT_EQ(cells(y, 41, 41), "=");
            }
        } else {
            EXPECT_EQ(name17(b->xforms[1].name), padname("foot"));
            EXPECT_EQ(b->xforms[1].factor, 3);
            EXPECT_EQ(cells(y, 3, 19), c.cell);  // unedited: the list's blanks
            EXPECT_EQ(cellattrs(y, 3, 19), std::string(17, 'L'));
            if (c.edited) {
                EXPECT_EQ(cells(y, 21, 38), "       0.000000000");
                EXPECT_EQ(cellattrs(y, 21, 38), std::string(18, '.'));
            }
        }
        if (c.sel != c.wantsel) {
            // The row that lost the selection was blanked by the redraw.
            EXPECT_EQ(cells(c.sel + 10, 3, 76), std::string(74, ' '));
            EXPECT_EQ(cellattrs(c.sel + 10, 3, 76), std::string(74, 'w'));
        }
    }
}

// Where the cursor stands after each key: always on the cell of the
// current position, wrapping inside the field.
TEST_F(Entry, CursorFollowsThePosition)
{
    struct {
        const char* what;
        int col;  // 22 factor, 3 name
        std::vector<int> k;
        std::vector<int> cols;  // cursor column after each key
    } cases[] = {
        {"factor: type, gap, Home, End passes the gap", 22,
         {ch('1'), ch('2'), K_RIGHT, ch('5'), K_HOME, K_END}, {23, 24, 25, 26, 22, 26}},
        {"factor: Left at 0 and Right at 15 wrap", 22, {K_LEFT, K_RIGHT}, {37, 22}},
        {"factor: Backspace at 0", 22, {K_BKSP, K_DEL}, {37, 37}},
        {"factor: End on an empty text", 22, {K_END, K_PGUP}, {22, 22}},
        {"factor: keys without effect", 22, {ch('1'), K_UP, K_INS, K_F2, K_PGDN},
         {23, 23, 23, 23, 23}},
        {"name: Left at 0 and Right at 16 wrap", 3, {K_LEFT, K_RIGHT, K_RIGHT}, {20, 4, 5}},
        {"name: Backspace at 0", 3, {K_BKSP}, {20}},
        {"name: End passes a single gap", 3, {K_RIGHT, K_RIGHT, K_DEL, K_HOME, K_END},
         {5, 6, 6, 4, 9}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptytable(table);
        textmode(3);
        addxform(b, "metre", 1);
        selectxform(g, 0, c.col);
        run(c.k + std::vector<int>{K_TAB});
        ASSERT_EQ(shots.size(), c.k.size() + 3);
        EXPECT_EQ(shots[1].col, c.col == 22 ? 22 : 4);
        for (size_t i = 0; i < c.k.size(); i++) {
            EXPECT_EQ(shots[i + 2].col, c.cols[i]) << "after key " << i;
            EXPECT_EQ(shots[i + 2].row, 11) << "after key " << i;
        }
    }
}

// Name edits on the transform "metre" (factor 3) in slot 1: they go into
// the table as typed and stay when the editor ends, by Tab or by Esc.
TEST_F(Entry, NameIsEditedInPlace)
{
    struct {
        const char* what;
        std::vector<int> k;
        const char* want;    // the name afterwards, NUL as '~'
        const char* shown;   // cells 3 to 19 just before the end key
        int edited;
    } cases[] = {
        {"overwrite", {ch('X'), K_TAB}, "Xetre", "Xetre~~~~~~~~~~~~", 1},
        {"Tab alone", {K_TAB}, "metre", "metre~~~~~~~~~~~~", 0},
        {"Esc alone", {K_ESC}, "metre", "metre~~~~~~~~~~~~", 1},
        {"typed then Esc", {ch('X'), K_ESC}, "Xetre", "Xetre~~~~~~~~~~~~", 1},
        {"group marker refused", {ch('*'), K_TAB}, "metre", "metre~~~~~~~~~~~~", 1},
        {"high code refused", {ch((char)200), K_TAB}, "metre", "metre~~~~~~~~~~~~", 1},
        {"control code refused", {ch(31), ch(127), K_TAB}, "metre", "metre~~~~~~~~~~~~", 1},
        {"space taken", {ch(' '), K_TAB}, " etre", " etre~~~~~~~~~~~~", 1},
        {"Del leaves a gap", {K_RIGHT, K_RIGHT, K_DEL, K_TAB}, "me~re", "me re~~~~~~~~~~~~", 1},
        {"Backspace leaves a gap", {K_RIGHT, K_RIGHT, K_RIGHT, K_BKSP, K_TAB}, "me~re",
         "me re~~~~~~~~~~~~", 1},
        {"18th overwrites the first", typing("ABCDEFGHIJKLMNOPQR") + std::vector<int>{K_TAB},
         "RBCDEFGHIJKLMNOPQ", "RBCDEFGHIJKLMNOPQ", 1},
        {"Backspace at 0 clears the last",
         typing("ABCDEFGHIJKLMNOPQ") + std::vector<int>{K_BKSP, K_TAB}, "ABCDEFGHIJKLMNOP~",
         "ABCDEFGHIJKLMNOP ", 1},
        {"PgUp at 0 clears all", {K_PGUP, K_TAB}, "", "                 ", 1},
        {"PgUp from 2", {K_RIGHT, K_RIGHT, K_PGUP, K_ESC}, "me", "me               ", 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        emptytable(table);
        textmode(3);
        addxform(b, "gram", 1);
        addxform(b, "metre", 3);
        selectxform(g, 1, 3);
        run(c.k);
        std::string want(NAMELEN, '\0');
        for (size_t i = 0; c.want[i]; i++)
            want[i] = c.want[i] == '~' ? 0 : c.want[i];
        EXPECT_EQ(name17(b->xforms[1].name), want);
        EXPECT_EQ(b->xforms[1].factor, 3);
        EXPECT_EQ(b->count, 2);
        EXPECT_EQ(isEdited, c.edited);
        EXPECT_EQ(redrawn(), c.edited == 1);
        ASSERT_GE(shots.size(), 2u);
        EXPECT_EQ(shotcells(shots[shots.size() - 2], 11, 3, 19), c.shown);
        // After an edit the redraw shows a NUL as an empty cell (code 0).
        std::string end = c.edited ? std::string(c.want) : std::string(c.shown);
        end.resize(NAMELEN, '~');
        EXPECT_EQ(cells(11, 3, 19), end);
        EXPECT_EQ(cellattrs(11, 3, 19), std::string(17, 'L'));
        EXPECT_EQ(cells(11, 21, 38), "       3.000000000");
        EXPECT_EQ(cellattrs(11, 21, 38), std::string(18, '.'));
    }
}

// The whole list after a name typed far below the last transform: the new
// transform sits in the first free slot, highlighted, everything else as
// doconvert draws it.
TEST_F(Entry, NewTransformGolden)
{
    addxform(b, "metre", 1);
    addxform(b, "foot", 3.2808399);
    selectxform(g, 5, 3);
    run(typing("inch") + std::vector<int>{K_TAB}, 12.5);
    const char* want[3] = {
        "   metre~~~~~~~~~~~~        1.000000000  =                               12.5   ",
        "   foot~~~~~~~~~~~~~        3.280839900  =                        41.01049875   ",
        "   inch~~~~~~~~~~~~~        0.000000000  =                                  0   ",
    };
    // Cells 20, 39 and 40 of row 12 keep the colour of the blanks the row had
    // while it was empty: doconvert never writes them.
    const char* wantattrs[3] = {
        "...wwwwwwwwwwwwwwwww.....................wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...",
        "...wwwwwwwwwwwwwwwww.....................wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...",
        "...LLLLLLLLLLLLLLLLLw..................wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww...",
    };
    for (int y = 10; y <= 23; y++) {
        if (y < 13) {
            EXPECT_EQ(row(y), want[y - 10]) << y;
            EXPECT_EQ(attrs(y), wantattrs[y - 10]) << y;
        } else {
            EXPECT_EQ(row(y), "   " + std::string(74, ' ') + "   ") << y;
            EXPECT_EQ(attrs(y), "..." + std::string(74, 'w') + "...") << y;
        }
    }
}
