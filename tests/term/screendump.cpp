// The screen a run should show, for the terminal tests: runs the program on
// the scripted console with the key words given on the command line and,
// when they run out, prints the cell buffer and the cursor. The tests
// compare a real terminal, cell by cell, with what this prints.
//
// Usage: kestrum_screendump FILE [WORD...]   (key words in hex)
// Output: "cursor COL ROW" (1-based), then 25 lines of 80 cells, each cell
// four hex digits: character byte, attribute byte. When the run ends
// before the keys do, "end STATUS" follows.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

#include "driver/driver.h"
#include "screen/console.h"

static std::vector<int> words;
static size_t next;

static void dump()
{
    printf("cursor %d %d\n", con.col, con.row);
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

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: kestrum_screendump FILE [WORD...]\n");
        return 2;
    }
    for (int i = 2; i < argc; i++)
        words.push_back((int)strtol(argv[i], nullptr, 16));
    static const backend script = {show, key};
    setbackend(&script);
    char* args[] = {argv[0], argv[1], nullptr};
    savenote note;
    int status = session(2, args, &note);
    dump();
    printf("end %d\n", status);
    return 0;
}
