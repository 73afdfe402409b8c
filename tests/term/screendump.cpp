// The screen a run should show, for the terminal tests: runs the program on
// the scripted console with the key words given on the command line and,
// when they run out, prints the cell buffer and the cursor. The tests
// compare a real terminal, cell by cell, with what this prints.
//
// Usage: kestrum_screendump [--rows N] FILE [WORD...]   (key words in hex)
// --rows N: the display shows only N rows, as a short terminal does.
// Output: "cursor COL ROW SHOWN" (1-based; SHOWN 1 or 0), "bells N" (the
// bells asked for), then 25 lines of 80 cells, each cell four hex digits:
// character byte, attribute byte. When the run ends before the keys do,
// "end STATUS" follows. The decimal mark typed is the environment's, as
// the program reads it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "screen/console.h"

static std::vector<int> words;
static size_t next;
static int shownrows = SCREENH;

static void dump()
{
    printf("cursor %d %d %d\n", con.col, con.row, con.nocursor ? 0 : 1);
    printf("bells %d\n", con.rings);
    for (auto& row : con.cells) {
        for (cell c : row)
            printf("%02x%02x", c.ch, c.attr);
        printf("\n");
    }
    fflush(stdout);
}

static void show() {}

static int key()
{
    if (next < words.size())
        return words[next++];
    dump();
    _exit(0);
}

static int rows() { return shownrows; }

int main(int argc, char** argv)
{
    int first = 1;
    if (argc > 2 && strcmp(argv[1], "--rows") == 0) {
        shownrows = atoi(argv[2]);
        first = 3;
    }
    if (argc < first + 1) {
        fprintf(stderr, "usage: kestrum_screendump [--rows N] FILE [WORD...]\n");
        return 2;
    }
    for (int i = first + 1; i < argc; i++)
        words.push_back((int)strtol(argv[i], nullptr, 16));
    static const backend script = {show, key, rows};
    setbackend(&script);
    readmark();  // the person's decimal mark, from the environment as the program reads it
    char* args[] = {argv[0], argv[first], nullptr};
    cfgstate cf;
    chooseconfig(2, args, &cf);
    savenote note;
    int status = savestatus(session(&cf, &note).saved);
    dump();
    printf("end %d\n", status);
    return 0;
}
