// The start-up baseline: the least a full-screen ncurses program does before
// its first screen. It sets up the terminal, writes one 80x25 screen and
// waits for a key. The screen is read from a file of 2000 cells (a Unicode
// code point as 4 bytes, little end first, then a curses foreground and
// background colour byte each), so that it can be the very picture kestrum
// shows first, with the same glyphs and colour changes: the comparison then
// measures what kestrum does besides drawing it. Built with the same
// compiler, flags and libraries as kestrum.
//   mincurses SCREENFILE
#include <clocale>
#include <cstdio>
#include <curses.h>

int main(int argc, char** argv)
{
    static unsigned char cells[25 * 80 * 6];
    FILE* f = argc > 1 ? fopen(argv[1], "rb") : nullptr;
    if (!f || fread(cells, 1, sizeof cells, f) != sizeof cells) {
        fprintf(stderr, "usage: mincurses SCREENFILE (2000 cells of 6 bytes)\n");
        return 2;
    }
    fclose(f);
    setlocale(LC_CTYPE, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    static short pairs[16][16];
    short next = 1;
    for (int i = 0; i < 25 * 80; i++) {
        const unsigned char* c = cells + 6 * i;
        short& pair = pairs[c[4] & 15][c[5] & 15];
        if (!pair && init_pair(next, c[4], c[5]) == OK)
            pair = next++;
        wchar_t w[2] = {(wchar_t)(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24), 0};
        cchar_t cc;
        setcchar(&cc, w, 0, pair, nullptr);
        mvadd_wch(i / 80, i % 80, &cc);
    }
    move(0, 0);
    refresh();
    getch();
    endwin();
    return 0;
}
