// Key decoding: what curses delivers (characters and key codes) becomes the
// PC key word that the areas react to. A pure function, so that a table of
// cases can test it; the terminal backend only feeds it.

// The PC's getch and curses' share a name; only curses' is wanted here.
#define getch pcgetch
#include "screen/console.h"
#undef getch
#include "screen/term.h"

#include <cstring>
#include <curses.h>

// PC scan code of the key that types ASCII character c on a US keyboard,
// or 0.
static int scanof(int c)
{
    static const char* rows[] = {
        "1234567890-=", "!@#$%^&*()_+",   // from scan code 0x02
        "qwertyuiop[]", "QWERTYUIOP{}",   // from 0x10
        "asdfghjkl;'`", "ASDFGHJKL:\"~",  // from 0x1E
        "\\zxcvbnm,./", "|ZXCVBNM<>?",    // from 0x2B
    };
    static const int first[] = {0x02, 0x10, 0x1E, 0x2B};
    if (c == ' ')
        return 0x39;
    if (c <= 0 || c > 126)
        return 0;
    for (int i = 0; i < 8; i++)
        if (const char* p = strchr(rows[i], c))
            return first[i / 2] + (int)(p - rows[i]);
    return 0;
}

// A typed character: its code in the low byte, the scan code of its key.
static int charword(int c)
{
    switch (c) {
    case 0: return 0x0300;         // Ctrl+@
    case 8: return 0x2308;         // Ctrl+H, not Backspace
    case 9: return K_TAB;
    case 10: return 0x240A;        // Ctrl+J
    case 13: return K_ENTER;
    case 27: return K_ESC;
    case 28: return 0x2B1C;        // Ctrl+Backslash
    case 29: return 0x1B1D;        // Ctrl+]
    case 30: return 0x071E;        // Ctrl+^
    case 31: return 0x0C1F;        // Ctrl+_
    case 127: return K_BKSP;       // what most terminals send for Backspace
    }
    if (c < 27)
        return scanof('a' + c - 1) << 8 | c;
    if (c < 127)
        return scanof(c) << 8 | c;
    // Not ASCII: a national character. Codes below 128 would type control
    // characters (13 would answer the save question), so those go too.
    int code = cp437of((unsigned)c);
    return code >= 128 ? code : NOGLYPH;
}

// Alt with a typed character (the terminal sent Esc first): the scan code
// alone, so it types nothing.
static int altchar(int c)
{
    switch (c) {
    case 8: case 127: return 0x0E00;
    case 9: return 0xA500;
    case 13: return 0x1C00;
    case 27: return 0x0100;
    case '-': return 0x8200;
    case '=': return 0x8300;
    case '0': return 0x8100;
    }
    if (c >= '1' && c <= '9')
        return (0x78 + c - '1') << 8;
    if (c >= 1 && c <= 26)
        return scanof('a' + c - 1) << 8;
    int scan = scanof(c);
    return scan ? scan << 8 : K_NONE;
}

// The moving keys: plain, with Ctrl, with Alt.
struct navkey {
    const char* name;  // curses' name stem for it with modifiers
    int code;          // curses' code without modifiers
    int word[3];
};
static const navkey NAV[] = {
    {"kUP", KEY_UP, {K_UP, 0x8D00, 0x9800}},
    {"kDN", KEY_DOWN, {K_DOWN, 0x9100, 0xA000}},
    {"kLFT", KEY_LEFT, {K_LEFT, 0x7300, 0x9B00}},
    {"kRIT", KEY_RIGHT, {K_RIGHT, 0x7400, 0x9D00}},
    {"kHOM", KEY_HOME, {K_HOME, 0x7700, 0x9700}},
    {"kEND", KEY_END, {K_END, 0x7500, 0x9F00}},
    {"kPRV", KEY_PPAGE, {K_PGUP, 0x8400, 0x9900}},
    {"kNXT", KEY_NPAGE, {K_PGDN, 0x7600, 0xA100}},
    {"kIC", KEY_IC, {K_INS, 0x9200, 0xA200}},
    {"kDC", KEY_DC, {K_DEL, 0x9300, 0xA300}},
};

// F1..F12 as the PC gives them plain (0), with Shift (1), Ctrl (2), Alt (3).
static int fword(int n, int mod)
{
    static const int base[] = {0x3B, 0x54, 0x5E, 0x68};
    static const int high[] = {0x85, 0x87, 0x89, 0x8B};
    if (n <= 10)
        return (base[mod] + n - 1) << 8;
    return (high[mod] + n - 11) << 8;
}

// A key code from curses' extended set, by its name: a moving key with an
// xterm modifier digit (kLFT5 is Ctrl+Left). Shift gives the plain key, as
// on the PC.
static int extword(const char* name)
{
    if (!name)
        return K_NONE;
    for (const navkey& k : NAV) {
        size_t n = strlen(k.name);
        if (strncmp(name, k.name, n) || !name[n] || name[n + 1])
            continue;
        switch (name[n]) {
        case '2': return k.word[0];
        case '5': case '6': return k.word[1];
        case '3': case '4': case '7': case '8': return k.word[2];
        }
    }
    return K_NONE;
}

// A keypad key that we taught curses (KEYPAD + its character): the
// character it types, with the keypad's scan code as with NumLock on.
static int keypadword(int c)
{
    static const char keys[] = "789-456+1230.";
    if (c == '\r')
        return K_ENTER;
    if (const char* p = c ? strchr(keys, c) : nullptr)
        return (0x47 + (int)(p - keys)) << 8 | c;
    switch (c) {
    case '*': return 0x372A;
    case '/': return 0x352F;
    case '=': return 0x0D3D;
    case ',': return 0x332C;
    }
    return K_NONE;
}

static int fnword(int code, const char* name)
{
    for (const navkey& k : NAV)
        if (code == k.code)
            return k.word[0];
    switch (code) {
    case KEY_BACKSPACE: return K_BKSP;
    case KEY_ENTER: return K_ENTER;
    case KEY_BTAB: return 0x0F00;  // Shift+Tab types nothing
    case KEY_SR: return K_UP;
    case KEY_SF: return K_DOWN;
    case KEY_SLEFT: return K_LEFT;
    case KEY_SRIGHT: return K_RIGHT;
    case KEY_SHOME: case KEY_FIND: case KEY_A1: return K_HOME;
    case KEY_SEND: case KEY_SELECT: case KEY_C1: return K_END;
    case KEY_SPREVIOUS: case KEY_A3: return K_PGUP;
    case KEY_SNEXT: case KEY_C3: return K_PGDN;
    case KEY_SIC: return K_INS;
    case KEY_SDC: return K_DEL;
    case KEY_B2: case KEY_BEG: return 0x4C00;  // keypad 5 without NumLock
    }
    if (code >= KEYPAD && code < KEYPAD + 128)
        return keypadword(code - KEYPAD);
    // xterm's numbering: F13-F24 with Shift, F25-F36 Ctrl, F37-F48
    // Ctrl+Shift, F49-F60 Alt, F61-F63 Alt+Shift.
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        static const int mod[] = {0, 1, 2, 2, 3, 3};
        int n = code - KEY_F(1);
        return fword(n % 12 + 1, mod[n / 12]);
    }
    if (code > KEY_MAX)
        return extword(name);
    return K_NONE;
}

// Alt with a key that has no character.
static int altfn(int word)
{
    for (const navkey& k : NAV)
        if (word == k.word[0])
            return k.word[2];
    for (int n = 1; n <= 12; n++)
        if (word == fword(n, 0))
            return fword(n, 3);
    return word & 0xFF00;
}

// An escape sequence curses did not know, in xterm's form for a key with
// modifiers (ESC [ 1 ; 2 A is Shift+Up, ESC [ 5 ; 5 ~ Ctrl+PgUp): terminal
// descriptions such as screen's leave these out, while tmux and xterm send
// them. in[0..n) is ESC, [ or O, the parameter bytes and the final byte.
// Any other sequence types nothing.
static int csiword(const tinput* in, int n)
{
    int num[2] = {0, 0}, k = 0;
    for (int i = 2; i < n - 1; i++) {
        int c = in[i].code;
        if (c == ';' && k == 0)
            k = 1;
        else if (c >= '0' && c <= '9' && num[k] < 1000)
            num[k] = num[k] * 10 + c - '0';
        else
            return K_NONE;
    }
    int mod = k ? num[1] : 1;
    if (mod < 1 || mod > 8)
        return K_NONE;
    static const int which[] = {0, 0, 0, 2, 2, 1, 1, 2, 2};  // plain, Ctrl, Alt
    static const int fmod[] = {0, 0, 1, 3, 3, 2, 2, 3, 3};   // for fword
    int final = in[n - 1].code;
    int nav = -1, fkey = 0;
    switch (final) {
    case 'A': nav = 0; break;
    case 'B': nav = 1; break;
    case 'D': nav = 2; break;
    case 'C': nav = 3; break;
    case 'H': nav = 4; break;
    case 'F': nav = 5; break;
    case 'P': case 'Q': case 'R': case 'S': fkey = final - 'P' + 1; break;
    case '~': {
        static const int tilde[][2] = {
            {1, 4}, {7, 4}, {4, 5}, {8, 5}, {5, 6}, {6, 7}, {2, 8}, {3, 9},
            {11, -1}, {12, -2}, {13, -3}, {14, -4}, {15, -5}, {17, -6}, {18, -7},
            {19, -8}, {20, -9}, {21, -10}, {23, -11}, {24, -12},
        };
        for (const auto& t : tilde)
            if (num[0] == t[0]) {
                if (t[1] >= 0)
                    nav = t[1];
                else
                    fkey = -t[1];
            }
        break;
    }
    }
    if (nav >= 0)
        return NAV[nav].word[which[mod]];
    if (fkey)
        return fword(fkey, fmod[mod]);
    return K_NONE;
}

// The UTF-8 character that in[0..n) begins. Returns its length in inputs
// with *cp set, 0 when more bytes must follow, or -k when the first k
// inputs are no character (the input after them begins the next key).
static int utf8char(const tinput* in, int n, int* cp)
{
    int lead = in[0].code;
    if (!in[0].utf8 || lead < 0x80) {
        *cp = lead;
        return 1;
    }
    // The second byte's range rules out overlong forms, surrogates and
    // code points past U+10FFFF.
    int need, lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        lo = lead == 0xE0 ? 0xA0 : 0x80;
        hi = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        lo = lead == 0xF0 ? 0x90 : 0x80;
        hi = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return -1;
    }
    int value = lead & (0x3F >> need);
    for (int i = 1; i <= need; i++) {
        if (i >= n)
            return 0;
        int b = in[i].code;
        if (in[i].fn || !in[i].utf8 || b < lo || b > hi)
            return -i;
        value = value << 6 | (b & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    *cp = value;
    return need + 1;
}

// A typed character, alone or after Esc (alt): a byte sequence that is no
// character types one that the editors refuse.
static int character(const tinput* in, int n, bool last, int* used, bool alt)
{
    int cp = 0;
    int len = utf8char(in, n, &cp);
    if (len == 0) {
        if (!last)
            return KEYMORE;
        len = -n;  // cut off
    }
    if (len < 0) {
        *used = -len;
        return alt ? K_NONE : NOGLYPH;
    }
    *used = len;
    return alt ? altchar(cp) : charword(cp);
}

int decodekey(const tinput* in, int n, bool last, int* used)
{
    *used = 1;
    if (in[0].fn)
        return fnword(in[0].code, in[0].name);
    if (in[0].code != 27)
        return character(in, n, last, used, false);
    // Esc: alone it is Esc; followed at once by more it is Alt with a key,
    // or a sequence curses did not know, which must type nothing.
    if (n == 1)
        return last ? K_ESC : KEYMORE;
    *used = 2;
    if (in[1].fn)
        return altfn(fnword(in[1].code, in[1].name));
    int second = in[1].code;
    if (second != '[' && second != 'O') {
        int word = character(in + 1, n - 1, last, used, true);
        *used += 1;
        return word;
    }
    if (n == 2)
        return last ? altchar(second) : KEYMORE;
    // Parameter and intermediate bytes go on, a final byte ends it; any
    // other input is not part of it and begins the next key.
    const tinput& x = in[n - 1];
    *used = n;
    if (x.fn || x.code < 0x20 || x.code > 0x7E) {
        *used = n - 1;
        return K_NONE;
    }
    if (x.code >= 0x40)
        return csiword(in, n);
    return last ? K_NONE : KEYMORE;
}
