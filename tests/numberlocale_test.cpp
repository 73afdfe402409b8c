// Numbers on the screen under a decimal-comma locale set for everything
// (LC_ALL), not just for characters as the terminal start sets it: typed
// and shown numbers keep their decimal point. And a person whose locale
// says so types the decimal point as a comma.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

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
    void TearDown() override
    {
        setlocale(LC_ALL, "C");
        con.comma = false;
    }
};

// Reads the decimal mark as the program does at start-up, with the
// environment's LC_ALL set to locale for the moment.
void readmarkin(const char* locale)
{
    const char* was = getenv("LC_ALL");
    std::string keep = was ? was : "";
    setenv("LC_ALL", locale, 1);
    readmark();
    if (was)
        setenv("LC_ALL", keep.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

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

// The program's own start: LC_NUMERIC stays "C" and the environment names a
// decimal-comma locale. 1,5 then is 1.5 in the field and in every product;
// the mark was read without changing how numbers are read and written.
TEST_F(CommaLocale, ACommaTypedIntoTheQuantityIsThePoint)
{
    std::string comma = setlocale(LC_NUMERIC, nullptr);
    setlocale(LC_ALL, "C");
    readmarkin("C");
    EXPECT_FALSE(con.comma);
    readmarkin(comma.c_str());
    EXPECT_TRUE(con.comma);
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
    EXPECT_STREQ(localeconv()->decimal_point, ".");

    char prog[] = "kestrum";
    char cfg[] = KESTRUM_SOURCE_DIR "/tests/corpus/example.cfg";
    char* argv[] = {prog, cfg, nullptr};
    savenote note;
    keys k(std::vector<int>{ch(' ')} + typing("1,5") + std::vector<int>{K_TAB, K_ESC});
    cfgstate cf;
    chooseconfig(2, argv, &cf);
    sessionend end = session(&cf, &note);
    EXPECT_EQ(end.left, leftat::CYCLE);
    EXPECT_EQ(end.saved, saveresult::NONE);
    EXPECT_EQ(scriptleft(), 0);
    EXPECT_EQ(cells(8, 64, 67), "1.5~");
    EXPECT_EQ(cells(10, 3, 76), "m~~~~~~~~~~~~~~~~        1.000000000  =                                1.5");
    EXPECT_EQ(cells(13, 3, 76), "inch~~~~~~~~~~~~~       39.370078740  =                        59.05511811");
}
