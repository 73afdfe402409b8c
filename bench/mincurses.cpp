// The ncurses baselines: the least a full-screen ncurses program does to show
// what kestrum shows, built with the same compiler, flags and libraries.
//   mincurses SCREENFILE     start-up: sets up the terminal, writes one 80x25
//                            screen and waits for a key
//   mincurses --frames FILE  key presses: shows frame 0, then after each key
//                            the next frame's changed cells, and ends after
//                            the key that follows the last frame
// A cell is a Unicode code point as 4 bytes, little end first, then a curses
// foreground and background colour byte each. SCREENFILE holds 2000 cells,
// so that it can be the very picture kestrum shows first. FILE holds frames
// as kestrum_benchtool frames writes them: a cell count (2 bytes, low
// first), that many cells each after its column and row byte, then the
// cursor's column and row. With the same glyphs, colour changes and changed
// cells, a comparison measures what kestrum does besides drawing them.
#include <clocale>
#include <cstdio>
#include <cstring>
#include <curses.h>

static short pairs[16][16];
static short nextpair = 1;

// Draws the 6-byte cell c at row y, column x.
static void drawcell(int y, int x, const unsigned char* c)
{
    short& pair = pairs[c[4] & 15][c[5] & 15];
    if (!pair && init_pair(nextpair, c[4], c[5]) == OK)
        pair = nextpair++;
    wchar_t w[2] = {(wchar_t)(c[0] | c[1] << 8 | c[2] << 16 | c[3] << 24), 0};
    cchar_t cc;
    setcchar(&cc, w, 0, pair, nullptr);
    mvadd_wch(y, x, &cc);
}

static void setup()
{
    setlocale(LC_CTYPE, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
}

// Shows one frame from f and refreshes. Returns false at the end of f.
static bool frame(FILE* f)
{
    unsigned char count[2];
    if (fread(count, 1, 2, f) != 2)
        return false;
    for (int n = count[0] | count[1] << 8; n > 0; n--) {
        unsigned char rec[8];
        if (fread(rec, 1, sizeof rec, f) != sizeof rec)
            return false;
        drawcell(rec[1], rec[0], rec + 2);
    }
    unsigned char cur[2];
    if (fread(cur, 1, 2, f) != 2)
        return false;
    move(cur[1], cur[0]);
    refresh();
    return true;
}

static int frames(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        perror(path);
        return 2;
    }
    setup();
    while (frame(f))
        getch();
    endwin();
    fclose(f);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc > 2 && !strcmp(argv[1], "--frames"))
        return frames(argv[2]);
    static unsigned char cells[25 * 80 * 6];
    FILE* f = argc > 1 ? fopen(argv[1], "rb") : nullptr;
    if (!f || fread(cells, 1, sizeof cells, f) != sizeof cells) {
        fprintf(stderr, "usage: mincurses SCREENFILE (2000 cells of 6 bytes) | mincurses --frames FILE\n");
        return 2;
    }
    fclose(f);
    setup();
    for (int i = 0; i < 25 * 80; i++)
        drawcell(i / 80, i % 80, cells + 6 * i);
    move(0, 0);
    refresh();
    getch();
    endwin();
    return 0;
}
