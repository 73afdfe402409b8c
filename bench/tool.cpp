// One-shot helpers for the measures that need a whole process or a replay:
//   kestrum_benchtool read FILE          read FILE once and print the peak memory
//   kestrum_benchtool save FILE          read FILE, save it once, print the peak
//                                        and the seconds the save took
//   kestrum_benchtool idle               print the tool's own peak memory
//   kestrum_benchtool peak CMD ARGS...   run CMD, its output thrown away, and
//                                        print its peak memory (never below
//                                        the tool's own, which it starts as)
//   kestrum_benchtool keys KIND N        N key presses of one kind (for callgrind)
//   kestrum_benchtool intro FILE         write the intro screen for mincurses
//   kestrum_benchtool replay CFG KEYS    the session in KEYS on the scripted
//                                        console; prints, for the first screen
//                                        and for every key, the fewest bytes a
//                                        terminal must be sent to show it
//   kestrum_benchtool frames CFG KEYS OUT  the same session's pictures for
//                                        mincurses --frames: the first whole,
//                                        then the cells each key changed
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "bench/data.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/screen.h"
#include "screen/script.h"

// Unicode code points of the code page 437 glyphs: 1 to 31, 127, 128 to 255.
static const unsigned short LOW[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9,
    0x2642, 0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7,
    0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
static const unsigned short HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The glyph of a cell's character; byte 0 shows as a blank.
static unsigned codepoint(unsigned char c)
{
    return c == 0 ? 0x20 : c < 32 ? LOW[c] : c == 127 ? 0x2302 : c < 128 ? c : HIGH[c - 128];
}

// Bytes of a cell's glyph in UTF-8.
static int glyphbytes(unsigned char c)
{
    unsigned cp = codepoint(c);
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3;
}

static int digits(int n) { return n >= 100 ? 3 : n >= 10 ? 2 : 1; }

// ESC [ row ; col H, with 1-based numbers.
static int cupbytes(int x, int y) { return 4 + digits(y + 1) + digits(x + 1); }

// The shortest colour change: ESC [ 3x m or ESC [ 4x m for one of the two
// colours, ESC [ 3x ; 4x m for both; -1 means nothing is known yet.
static int sgrbytes(int from, int to)
{
    if (from < 0)
        return 8;
    bool fg = (from & 15) != (to & 15), bg = ((from >> 4) & 7) != ((to >> 4) & 7);
    return fg && bg ? 8 : fg || bg ? 5 : 0;
}

struct shown {
    cell cells[SCREENH][SCREENW];
    int x, y;  // cursor cell
};

// What the terminal holds between two pictures: the cursor and the colour.
struct termstate {
    int x, y, attr;
};

static bool same(cell a, cell b)
{
    unsigned char ca = a.ch ? a.ch : ' ', cb = b.ch ? b.ch : ' ';
    return ca == cb && a.attr == b.attr;
}

// The fewest bytes that turn picture a into picture b: the glyphs of the
// changed cells, one cursor move per run of adjacent changed cells (absolute,
// or forward on the same row, whichever is shorter; none when the cursor is
// already there), a colour change wherever the colour changes along the way,
// and one cursor placement at the end unless the cursor is already there.
static long changed, runs;  // cells and runs of the last bound

static long bound(const shown& a, const shown& b, termstate* t)
{
    long n = 0;
    changed = runs = 0;
    for (int y = 0; y < SCREENH; y++)
        for (int x = 0; x < SCREENW;) {
            if (same(a.cells[y][x], b.cells[y][x])) {
                x++;
                continue;
            }
            runs++;
            if (!(t->y == y && t->x == x)) {
                int move = cupbytes(x, y);
                if (t->y == y && x > t->x && 3 + (x - t->x > 1 ? digits(x - t->x) : 0) < move)
                    move = 3 + (x - t->x > 1 ? digits(x - t->x) : 0);
                n += move;
            }
            for (; x < SCREENW && !same(a.cells[y][x], b.cells[y][x]); x++) {
                n += sgrbytes(t->attr, b.cells[y][x].attr);
                t->attr = b.cells[y][x].attr;
                n += glyphbytes(b.cells[y][x].ch);
                changed++;
            }
            t->y = y;
            t->x = x;  // after the last cell of a row the next write needs a move
        }
    if (!(t->x == b.x && t->y == b.y))
        n += cupbytes(b.x, b.y);
    t->x = b.x;
    t->y = b.y;
    return n;
}

static std::vector<shown> pictures;
static std::vector<int> replaykeys;
static size_t replaypos;

static void snapshot()
{
    shown s;
    memcpy(s.cells, con.cells, sizeof s.cells);
    s.x = con.col - 1;
    s.y = con.row - 1;
    pictures.push_back(s);
}

static int nextkey()
{
    if (replaypos < replaykeys.size())
        return replaykeys[replaypos++];
    fprintf(stderr, "the session wants more keys than the script has\n");
    exit(1);
}

static const backend replaybackend = {snapshot, nextkey, nullptr};

// A key name as the session file writes it: a word for a command key, or
// c followed by the typed character.
static int keyword(const char* name)
{
    static const struct {
        const char* name;
        int key;
    } NAMES[] = {{"esc", K_ESC},   {"tab", K_TAB},   {"bksp", K_BKSP}, {"f2", K_F2},
                 {"home", K_HOME}, {"up", K_UP},     {"pgup", K_PGUP}, {"left", K_LEFT},
                 {"right", K_RIGHT}, {"end", K_END}, {"down", K_DOWN}, {"pgdn", K_PGDN},
                 {"ins", K_INS},   {"del", K_DEL},   {"enter", 0x1C0D}};
    for (const auto& n : NAMES)
        if (!strcmp(name, n.name))
            return n.key;
    if (name[0] == 'c' && name[1] && !name[2])
        return 0x1E00 | (unsigned char)name[1];
    if (!strcmp(name, "space"))
        return 0x3920;
    return -1;
}

// Runs the session in keyfile on the scripted console and keeps the picture
// shown before each key. Returns false, with a message, when it cannot.
static bool runsession(const char* cfg, const char* keyfile)
{
    FILE* f = fopen(keyfile, "r");
    if (!f) {
        perror(keyfile);
        return false;
    }
    char line[64];
    while (fgets(line, sizeof line, f)) {
        line[strcspn(line, " \t\r\n")] = 0;
        if (!line[0])
            continue;
        int k = keyword(line);
        if (k < 0) {
            fprintf(stderr, "unknown key %s\n", line);
            return false;
        }
        replaykeys.push_back(k);
    }
    fclose(f);
    setbackend(&replaybackend);
    char prog[] = "kestrum";
    std::string c = cfg;
    char* argv[] = {prog, c.data(), nullptr};
    cfgstate cf;
    chooseconfig(2, argv, &cf);
    savenote note;
    session(&cf, &note);
    if (replaypos != replaykeys.size()) {
        fprintf(stderr, "the session ended after %zu of %zu keys\n", replaypos, replaykeys.size());
        return false;
    }
    return true;
}

static int replay(const char* cfg, const char* keyfile)
{
    if (!runsession(cfg, keyfile))
        return 1;
    // The terminal starts cleared: blanks in the normal colour.
    shown blank;
    for (auto& r : blank.cells)
        for (auto& c : r)
            c = {' ', GREY};
    blank.x = blank.y = 0;
    termstate t = {0, 0, -1};
    // ESC [ H ESC [ 2 J clears the screen first.
    printf("first %ld\n", 7 + bound(blank, pictures[0], &t));
    // Picture k is shown before key k is read; the last key has no picture
    // after it (the program ends). Each line: the bound, changed cells, runs.
    for (size_t k = 0; k + 1 < pictures.size(); k++) {
        long n = bound(pictures[k], pictures[k + 1], &t);
        printf("key %zu %ld %ld %ld\n", k, n, changed, runs);
    }
    return 0;
}

// Prints this process's peak resident memory in KiB. The kernel's own
// count for a child also holds what its parent had before the exec.
static void printpeak()
{
    FILE* f = fopen("/proc/self/status", "r");
    char line[256];
    while (f && fgets(line, sizeof line, f))
        if (!strncmp(line, "VmHWM:", 6))
            printf("peak %ld\n", atol(line + 6));
    if (f)
        fclose(f);
}

// Writes one cell for mincurses: a code point (4 bytes, low first) and a
// curses foreground and background on a 16-colour terminal (the PC's colour
// order mapped to curses').
static void putcell(FILE* f, cell c)
{
    static const unsigned char CURSES[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    unsigned cp = codepoint(c.ch);
    unsigned char rec[6] = {(unsigned char)cp, (unsigned char)(cp >> 8), (unsigned char)(cp >> 16),
                            0, (unsigned char)(CURSES[c.attr & 7] + (c.attr & 8)),
                            CURSES[(c.attr >> 4) & 7]};
    fwrite(rec, 1, sizeof rec, f);
}

// Writes the session's pictures for the grid-move baseline. Each frame is a
// count of cells (2 bytes, low first), that many cells as a column byte, a
// row byte and the cell, then the cursor's column and row. Frame 0 holds the
// whole first picture; frame k the cells that differ from picture k - 1.
static int frames(const char* cfg, const char* keyfile, const char* out)
{
    if (!runsession(cfg, keyfile))
        return 1;
    FILE* f = fopen(out, "wb");
    if (!f)
        return 1;
    for (size_t k = 0; k < pictures.size(); k++) {
        std::vector<unsigned char> at;  // column, row of each changed cell
        for (int y = 0; y < SCREENH; y++)
            for (int x = 0; x < SCREENW; x++)
                if (k == 0 || !same(pictures[k - 1].cells[y][x], pictures[k].cells[y][x]))
                    at.insert(at.end(), {(unsigned char)x, (unsigned char)y});
        unsigned n = at.size() / 2;
        unsigned char count[2] = {(unsigned char)n, (unsigned char)(n >> 8)};
        fwrite(count, 1, 2, f);
        for (size_t i = 0; i < at.size(); i += 2) {
            fwrite(&at[i], 1, 2, f);
            putcell(f, pictures[k].cells[at[i + 1]][at[i]]);
        }
        unsigned char cur[2] = {(unsigned char)pictures[k].x, (unsigned char)pictures[k].y};
        fwrite(cur, 1, 2, f);
    }
    return fclose(f) == 0 ? 0 : 1;
}

// Writes the intro screen for the start-up baseline: its 2000 cells.
static int intro(const char* out)
{
    static const int anykey[] = {K_ESC};
    setbackend(&scriptbackend);
    scriptkeys(anykey, 1);
    drawintro();
    FILE* f = fopen(out, "wb");
    if (!f)
        return 1;
    for (auto& r : con.cells)
        for (cell c : r)
            putcell(f, c);
    return fclose(f) == 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && !strcmp(argv[1], "read")) {
        static base table[MAXBASE];
        char prog[] = "kestrum";
        char* args[] = {prog, argv[2], nullptr};
        cfgstate cf;
        chooseconfig(2, args, &cf);
        FILE* f = loadconfig(table, &cf);
        if (f)
            fclose(f);
        printpeak();
        return f ? 0 : 1;
    }
    if (argc >= 3 && !strcmp(argv[1], "save")) {
        static base table[MAXBASE];
        char prog[] = "kestrum";
        char* args[] = {prog, argv[2], nullptr};
        cfgstate cf;
        chooseconfig(2, args, &cf);
        loadconfig(table, &cf);
        savenote why;
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        int r = savestatus(savecfg(&cf, table, &why));
        clock_gettime(CLOCK_MONOTONIC, &t1);
        printpeak();
        printf("seconds %.6f\n", (double)(t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) / 1e9);
        if (r)
            fprintf(stderr, "%s\n", why.why);
        return r;
    }
    if (argc >= 3 && !strcmp(argv[1], "peak")) {
        pid_t pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execv(argv[2], argv + 2);
            _exit(127);
        }
        int status;
        rusage ru;
        if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) > 1)
            return 1;
        printf("peak %ld\n", ru.ru_maxrss);
        return 0;
    }
    if (argc >= 2 && !strcmp(argv[1], "idle")) {
        printpeak();
        return 0;
    }
    if (argc >= 4 && !strcmp(argv[1], "keys")) {
        int kind = 0;
        while (kind < NKEYKINDS && strcmp(argv[2], KEYKINDNAME[kind]))
            kind++;
        if (kind == NKEYKINDS) {
            fprintf(stderr, "unknown kind %s\n", argv[2]);
            return 1;
        }
        static base table[MAXBASE];
        ordinarytable(table);
        drawscreen(table);
        runkeys((keykind)kind, atoi(argv[3]), table);
        return 0;
    }
    if (argc >= 3 && !strcmp(argv[1], "intro"))
        return intro(argv[2]);
    if (argc >= 4 && !strcmp(argv[1], "replay"))
        return replay(argv[2], argv[3]);
    if (argc >= 5 && !strcmp(argv[1], "frames"))
        return frames(argv[2], argv[3], argv[4]);
    fprintf(stderr, "usage: kestrum_benchtool read FILE | save FILE | idle | keys KIND N | intro FILE | "
                    "replay CFG KEYS | frames CFG KEYS OUT\n");
    return 2;
}
