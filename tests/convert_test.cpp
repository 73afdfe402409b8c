// The conversion table: every row redrawn, products for the quantity,
// blanks below the last transform, wide factors printed whole.
#include <gtest/gtest.h>

#include <cmath>

#include "driver/driver.h"
#include "tests/testutil.h"

struct Convert : ::testing::Test {
    base table[MAXBASE];
    dogroup g;
    void SetUp() override
    {
        emptytable(table);
        textmode(3);
    }
};

TEST_F(Convert, RowsShowNameFactorAndProduct)
{
    addxform(&table[0], "centimetre", 2.54);
    addxform(&table[0], "foot", 1.0 / 12);
    g.doconvert(12.5, table);
    EXPECT_EQ(cells(10, 3, 76),
              "centimetre~~~~~~~ "
              "       2.540000000  ="
              "                              31.75");
    EXPECT_EQ(cellattrs(10, 3, 76),
              std::string(17, 'w') + std::string(21, '.') + "w" + std::string(35, 'w'));
    EXPECT_EQ(cells(11, 42, 76), "                   1.04166666666667");
    for (int y = 12; y <= 23; y++) {
        EXPECT_EQ(cells(y, 3, 76), std::string(74, ' ')) << y;
        EXPECT_EQ(cellattrs(y, 3, 76), std::string(74, 'w')) << y;
    }
    // Cells between the fields are never written.
    EXPECT_EQ(cellattrs(10, 0, 2), "...");
    EXPECT_EQ(cellattrs(10, 77, 79), "...");
    EXPECT_EQ(con.attr, 15);
    EXPECT_EQ(con.col, 78);
    EXPECT_EQ(con.row, 12);
}

TEST_F(Convert, EmptyBaseBlanksEveryRowAndPrintsNothing)
{
    ScreenPutString("old", 15, 3, 10);
    gotoxy(5, 5);
    textattr(62);
    g.doconvert(1, table);
    for (int y = 10; y <= 23; y++)
        EXPECT_EQ(cells(y, 3, 76), std::string(74, ' '));
    EXPECT_EQ(con.attr, 62);
    EXPECT_EQ(con.col, 5);
}

TEST_F(Convert, FullBaseBlanksNoRow)
{
    for (int i = 0; i < MAXXFORM; i++)
        addxform(&table[3], "x", i);
    g.basesel = 3;
    g.doconvert(2, table);
    EXPECT_EQ(cells(23, 42, 76), std::string(33, ' ') + "26");
}

TEST_F(Convert, SignsZerosAndInfinities)
{
    addxform(&table[0], "neg", -2.5);
    addxform(&table[0], "zero", 0);
    addxform(&table[0], "inf", INFINITY);
    g.doconvert(3, table);
    EXPECT_EQ(cells(10, 21, 38), "      -2.500000000");
    EXPECT_EQ(cells(10, 69, 76), "    -7.5");
    EXPECT_EQ(cells(11, 75, 76), " 0");
    EXPECT_EQ(cells(12, 21, 38), "               Inf");
    EXPECT_EQ(cells(12, 72, 76), "  Inf");
}

TEST_F(Convert, WideFactorRunsOnToTheRight)
{
    addxform(&table[0], "big", 123456789);
    g.doconvert(1e300, table);
    EXPECT_EQ(cells(10, 20, 42), " 123456789.000000000 = ");
    EXPECT_EQ(cells(10, 62, 76), "1.23456789e+308");
    addxform(&table[0], "inf", 1e300);
    g.doconvert(1e300, table);
    EXPECT_EQ(cells(11, 72, 76), "  Inf");  // a product past the double range
}
