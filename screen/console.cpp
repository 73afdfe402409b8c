// The console operations over the cell buffer. Output only changes con;
// the backend is asked to show it whenever a key is about to be read.
#include "screen/console.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// The cursor starts where textmode puts it, so output before any textmode
// still lands on the screen.
console con = {{}, 1, 1, 7};

static const backend* current = &scriptbackend;

void setbackend(const backend* b) { current = b; }

void textmode(int)
{
    for (auto& row : con.cells)
        for (auto& c : row)
            c = {' ', 7};
    con.col = 1;
    con.row = 1;
    con.attr = 7;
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

// Formats one conversion into out. The C library spells infinity "inf";
// the console shows "Inf", padded like a number.
static void convert1(std::vector<char>& out, const char* spec, int width, int prec,
                     bool star_w, bool star_p, char conv, char len, va_list* ap)
{
    char buf[512];
    int n = 0;
    auto fmt = [&](auto value) {
        if (star_w && star_p)
            n = snprintf(buf, sizeof buf, spec, width, prec, value);
        else if (star_w)
            n = snprintf(buf, sizeof buf, spec, width, value);
        else if (star_p)
            n = snprintf(buf, sizeof buf, spec, prec, value);
        else
            n = snprintf(buf, sizeof buf, spec, value);
        if (n < 0)
            n = 0;
        if ((size_t)n >= sizeof buf) {
            // Only a huge %f gets here: format again into a big enough buffer.
            std::vector<char> big(n + 1);
            if (star_w && star_p)
                snprintf(big.data(), big.size(), spec, width, prec, value);
            else if (star_w)
                snprintf(big.data(), big.size(), spec, width, value);
            else if (star_p)
                snprintf(big.data(), big.size(), spec, prec, value);
            else
                snprintf(big.data(), big.size(), spec, value);
            out.insert(out.end(), big.begin(), big.begin() + n);
            n = -1;
        }
    };
    switch (conv) {
    case 'd': case 'i': case 'c':
        if (len == 'L' ) fmt(va_arg(*ap, long long));
        else if (len == 'l') fmt(va_arg(*ap, long));
        else if (len == 'z') fmt(va_arg(*ap, size_t));
        else fmt(va_arg(*ap, int));
        break;
    case 'u': case 'x': case 'X': case 'o':
        if (len == 'L') fmt(va_arg(*ap, unsigned long long));
        else if (len == 'l') fmt(va_arg(*ap, unsigned long));
        else if (len == 'z') fmt(va_arg(*ap, size_t));
        else fmt(va_arg(*ap, unsigned));
        break;
    case 's': fmt(va_arg(*ap, const char*)); break;
    case 'p': fmt(va_arg(*ap, void*)); break;
    case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A': {
        double v = va_arg(*ap, double);
        fmt(v);
        if (std::isinf(v) && n > 0)
            for (int i = 0; i < n; i++)
                if (buf[i] == 'i' || buf[i] == 'I') {
                    buf[i] = 'I';
                    buf[i + 1] = 'n';
                    buf[i + 2] = 'f';
                    break;
                }
        break;
    }
    default: break;
    }
    if (n > 0)
        out.insert(out.end(), buf, buf + n);
}

int cprintf(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    std::vector<char> out;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out.push_back(*p++);
            continue;
        }
        if (p[1] == '%') {
            out.push_back('%');
            p += 2;
            continue;
        }
        // Copy one conversion spec and hand its argument to snprintf.
        char spec[32];
        int k = 0;
        int width = 0, prec = 0;
        bool star_w = false, star_p = false, dot = false;
        char len = 0;
        spec[k++] = *p++;
        while (*p && !strchr("diucsxXopfFeEgGaA", *p) && k < 28) {
            if (*p == '*') {
                if (dot) { star_p = true; prec = va_arg(ap, int); }
                else { star_w = true; width = va_arg(ap, int); }
            }
            if (*p == '.')
                dot = true;
            if (*p == 'l')
                len = len == 'l' ? 'L' : 'l';
            if (*p == 'z')
                len = 'z';
            spec[k++] = *p++;
        }
        if (!*p)
            break;
        char conv = *p;
        spec[k++] = *p++;
        spec[k] = 0;
        convert1(out, spec, width, prec, star_w, star_p, conv, len, &ap);
    }
    va_end(ap);
    putcells(out.data(), out.size());
    return (int)out.size();
}

int bioskey(int)
{
    current->show();
    return current->key() & 0xFFFF;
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
