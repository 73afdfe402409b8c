// The text console: an 80x25 buffer of cells (character byte, attribute
// byte), a cursor and a text attribute, with the PC console's operations.
// Output operations change only the buffer; a backend shows it and supplies
// key words. The console knows nothing about units.
#pragma once

constexpr int SCREENW = 80;  // cells in a row
constexpr int SCREENH = 25;  // rows on the screen

// Key words: scan code in the high byte, character code in the low byte.
constexpr int K_ESC = 0x011B;
constexpr int K_TAB = 0x0F09;
constexpr int K_BKSP = 0x0E08;
constexpr int K_F2 = 0x3C00;
constexpr int K_HOME = 0x4700;
constexpr int K_UP = 0x4800;
constexpr int K_PGUP = 0x4900;
constexpr int K_LEFT = 0x4B00;
constexpr int K_RIGHT = 0x4D00;
constexpr int K_END = 0x4F00;
constexpr int K_DOWN = 0x5000;
constexpr int K_PGDN = 0x5100;
constexpr int K_INS = 0x5200;
constexpr int K_DEL = 0x5300;

// Colour roles (attribute bytes).
constexpr int GREY = 7;        // grid names, factors, idle quantity, undrawn cells
constexpr int BLUEFRAME = 9;   // bottom box frame, intro title
constexpr int REDFRAME = 12;   // top box frame
constexpr int WHITE = 15;      // help lines, list names, products, save question
constexpr int GRIDSEL = 19;    // selected base name while the grid has the keyboard
constexpr int QTYSEL = 62;     // quantity field while it has the keyboard
constexpr int LISTSEL = 67;    // selected cell of the conversion list

struct cell {
    unsigned char ch;
    unsigned char attr;
};

// The screen's whole truth: what the backend shows is always this. Also
// the bells to sound, whether the person has left the run from the backend,
// and the decimal mark the person types; textmode keeps those three.
struct console {
    cell cells[SCREENH][SCREENW];
    int col;        // cursor, 1-based column as gotoxy takes it
    int row;        // cursor, 1-based row
    int attr;       // current text attribute, for cprintf and echo
    bool nocursor;  // the cursor is not shown (on the intro only)
    bool left;      // the person left (K_LEAVE): every read gives Esc
    int rings;      // bells asked for so far; a backend sounds each new one
    bool comma;     // the person's decimal mark is the comma (readmark)
};
extern console con;

// What a backend's key gives, outside the 16 bits of a key word, when the
// person leaves where the screen cannot be shown (the too-small notice),
// or when a signal or a terminal gone ends the run.
// The console then answers every read with Esc, which ends every area and
// editor, and sets con.left so that the run ends without the save question.
constexpr int K_LEAVE = 0x10000;

// What shows the buffer and delivers keys. show brings the display up to
// date with con; key blocks for the next key word (or K_LEAVE); rows, where
// the display may be shorter than the screen, says how many rows from the
// top it shows (null: all of them). There is none until setbackend: the
// program sets the terminal's, tests a scripted one.
struct backend {
    void (*show)();
    int (*key)();
    int (*rows)();
};
void setbackend(const backend* b);

// The rows from the top that the display shows now, at most SCREENH.
int screenrows();

void textmode(int mode);
void ScreenPutChar(int ch, int attr, int x, int y);
void ScreenPutString(const char* text, int attr, int x, int y);
void ScreenUpdate(const unsigned char* image);
void gotoxy(int col, int row);
// Hides the cursor (NOCURSOR) or shows it (NORMALCURSOR); textmode shows it.
constexpr int NOCURSOR = 0, NORMALCURSOR = 2;
void setcursortype(int type);
void textattr(int attr);
// Formats as printf does in the C locale, a number that is not finite
// spelled as nonfinite gives it.
int cprintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Shows the buffer, then waits for the next key word. Once con.left is set
// it answers Esc at once.
int bioskey(int cmd);

// Asks for the terminal's bell (a flash where it has none), for a key that
// was dropped. The cells stay as they are; the backend sounds it when it
// next shows the buffer.
void ringbell();

// Reads once, at start-up, the decimal mark of the user's LC_NUMERIC (as
// the environment sets it) into con.comma; LC_NUMERIC itself is put back,
// so numbers are still read and written with the point.
void readmark();
int getch();
int getche();

// How the console spells a number that is not finite: "Inf", "-Inf" or
// "NaN" (the sign of a NaN means nothing). nullptr for a finite v.
const char* nonfinite(double v);

// The character a key word types: its low byte, 0 for none.
inline int typedchar(int key) { return key & 0xFF; }
