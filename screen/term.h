// The terminal backend: shows the console's cell buffer on a real terminal
// through ncursesw and turns what the terminal sends into PC key words.
// Prototypes are grouped by file: term.cpp (the backend), keys.cpp (key
// decoding), cp437.cpp (glyphs).
#pragma once

#include <cstddef>

struct backend;

// term.cpp

// Whether the screen can start: 0, or -1 with a one-line reason in why
// when stdin or stdout is not a terminal, TERM is unset or unknown, or the
// terminal cannot place the cursor. Asked once, before termstart, so that
// a caller can say more before the screen starts only when it will.
int termusable(char* why, size_t whylen);

// Takes over the terminal that termusable found usable: the user's LC_CTYPE
// and typed decimal mark (readmark), signal handlers that restore the
// terminal, curses in its program mode. Returns 0, or -1 with a one-line
// reason in why when curses cannot take it; nothing has been drawn then.
int termstart(char* why, size_t whylen);

// Gives the terminal back as it was (normal screen, cursor, modes); from
// then on SIGHUP, SIGTERM and SIGQUIT end the program at once. Safe to
// call more than once.
void termstop();

// The signal that ended the run through the key read (SIGHUP, SIGTERM,
// SIGQUIT; SIGHUP too for a terminal that went away), else 0. The backend
// then gave K_LEAVE, as for leaving at the too-small notice.
int termended();

extern const backend termbackend;

// keys.cpp

// One thing curses delivered: a key code (fn set; name is curses' name for
// codes above its fixed set, or null), or a character: a byte of UTF-8
// (utf8 set) or a whole character (Unicode) from another locale.
struct tinput {
    int code;
    bool fn;
    const char* name;
    bool utf8;
};

constexpr int KEYMORE = -1;       // the input so far may go on
constexpr int K_NONE = 0xFF00;    // a key the PC keyboard does not have
constexpr int K_ENTER = 0x1C0D;   // Enter: its character is 13
constexpr int NOGLYPH = 0xFE;     // typed character without a code page 437 code
constexpr int KEYPAD = 0x7000;    // our curses codes for keypad keys: KEYPAD + character

// The key word of the key that in[0..n) begins. Returns KEYMORE while the
// input may be the start of a longer sequence (a lone Esc, an escape
// sequence curses did not know, the first bytes of a UTF-8 character)
// unless last says no more input follows at once; then it always returns a
// key word. *used is set to the inputs that made the key (at least one);
// the rest begin the next key.
int decodekey(const tinput* in, int n, bool last, int* used);

// cp437.cpp

// The Unicode glyph of every code page 437 code; code 0 is a blank.
extern const char16_t CP437[256];

// The code page 437 code showing Unicode character u, or -1.
int cp437of(unsigned u);

// For terminals that cannot show Unicode: the line-drawing letter of the
// alternate character set (acsc) for code c, or 0; a printable ASCII
// stand-in for every code; and whether c is a block best shown as a cell
// filled with the foreground colour.
char acs437(int c);
char ascii437(int c);
bool solid437(int c);
