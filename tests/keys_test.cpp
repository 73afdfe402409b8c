// Key decoding from what curses delivers to PC key words, from one table
// of cases, and the code page 437 tables the terminal draws with.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <string>
#include <vector>

// The PC's getch and curses' share a name; only curses' is wanted here.
#define getch pcgetch
#include "screen/console.h"
#include "tests/testutil.h"
#undef getch
#include "screen/term.h"

#include <curses.h>

namespace {

// The word of a typed character that has no code page 437 code: code 254
// (a filled square in code page 437), written out rather than taken from
// the decoder.
constexpr int SQUARE = 0x00FE;

tinput c(int ch) { return {ch, false, nullptr, false}; }    // a whole character
tinput f(int code) { return {code, true, nullptr, false}; }  // a key code
tinput x(const char* name) { return {KEY_MAX + 40, true, name, false}; }  // an extended key

// The bytes of s as a UTF-8 terminal sends them.
std::vector<tinput> u8(const char* s)
{
    std::vector<tinput> in;
    for (; *s; s++)
        in.push_back({(unsigned char)*s, false, nullptr, true});
    return in;
}

// Feeds the inputs one at a time, as the backend does, until the decoder
// has a key; gives its word and how many inputs made it.
std::pair<int, int> feed(const std::vector<tinput>& in)
{
    int used = 0;
    for (size_t n = 1; n <= in.size(); n++) {
        int word = decodekey(in.data(), (int)n, false, &used);
        if (word != KEYMORE)
            return {word, used};
    }
    int word = decodekey(in.data(), (int)in.size(), true, &used);
    return {word, used};
}

struct keycase {
    const char* what;
    std::vector<tinput> in;
    int word;
    int used = 0;  // inputs that make the key, when not all of them
};

const keycase KEYS[] = {
    // The words the areas react to.
    {"Esc alone", {c(27)}, K_ESC},
    {"Tab", {c(9)}, K_TAB},
    {"Backspace as ^?", {c(127)}, K_BKSP},
    {"Backspace as the terminal's key", {f(KEY_BACKSPACE)}, K_BKSP},
    {"F2", {f(KEY_F(2))}, K_F2},
    {"Home", {f(KEY_HOME)}, K_HOME},
    {"Up", {f(KEY_UP)}, K_UP},
    {"PgUp", {f(KEY_PPAGE)}, K_PGUP},
    {"Left", {f(KEY_LEFT)}, K_LEFT},
    {"Right", {f(KEY_RIGHT)}, K_RIGHT},
    {"End", {f(KEY_END)}, K_END},
    {"Down", {f(KEY_DOWN)}, K_DOWN},
    {"PgDn", {f(KEY_NPAGE)}, K_PGDN},
    {"Ins", {f(KEY_IC)}, K_INS},
    {"Del", {f(KEY_DC)}, K_DEL},
    {"VT220 Find is Home", {f(KEY_FIND)}, K_HOME},
    {"VT220 Select is End", {f(KEY_SELECT)}, K_END},
    // Shift with a moving key gives the key itself, as on the PC.
    {"Shift+Left", {f(KEY_SLEFT)}, K_LEFT},
    {"Shift+Up", {f(KEY_SR)}, K_UP},
    {"Shift+Down as xterm's kDN2", {x("kDN2")}, K_DOWN},
    {"Shift+Del", {f(KEY_SDC)}, K_DEL},
    // Ctrl and Alt with a moving key are other keys.
    {"Ctrl+Left", {x("kLFT5")}, 0x7300},
    {"Ctrl+Home", {x("kHOM5")}, 0x7700},
    {"Alt+Up", {x("kUP3")}, 0x9800},
    {"Alt+Up sent as Esc and Up", {c(27), f(KEY_UP)}, 0x9800},
    {"an extended key we do not know", {x("kxIN")}, K_NONE},
    // Enter and the control characters.
    {"Enter", {c(13)}, K_ENTER},
    {"keypad Enter", {f(KEY_ENTER)}, K_ENTER},
    {"Ctrl+H is a typed 8, not Backspace", {c(8)}, 0x2308},
    {"Ctrl+J", {c(10)}, 0x240A},
    {"Ctrl+A", {c(1)}, 0x1E01},
    {"Ctrl+@", {c(0)}, 0x0300},
    {"Ctrl+Backslash", {c(28)}, 0x2B1C},
    {"Shift+Tab types nothing", {f(KEY_BTAB)}, 0x0F00},
    // Printable ASCII: the character with its key's scan code.
    {"a", {c('a')}, 0x1E61},
    {"A", {c('A')}, 0x1E41},
    {"5", {c('5')}, 0x0635},
    {".", {c('.')}, 0x342E},
    {"space", {c(' ')}, 0x3920},
    {"*", {c('*')}, 0x092A},
    {"~", {c('~')}, 0x297E},
    {"backslash", {c('\\')}, 0x2B5C},
    // Alt (Esc first) types nothing and is not Esc.
    {"Alt+x", {c(27), c('x')}, 0x2D00},
    {"Alt+X", {c(27), c('X')}, 0x2D00},
    {"Alt+1", {c(27), c('1')}, 0x7800},
    {"Alt+0", {c(27), c('0')}, 0x8100},
    {"Alt+Esc", {c(27), c(27)}, 0x0100},
    {"Alt+Tab", {c(27), c(9)}, 0xA500},
    {"Alt+Backspace", {c(27), c(127)}, 0x0E00},
    {"Alt+[ alone", {c(27), c('[')}, 0x1A00},
    {"Alt+O alone", {c(27), c('O')}, 0x1800},
    {"Alt+F2", {c(27), f(KEY_F(2))}, 0x6900},
    {"Alt+e-acute", {c(27), c(0xE9)}, K_NONE},
    // Sequences curses did not know type nothing, however long.
    {"unknown CSI", {c(27), c('['), c('1'), c(';'), c('9'), c('A')}, K_NONE},
    {"unknown CSI final", {c(27), c('['), c('1'), c(';'), c('2'), c('X')}, K_NONE},
    {"CSI with too many parameters", {c(27), c('['), c('1'), c(';'), c('2'), c(';'), c('3'), c('A')}, K_NONE},
    // xterm's forms with modifiers, where terminfo does not list them.
    {"Shift+Up as ESC [1;2A", {c(27), c('['), c('1'), c(';'), c('2'), c('A')}, K_UP},
    {"Ctrl+Right as ESC [1;5C", {c(27), c('['), c('1'), c(';'), c('5'), c('C')}, 0x7400},
    {"Alt+End as ESC [1;3F", {c(27), c('['), c('1'), c(';'), c('3'), c('F')}, 0x9F00},
    {"Shift+PgDn as ESC [6;2~", {c(27), c('['), c('6'), c(';'), c('2'), c('~')}, K_PGDN},
    {"Ctrl+Del as ESC [3;5~", {c(27), c('['), c('3'), c(';'), c('5'), c('~')}, 0x9300},
    {"Shift+F2 as ESC [1;2Q", {c(27), c('['), c('1'), c(';'), c('2'), c('Q')}, 0x5500},
    {"Ctrl+F5 as ESC [15;5~", {c(27), c('['), c('1'), c('5'), c(';'), c('5'), c('~')}, 0x6200},
    {"Home as ESC [1~ when nobody taught it", {c(27), c('['), c('1'), c('~')}, K_HOME},
    {"rxvt End as ESC [8~", {c(27), c('['), c('8'), c('~')}, K_END},
    {"F2 as ESC O Q", {c(27), c('O'), c('Q')}, K_F2},
    {"an unknown number before ~", {c(27), c('['), c('9'), c('9'), c('~')}, K_NONE},
    {"unknown SS3", {c(27), c('O'), c('Z')}, K_NONE},
    {"a modifier past 8", {c(27), c('['), c('1'), c(';'), c('9'), c('B')}, K_NONE},
    {"cut-off CSI", {c(27), c('['), c('2')}, K_NONE},
    // Function keys: their PC words, with xterm's numbering of modifiers.
    {"F1", {f(KEY_F(1))}, 0x3B00},
    {"F10", {f(KEY_F(10))}, 0x4400},
    {"F11", {f(KEY_F(11))}, 0x8500},
    {"F12", {f(KEY_F(12))}, 0x8600},
    {"Shift+F2", {f(KEY_F(14))}, 0x5500},
    {"Shift+F12", {f(KEY_F(24))}, 0x8800},
    {"Ctrl+F2", {f(KEY_F(26))}, 0x5F00},
    {"Ctrl+Shift+F2", {f(KEY_F(38))}, 0x5F00},
    {"Alt+F2 as one key", {f(KEY_F(50))}, 0x6900},
    {"Alt+F12", {f(KEY_F(60))}, 0x8C00},
    {"VT100 PF key numbered 0", {f(KEY_F(0))}, K_NONE},
    {"mouse", {f(KEY_MOUSE)}, K_NONE},
    // The keypad: digits and signs type their characters (NumLock on),
    // the keys without NumLock move.
    {"keypad 7", {f(KEYPAD + '7')}, 0x4737},
    {"keypad 0", {f(KEYPAD + '0')}, 0x5230},
    {"keypad .", {f(KEYPAD + '.')}, 0x532E},
    {"keypad +", {f(KEYPAD + '+')}, 0x4E2B},
    {"keypad -", {f(KEYPAD + '-')}, 0x4A2D},
    {"keypad *", {f(KEYPAD + '*')}, 0x372A},
    {"keypad /", {f(KEYPAD + '/')}, 0x352F},
    {"keypad upper left without NumLock", {f(KEY_A1)}, K_HOME},
    {"keypad lower right without NumLock", {f(KEY_C3)}, K_PGDN},
    {"keypad 5 without NumLock", {f(KEY_B2)}, 0x4C00},
    // Characters beyond ASCII: their code page 437 code, or another code
    // of 128 or more, never a control character.
    {"e-acute", {c(0xE9)}, 0x0082},
    {"light shade", {c(0x2591)}, 0x00B0},
    {"Greek mu as the micro sign", {c(0x03BC)}, 0x00E6},
    {"a smiley is not Ctrl+A", {c(0x263A)}, SQUARE},
    {"a note is not Enter", {c(0x266A)}, SQUARE},
    {"a left arrow is not Esc", {c(0x2190)}, SQUARE},
    {"CJK", {c(0x4E2D)}, SQUARE},
    {"C1 control", {c(0x9B)}, SQUARE},
    // UTF-8 as bytes: put together, or refused without eating what follows.
    {"e-acute in UTF-8", u8("é"), 0x0082},
    {"a box line in UTF-8", u8("│"), 0x00B3},
    {"a four-byte character", u8("😀"), SQUARE},
    {"ASCII from a UTF-8 terminal", u8("a"), 0x1E61},
    {"a stray continuation byte", u8("\x80" "a"), SQUARE, 1},
    {"a Latin-1 byte in a UTF-8 locale", u8("\xe9" "a"), SQUARE, 1},
    {"a cut-off character", u8("\xc3"), SQUARE},
    {"a cut-off character before a key", u8("\xc3") + std::vector<tinput>{f(KEY_UP)}, SQUARE, 1},
    {"an overlong form", u8("\xc0\xaf"), SQUARE, 1},
    {"an overlong three-byte form", u8("\xe0\x80\xaf"), SQUARE, 1},
    {"a surrogate", u8("\xed\xa0\x80"), SQUARE, 1},
    {"past U+10FFFF", u8("\xf4\x90\x80\x80"), SQUARE, 1},
    {"0xFF", u8("\xff"), SQUARE},
    {"Alt+e-acute in UTF-8", std::vector<tinput>{c(27)} + u8("é"), K_NONE},
    // What does not belong to a sequence begins the next key.
    {"a sequence cut by Esc", {c(27), c('['), c('1'), c(27)}, K_NONE, 3},
    {"a sequence cut by a key", {c(27), c('['), f(KEY_UP)}, K_NONE, 2},
    {"a sequence cut by UTF-8", std::vector<tinput>{c(27), c('[')} + u8("é"), K_NONE, 2},
};

}  // namespace

TEST(Keys, TableOfCases)
{
    for (const keycase& k : KEYS) {
        auto [word, used] = feed(k.in);
        EXPECT_EQ(word, k.word) << k.what << std::hex << ": got 0x" << word << " want 0x" << k.word;
        EXPECT_EQ(used, k.used ? k.used : (int)k.in.size()) << k.what;
    }
}

TEST(Keys, LoneEscWaitsOnlyForWhatFollowsAtOnce)
{
    tinput esc = c(27);
    int used = 0;
    EXPECT_EQ(decodekey(&esc, 1, false, &used), KEYMORE);
    EXPECT_EQ(decodekey(&esc, 1, true, &used), K_ESC);
    EXPECT_EQ(used, 1);
}

// No other single input gives one of the words the areas react to, and a
// typed character keeps its code in the low byte.
TEST(Keys, OnlyTheirKeysGiveTheReactedToWords)
{
    const int react[] = {K_ESC, K_TAB, K_BKSP, K_F2, K_HOME, K_UP, K_PGUP,
                         K_LEFT, K_RIGHT, K_END, K_DOWN, K_PGDN, K_INS, K_DEL};
    auto reacted = [&](int w) {
        for (int r : react)
            if (w == r)
                return true;
        return false;
    };
    for (int ch = 0; ch < 0x3000; ch++) {
        if (ch == 27)
            continue;
        tinput in = c(ch);
        int used;
        int w = decodekey(&in, 1, true, &used);
        if (ch == 9 || ch == 127)
            EXPECT_TRUE(reacted(w)) << ch;
        else
            EXPECT_FALSE(reacted(w)) << "character " << ch << std::hex << " gave 0x" << w;
        if (ch >= 32 && ch < 127) {
            EXPECT_EQ(w & 0xFF, ch);
        }
        if (ch >= 128) {
            EXPECT_GE(w & 0xFF, 128) << ch;
        }
    }
    const int mine[] = {KEY_F(2), KEY_HOME, KEY_UP, KEY_PPAGE, KEY_LEFT, KEY_RIGHT,
                        KEY_END, KEY_DOWN, KEY_NPAGE, KEY_IC, KEY_DC, KEY_BACKSPACE,
                        KEY_SR, KEY_SF, KEY_SLEFT, KEY_SRIGHT, KEY_SHOME, KEY_SEND,
                        KEY_SPREVIOUS, KEY_SNEXT, KEY_SIC, KEY_SDC, KEY_FIND, KEY_SELECT,
                        KEY_A1, KEY_A3, KEY_C1, KEY_C3};
    for (int code = KEY_MIN; code <= KEY_MAX; code++) {
        bool expect = false;
        for (int m : mine)
            expect = expect || code == m;
        tinput in = f(code);
        int used;
        EXPECT_EQ(reacted(decodekey(&in, 1, true, &used)), expect) << "key code " << code;
    }
    for (int b = 0; b < 256; b++) {
        if (b == 27)
            continue;
        tinput in = {b, false, nullptr, true};
        int used;
        EXPECT_EQ(reacted(decodekey(&in, 1, true, &used)), b == 9 || b == 127) << "byte " << b;
    }
    for (int ch = 0; ch < 128; ch++) {
        tinput in = f(KEYPAD + ch);
        int used;
        EXPECT_FALSE(reacted(decodekey(&in, 1, true, &used))) << "keypad " << ch;
    }
}

TEST(Glyphs, EveryCodeHasItsOwnGlyphAndComesBack)
{
    EXPECT_EQ(CP437[0], u' ');
    EXPECT_EQ(CP437[1], u'☺');
    EXPECT_EQ(CP437[27], u'←');
    EXPECT_EQ(CP437[127], u'⌂');
    EXPECT_EQ(CP437[179], u'│');
    EXPECT_EQ(CP437[219], u'█');
    EXPECT_EQ(CP437[255], u'\u00A0');
    for (int code = 1; code < 256; code++) {
        EXPECT_EQ(cp437of(CP437[code]), code) << code;
        EXPECT_GE(CP437[code], 32) << "code " << code << " would reach the terminal raw";
        EXPECT_FALSE(CP437[code] >= 0x7F && CP437[code] < 0xA0) << code;
    }
    EXPECT_EQ(cp437of(0x4E2D), -1);
}

// A glyph two cells wide, or none, would shift the rest of its row.
TEST(Glyphs, EveryGlyphTakesOneCell)
{
    std::string old = setlocale(LC_CTYPE, nullptr);
    if (!setlocale(LC_CTYPE, "C.UTF-8"))
        GTEST_SKIP() << "no C.UTF-8 locale to measure glyphs in";
    for (int code = 0; code < 256; code++)
        EXPECT_EQ(wcwidth(CP437[code]), 1) << code;
    setlocale(LC_CTYPE, old.c_str());
}

TEST(Glyphs, StandInsArePlainAsciiAndLinesUseTheAlternateSet)
{
    for (int code = 0; code < 256; code++) {
        char a = ascii437(code);
        EXPECT_TRUE(a >= 32 && a < 127) << code;
        if (code >= 32 && code < 127) {
            EXPECT_EQ(a, code);
        }
    }
    EXPECT_EQ(acs437(218), 'l');
    EXPECT_EQ(acs437(191), 'k');
    EXPECT_EQ(acs437(192), 'm');
    EXPECT_EQ(acs437(217), 'j');
    EXPECT_EQ(acs437(196), 'q');
    EXPECT_EQ(acs437(179), 'x');
    EXPECT_EQ(acs437(205), 'q');  // double lines as single ones
    EXPECT_EQ(acs437('A'), 0);
    EXPECT_EQ(ascii437(130), 'e');  // e-acute loses its accent
    EXPECT_EQ(ascii437(27), '<');   // a control code shows its glyph's look-alike
    EXPECT_TRUE(solid437(219));
    EXPECT_FALSE(solid437(178));
}
