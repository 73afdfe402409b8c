// The console operations over the cell buffer. Output only changes con;
// the backend is asked to show it (and to sound a bell asked for) whenever
// a key is about to be read. Also the person's decimal mark, read from the
// locale once.
#include "screen/console.h"

#include <climits>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/cnum.h"

// The cursor starts where textmode puts it, so output before any textmode
// still lands on the screen.
console con = {{}, 1, 1, 7, false, false, 0, false};

// The one backend of the console, the terminal's in the program.
static const backend* current;

void setbackend(const backend* b) { current = b; }

int screenrows()
{
    int rows = current && current->rows ? current->rows() : SCREENH;
    return rows < SCREENH ? rows : SCREENH;
}

void textmode(int)
{
    for (auto& row : con.cells)
        for (auto& c : row)
            c = {' ', 7};
    con.col = 1;
    con.row = 1;
    con.attr = 7;
    con.nocursor = false;
}

void ScreenPutChar(int ch, int attr, int x, int y)
{
    if (x < 0 || x >= SCREENW || y < 0 || y >= SCREENH)
        return;
    con.cells[y][x] = {(unsigned char)ch, (unsigned char)attr};
}

void ScreenPutString(const char* text, int attr, int x, int y)
{
    if (x < 0 || x >= SCREENW || y < 0 || y >= SCREENH)
        return;
    // Like video memory: a long text goes on into the next row.
    cell* c = &con.cells[y][x];
    cell* end = &con.cells[0][0] + SCREENW * SCREENH;
    for (; *text && c < end; text++, c++)
        *c = {(unsigned char)*text, (unsigned char)attr};
}

void ScreenUpdate(const unsigned char* image)
{
    cell* c = &con.cells[0][0];
    for (int i = 0; i < SCREENW * SCREENH; i++)
        c[i] = {image[2 * i], image[2 * i + 1]};
}

void setcursortype(int type) { con.nocursor = type == NOCURSOR; }

void gotoxy(int col, int row)
{
    if (col < 1 || col > SCREENW || row < 1 || row > SCREENH)
        return;
    con.col = col;
    con.row = row;
}

void textattr(int attr) { con.attr = attr; }

// Writes one character cell at the cursor and advances it, wrapping after
// column 80 and scrolling the whole screen when it passes row 25.
static void putcell(unsigned char ch)
{
    con.cells[con.row - 1][con.col - 1] = {ch, (unsigned char)con.attr};
    if (++con.col <= SCREENW)
        return;
    con.col = 1;
    if (++con.row <= SCREENH)
        return;
    memmove(&con.cells[0], &con.cells[1], sizeof con.cells[0] * (SCREENH - 1));
    for (auto& c : con.cells[SCREENH - 1])
        c = {' ', (unsigned char)con.attr};
    con.row = SCREENH;
}

static void putcells(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        putcell((unsigned char)s[i]);
}

// Formats one conversion with its value, in the C locale so that a number
// shows with a decimal point whatever the user's locale, and writes it at
// the cursor. Returns the characters written. A huge %f (up to some 320
// characters) still fits the buffer; only a longer text goes through the
// heap.
template <class T>
static int putformatted(const char* piece, T value)
{
    char buf[512];
    int n = csnprintf(buf, sizeof buf, piece, value);
    if (n < 0)
        return 0;
    if ((size_t)n < sizeof buf) {
        putcells(buf, n);
        return n;
    }
    char* big = (char*)malloc(n + 1);
    if (!big)
        return 0;  // nothing shown rather than a part
    csnprintf(big, n + 1, piece, value);
    putcells(big, n);
    free(big);
    return n;
}

const char* nonfinite(double v)
{
    if (std::isinf(v))
        return v < 0 ? "-Inf" : "Inf";
    if (std::isnan(v))
        return "NaN";
    return nullptr;
}

// A number that is not finite shows in the console's spelling, padded to
// the piece's width as a number would be; the "+" and " " flags still
// give a positive infinity its sign.
static int putdouble(const char* piece, double value)
{
    const char* word = nonfinite(value);
    if (!word)
        return putformatted(piece, value);
    bool left = false;
    const char* sign = "";
    const char* p = piece + 1;
    for (; *p && strchr("-+ #0'", *p); p++) {
        if (*p == '-')
            left = true;
        else if (*p == '+' && std::isinf(value) && value > 0)
            sign = "+";
        else if (*p == ' ' && !*sign && std::isinf(value) && value > 0)
            sign = " ";
    }
    long width = strtol(p, nullptr, 10);
    if (width > INT_MAX)
        return 0;  // as the C library fails on it
    char text[8], padded[32] = "%s";
    snprintf(text, sizeof text, "%s%s", sign, word);
    if (width > 0)
        snprintf(padded, sizeof padded, "%%%s%lds", left ? "-" : "", width);
    return putformatted(padded, (const char*)text);
}

// Like printf, but onto the screen. Each conversion is handed to snprintf
// on its own, with any "*" width or precision already written into it, so
// that infinities can be spelled the console's way.
int cprintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int total = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%' || p[1] == '%') {
            putcell((unsigned char)*p);
            p += *p == '%' ? 2 : 1;
            total++;
            continue;
        }
        char piece[64];
        int k = 0;
        char size = 0;  // 'l' long, 'L' long long, 'z' size_t
        piece[k++] = *p++;
        while (*p && !strchr("diucsxXopfFeEgGaA", *p) && k < 40) {
            if (*p == '*')
                k += snprintf(piece + k, 12, "%d", va_arg(ap, int));
            else
                piece[k++] = *p;
            if (*p == 'l')
                size = size == 'l' ? 'L' : 'l';
            else if (*p == 'z')
                size = 'z';
            p++;
        }
        if (!*p)
            break;
        char conv = *p++;
        piece[k++] = conv;
        piece[k] = 0;
        switch (conv) {
        case 'd': case 'i': case 'c':
            if (size == 'L') total += putformatted(piece, va_arg(ap, long long));
            else if (size == 'l') total += putformatted(piece, va_arg(ap, long));
            else if (size == 'z') total += putformatted(piece, va_arg(ap, size_t));
            else total += putformatted(piece, va_arg(ap, int));
            break;
        case 'u': case 'x': case 'X': case 'o':
            if (size == 'L') total += putformatted(piece, va_arg(ap, unsigned long long));
            else if (size == 'l') total += putformatted(piece, va_arg(ap, unsigned long));
            else if (size == 'z') total += putformatted(piece, va_arg(ap, size_t));
            else total += putformatted(piece, va_arg(ap, unsigned));
            break;
        case 's': total += putformatted(piece, va_arg(ap, const char*)); break;
        case 'p': total += putformatted(piece, va_arg(ap, void*)); break;
        default: total += putdouble(piece, va_arg(ap, double)); break;
        }
    }
    va_end(ap);
    return total;
}

int bioskey(int)
{
    if (con.left)
        return K_ESC;
    if (!current) {
        // A caller's mistake, found at its first key rather than as a crash.
        fprintf(stderr, "a key was read before a console backend was set\n");
        abort();
    }
    current->show();
    int key = current->key();
    if (key == K_LEAVE) {
        con.left = true;
        return K_ESC;
    }
    return key & 0xFFFF;
}

// A key without a character gives 0 here; its scan code is not handed on,
// so the save question and the intro never see a stray second character.
int getch() { return typedchar(bioskey(0)); }

int getche()
{
    int ch = getch();
    if (ch == '\r')
        con.col = 1;
    else
        putcell((unsigned char)ch);
    return ch;
}

void ringbell() { con.rings++; }

void readmark() { con.comma = commamark(); }
