// The one-shot floor: a program that does nothing, linked with the very
// libraries kestrum is (ncursesw, tinfo, libm and the C library; the
// references below, never taken, keep them linked), so that its start-up
// is the dynamic loader's and the libraries' share alone.
#include <cmath>
#include <curses.h>
#include <term.h>

int main(int argc, char** argv)
{
    if (argc > 1000) {
        initscr();
        setupterm(argv[0], 1, nullptr);
        return (int)log10l((long double)argc);
    }
    return 0;
}
