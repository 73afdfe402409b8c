// What a word reads as in the SI. sireads.tsv holds every reading there
// is among the symbols alone, each prefix before each symbol, and every
// word of one to three ASCII letters, one "WORD<TAB>SYMBOL<TAB>NAME" a line:
// each must read so, and every other of those words not at all, whatever
// way the tables are searched.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <utility>

#include "cli/cli.h"

namespace {

TEST(SiReads, EveryReadingAndNoOther)
{
    std::ifstream in(KESTRUM_SOURCE_DIR "/tests/sireads.tsv");
    std::map<std::string, std::pair<std::string, std::string>> want;
    for (std::string line; std::getline(in, line);) {
        size_t a = line.find('\t'), b = line.find('\t', a + 1);
        ASSERT_NE(b, std::string::npos) << line;
        want[line.substr(0, a)] = {line.substr(a + 1, b - a - 1), line.substr(b + 1)};
    }
    ASSERT_GT(want.size(), 1000u);
    for (const auto& [word, reading] : want) {
        sireading r;
        ASSERT_TRUE(sireads(word.c_str(), &r)) << word;
        EXPECT_EQ(r.symbol, reading.first) << word;
        EXPECT_EQ(r.name, reading.second) << word;
    }
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int refused = 0;
    auto none = [&](const std::string& w) {
        sireading r;
        if (!want.count(w)) {
            EXPECT_FALSE(sireads(w.c_str(), &r)) << w;
            refused++;
        }
    };
    for (char x : letters) {
        none({x});
        for (char y : letters) {
            none({x, y});
            for (char z : letters)
                none({x, y, z});
        }
    }
    EXPECT_GT(refused, 140000);
    // Beyond the letters: nothing, a prefix alone, a symbol with a byte
    // after it, and words too long for any reading.
    for (const char* w : {"", "da", "\xC2\xB5", "mm ", "kmol2", "kilometre", "QQQQQQQ"})
        none(w);
}

}  // namespace
