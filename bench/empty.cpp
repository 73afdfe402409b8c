// The one-shot floor: a program that does nothing, linked with the very
// libraries kestrum is (the references below, never taken, keep them
// linked), so that its start-up is the dynamic loader's and the
// libraries' share alone.
#include <curses.h>
#include <string>

int main(int argc, char** argv)
{
    if (argc > 1000) {
        initscr();
        return (int)std::string(argv[0]).size();
    }
    return 0;
}
