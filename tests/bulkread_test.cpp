// The reader passes over lines of names without numbers many bytes at a
// time, and reads the line that a buffer's end cuts byte by byte. Both ways
// must give the same table: the same groups are read at every offset around
// the end of the reader's first 64 KiB buffer, so that every line is read
// once across that end, and in bulk at the other offsets. Where the reading
// says it found each part must not depend on that end either.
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

// Lines of notes, n bytes of them, with no marker.
std::string notes(int n)
{
    std::string r(n, 'n');
    for (int i = 79; i < n; i += 80)
        r[i] = '\n';
    return r;
}

// What a watched reading of content finds, and *table the table it gives.
readwatch watched(const std::string& content, std::string* table = nullptr)
{
    static base got[MAXBASE];
    static readwatch w;
    FILE* f = tmpfile();
    fwrite(content.data(), 1, content.size(), f);
    rewind(f);
    readwatched(f, got, &w);
    fclose(f);
    if (table)
        *table = dump(got);
    return w;
}

// Each part's offset with the byte that tells it (a name's first, the byte
// after a number, which a carriage return before it does not change, a
// Ctrl-Z, the file's last byte, the marker of a group past the last that
// fits) at every place around the buffer's end. Every byte of the first
// file comes at that end in turn, within a long name, blanks and digits.
TEST(BulkRead, PartsAreFoundAtTheirOffsetsOnBothSidesOfTheBufferEnd)
{
    const int block = 65536;
    const std::string ended = "*Gr\r\nkm 0.001\r\na name longer than kept                 "
                              "1609.3440000000000000001\nx 7\x1a*Never\nkm 1\n";
    const char* const table = "Gr|km=0.001|a name longer tha=1609.344|x=7";
    const int name = 1, one = (int)ended.find("\r\na") + 1, two = (int)ended.find("\nx"),
              z = (int)ended.find('\x1a');
    for (int key = 0; key < (int)ended.size(); key++) {
        int lead = block - key;
        std::string got;
        readwatch w = watched(notes(lead) + ended, &got);
        std::string where = "byte " + std::to_string(key) + " at " + std::to_string(lead + key);
        EXPECT_EQ(got, table) << where;
        EXPECT_EQ(w.xformcut[0], 2) << where;
        EXPECT_EQ(w.namedat[0], (uint64_t)(lead + name)) << where;
        EXPECT_EQ(w.xformat[0][0], (uint64_t)(lead + one)) << where;
        EXPECT_EQ(w.xformat[0][1], (uint64_t)(lead + two)) << where;
        EXPECT_EQ(w.xformat[0][2], (uint64_t)(lead + z)) << where;
        EXPECT_EQ(w.xformat[0][3], NOWHERE) << where;
        EXPECT_EQ(w.ctrlzat, (uint64_t)(lead + z)) << where;
        EXPECT_EQ(w.namedat[1], NOWHERE) << where;
    }

    const std::string atend = "*Gr\nkm 8";
    for (int shift = -3; shift <= 3; shift++) {
        int lead = block + shift - (int)atend.size() + 1;
        readwatch w = watched(notes(lead) + atend);
        EXPECT_EQ(w.xformat[0][0], (uint64_t)(lead + atend.size() - 1)) << "ends at " << lead + atend.size();
        EXPECT_EQ(w.ctrlzat, NOWHERE);
    }

    std::string full;
    for (int g = 0; g < MAXBASE; g++)
        full += "*G" + std::to_string(g) + "\nx " + std::to_string(g) + "\r\n";
    const int extra = (int)full.size(), last = extra - 1;
    full += "**Extra\nkm 1\n";
    for (int key : {last, extra})
        for (int shift = -3; shift <= 3; shift++) {
            int lead = block + shift - key;
            readwatch w = watched(notes(lead) + full);
            EXPECT_EQ(w.xformat[MAXBASE - 1][0], (uint64_t)(lead + last)) << "byte " << key;
            EXPECT_EQ(w.stopat, (uint64_t)(lead + extra)) << "byte " << key;
        }
}

}  // namespace
