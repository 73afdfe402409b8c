// The bell for a dropped key, in every field that drops keys: a printable
// character a field does not take rings once and changes nothing; a key
// that types nothing stays silent; what a field takes never rings. A
// decimal comma is taken as the point where the person's locale writes one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/driver.h"
#include "tests/testutil.h"

namespace {

std::string pad16(const char* text) { return std::string(text, NUMLEN); }

constexpr int K_F5 = 0x3F00;

// The four fields, each run from its start on one key and then Tab.
enum where { QUANTITY, FACTOR, LISTNAME, BASENAME };
const char* const WHERE[] = {"quantity", "factor", "list name", "base name"};

struct Bell : ::testing::Test {
    base table[MAXBASE];
    void SetUp() override
    {
        emptytable(table);
        addxform(&table[0], "foot", 3);
        textmode(3);
    }
    void TearDown() override { con.comma = false; }

    edit e;
    // Runs field w on key, then Tab. Returns the bells it asked for.
    int run(where w, int key)
    {
        int before = con.rings;
        keys k{key, K_TAB};
        dogroup g;
        if (w == QUANTITY) {
            e.number(0);
        } else if (w == BASENAME) {
            g.editbase(table);
        } else {
            selectxform(g, 0, w == FACTOR ? XCOLFACTOR : XCOLNAME);
            g.editunit(2, table);
        }
        EXPECT_EQ(scriptleft(), 0);
        return con.rings - before;
    }
};

}  // namespace

// Which fields ring for a key: one letter per field (quantity, factor,
// list name, base name), 'r' rings, '-' silent.
TEST_F(Bell, RingsForEveryDroppedPrintableKeyAndNothingElse)
{
    struct {
        const char* what;
        int key;
        const char* rings;
    } cases[] = {
        {"comma", ch(','), "rr--"},
        {"minus", ch('-'), "rr--"},
        {"e", ch('e'), "rr--"},
        {"x", ch('x'), "rr--"},
        {"group marker", ch('*'), "rrrr"},
        {"a code page 437 letter", ch('\x82'), "rrrr"},
        {"digit", ch('5'), "----"},
        {"point", ch('.'), "----"},
        {"Up", K_UP, "----"},
        {"Ins", K_INS, "----"},
        {"F5", K_F5, "----"},
        {"Ctrl+A", 0x1E01, "----"},
    };
    for (const auto& c : cases)
        for (int w = QUANTITY; w <= BASENAME; w++) {
            SetUp();
            EXPECT_EQ(run((where)w, c.key), c.rings[w] == 'r' ? 1 : 0) << c.what << " in the " << WHERE[w];
        }
}

// A dropped key changes nothing in the field; it is no typed character.
TEST_F(Bell, DroppedKeysLeaveTheFieldAsItWas)
{
    run(QUANTITY, ch('-'));
    EXPECT_EQ(pad16(e.text), "1" + std::string(15, '\0'));  // Tab on a field left empty
    EXPECT_EQ(cells(8, 64, 65), "1~");
    run(BASENAME, ch('*'));
    EXPECT_EQ(name17(table[0].name), std::string(NAMELEN, '\0'));
    EXPECT_EQ(con.col, gridcol(0) + 1);  // the cursor did not move on
}

// Where the decimal mark is the comma, a typed comma is the point in the
// two number fields, stored and shown as "."; the name fields keep it.
TEST_F(Bell, ACommaIsThePointWhereThePersonWritesOne)
{
    con.comma = true;
    keys q(typing("1,5") + std::vector<int>{K_TAB});
    int before = con.rings;
    EXPECT_EQ(e.number(0), 1.5);
    EXPECT_EQ(cells(8, 64, 67), "1.5~");
    EXPECT_EQ(std::string(e.text, 3), "1.5");

    dogroup g;
    selectxform(g, 0, XCOLFACTOR);
    keys f(typing("0,25") + std::vector<int>{K_TAB});
    g.editunit(2, table);
    EXPECT_EQ(table[0].xforms[0].factor, 0.25);
    EXPECT_EQ(cells(10, 21, 38), "       0.250000000");
    EXPECT_EQ(con.rings, before);

    selectxform(g, 0, XCOLNAME);
    keys n(std::vector<int>{K_PGUP} + typing("a,b") + std::vector<int>{K_TAB});
    g.editunit(2, table);
    EXPECT_EQ(name17(table[0].xforms[0].name), padname("a,b"));
}
