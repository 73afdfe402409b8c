// The start-up baseline: the least a full-screen ncurses program does before
// its first screen. It sets up the terminal, writes one 80x25 screen of
// coloured blocks, lines and letters (the mix a picture holds), and waits
// for a key. Built with the same compiler, flags and libraries as kestrum.
#include <clocale>
#include <curses.h>

int main()
{
    setlocale(LC_CTYPE, "");
    initscr();
    cbreak();
    noecho();
    keypad(stdscr, TRUE);
    start_color();
    for (short p = 1; p < 8; p++)
        init_pair(p, p, p == 4 ? 0 : 4);
    static const wchar_t GLYPHS[] = {L'\u2588', L'\u2584', L'\u2580', L'\u2502', L'/', L'\\', L'a', L' '};
    for (int y = 0; y < 25; y++)
        for (int x = 0; x < 80; x++) {
            wchar_t w[2] = {GLYPHS[(x / 3 + y) % 8], 0};
            cchar_t c;
            setcchar(&c, w, 0, (short)(1 + (x / 10 + y / 5) % 7), nullptr);
            mvadd_wch(y, x, &c);
        }
    move(0, 0);
    refresh();
    getch();
    endwin();
    return 0;
}
