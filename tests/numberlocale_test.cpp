// Numbers on the screen under a decimal-comma locale set for everything
// (LC_ALL), not just for characters as the terminal start sets it: typed
// and shown numbers keep their decimal point.
#include <gtest/gtest.h>

#include <clocale>

#include "driver/driver.h"
#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

// The whole process in a decimal-comma locale for one test, the C locale
// back afterwards even when the test fails.
struct CommaLocale : ::testing::Test {
    void SetUp() override
    {
        std::string why;
        if (!commalocale(&why))
            GTEST_SKIP() << why;
        textmode(3);
        isEdited = 0;
    }
    void TearDown() override { setlocale(LC_ALL, "C"); }
};

}  // namespace

TEST_F(CommaLocale, TypedNumbersReadAndShowWithAPoint)
{
    edit e;
    keys q(typing("1.5") + std::vector<int>{K_TAB});
    EXPECT_EQ(e.number(0), 1.5);

    base table[MAXBASE];
    emptytable(table);
    addxform(&table[0], "foot", 3);
    dogroup g;
    selectxform(g, 0, 22);
    keys f(typing("1.5") + std::vector<int>{K_TAB});
    g.editunit(2, table);
    EXPECT_EQ(table[0].xforms[0].factor, 1.5);
    EXPECT_EQ(cells(10, 21, 38), "       1.500000000");
    EXPECT_EQ(cells(10, 72, 76), "    3");

    gotoxy(1, 1);
    textattr(GREY);
    cprintf("%.2f|%8.3g", 2.5, 0.25);
    EXPECT_EQ(cells(0, 0, 12), "2.50|    0.25");
}
