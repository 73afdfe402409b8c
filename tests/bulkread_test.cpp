// The reader passes over lines of names without numbers many bytes at a
// time, and reads the line that a buffer's end cuts byte by byte. Both ways
// must give the same table: the same groups are read at every offset around
// the end of the reader's first 64 KiB buffer, so that every line is read
// once across that end, and in bulk at the other offsets.
#include <gtest/gtest.h>

#include <string>

#include "tests/tablefile.h"

namespace {

using namespace std::string_literals;

// Lines that are dropped whole beside lines whose blanks lead to a number,
// a "*" inside a line, and a Ctrl-Z that ends the content.
const std::string GROUPS =
    "*Names\n"
    "km\n"
    "statute mile\n"
    "light year in vacuum\r\n"
    "a b  c\r\n"
    "\n"
    "*Numbers\n"
    "km 0.001\n"
    "mile \n"          // a blank before the line end: the number is on the next line
    "1609.344\n"
    "x -y 5\n"         // the failed search takes the lone minus sign
    "tab\t7\n"         // the tab belongs to the word: dropped
    "n\0\0 8\n"s       // NULs count as blanks
    "dot .5\n"
    "plus +2\n"
    "cr \r\n"          // the carriage return is dropped, so the search goes on
    "3\n"
    "*Odd bytes\n"
    "word,comma /slash\n"
    "\xe9t\xe9 chaud\n"
    "end*Last\n"       // the "*" ends the group and begins the next
    "km 1\n"
    "\x1a*Never\nkm 1\n";

const char* const TABLE =
    "Names\n"
    "Numbers|km=0.001|mile=1609.344|x y=5|n=8|dot=0.5|plus=2|cr=3\n"
    "Odd bytes\n"
    "Last|km=1";

TEST(BulkRead, EveryLineReadsAlikeOnBothSidesOfTheBufferEnd)
{
    static base table[MAXBASE];
    readfrom(GROUPS, table);
    ASSERT_EQ(dump(table), TABLE);
    const int block = 65536;  // the reader fetches this much at a time
    for (int at = block - (int)GROUPS.size() - 16; at <= block + 16; at++) {
        std::string notes(at, 'n');
        for (int i = 79; i < at; i += 80)
            notes[i] = '\n';
        filltable(table);
        readfrom(notes + GROUPS, table);
        ASSERT_EQ(dump(table), TABLE) << "groups from byte " << at;
    }
}

// Bulk reading looks at several bytes at once; a blank just before one of
// those steps still leads to the number after it, at every alignment.
TEST(BulkRead, ANumberAfterABlankIsFoundAtEveryAlignment)
{
    static base table[MAXBASE];
    for (int pad = 1; pad <= 40; pad++) {
        filltable(table);
        readfrom("*G\n" + std::string(pad, 'w') + "\nx 5\nname \n6\nx\0.5\n"s +
                     "and more lines\nof words that\nare dropped\n",
                 table);
        ASSERT_EQ(dump(table), "G|x=5|name=6|x=0.5") << "after a line of " << pad;
    }
}

}  // namespace
