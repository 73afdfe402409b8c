// The conversion table: every row redrawn, products for the quantity,
// blanks below the last transform, wide factors kept to their cells.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "screen/screen.h"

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

// A factor too wide for nine decimals shows its shortest exact form, with
// an exponent where the digits would not fit; nothing passes its cell.
TEST_F(Convert, WideFactorsKeepToTheirCells)
{
    drawscreen(table);
    for (double f : {1e8, 1e9, 1e20, 1e25, -1e8, 1e308, 5e-324})
        addxform(&table[0], "wide", f);
    addxform(&table[0], "long", 1.2345678901234567e300);
    g.doconvert(2, table);
    // Rows 9 to 18: the frame, then one row a factor; twice the factor as
    // the product ("Inf" past the range of a double).
    const std::vector<std::string> golden = {
        "+------------------------------------------------------------------------------+",
        "|  wide~~~~~~~~~~~~~          100000000  =                          200000000  |",
        "|  wide~~~~~~~~~~~~~         1000000000  =                         2000000000  |",
        "|  wide~~~~~~~~~~~~~              1e+20  =                              2e+20  |",
        "|  wide~~~~~~~~~~~~~              1e+25  =                              2e+25  |",
        "|  wide~~~~~~~~~~~~~         -100000000  =                         -200000000  |",
        "|  wide~~~~~~~~~~~~~             1e+308  =                                Inf  |",
        "|  wide~~~~~~~~~~~~~        0.000000000  =              9.88131291682493e-324  |",
        "|  long~~~~~~~~~~~~~ 1.23456789012e+300  =              2.46913578024691e+300  |",
        "|                                                                              |",
    };
    std::vector<std::string> rows;
    for (int y = 9; y <= 18; y++)
        rows.push_back(row(y));
    EXPECT_EQ(rows, golden);
    for (int y = 10; y <= 17; y++)
        EXPECT_EQ(cellattrs(y, 21, 38), std::string(18, '.')) << y;
}
