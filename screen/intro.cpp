// The intro screen: a kestrel hovering over hills, with a wooden rule in
// the grass, above the title and the notice. The picture is kept as
// readable rows of colour letters at twice the screen's vertical
// resolution, turned into the 4000-byte screen image at compile time.
#include "screen/console.h"
#include "screen/screen.h"

namespace {

// The picture, two pixels to a screen cell (its upper and lower half), one
// colour letter each:
//   k black      b blue          g green         c cyan
//   r red        m magenta       n brown         w light grey
//   d dark grey  B light blue    G light green   C light cyan
//   R light red  M light magenta y yellow        W white
// A cell shows two colours as a half block in a foreground and a background
// colour, and backgrounds take only the eight dark ones (k to w): no cell
// pairs two different bright colours.
constexpr char PIXELS[46][81] = {
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbWWWWbbbbbbbbbbbbbbbbbybbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbWWWWWWWWbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbWWWWWWWWWbbbbbbbbbbbybbbbbbbybbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbwWWWWWWwwbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbwwwwwbbbbbbbbbbbbbbbyyyyybbbbbbb",
    "bbbbbbbbbbddbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbddbbyyyyyyybbbbbb",
    "bbbbbbbWbbkdddbbbbbbbbbbbbbbbbbbbbbwwwwwbbbbbbbbbbbbbbbbbbbbbdddkbyyyyyyyyybbbbb",
    "bbbbbWWWWWWkddddbbbbbbbbbbbbbbbbbbwwwwwwwbbbbbbbbbbbbbbbbbbddddkbbyyyyyyyyybbbbb",
    "bbbWWWWWWWWWkkdddddbbbbbbbbbbbbbbbwWkwkWwbbbbbbbbbbbbbbbdddddkkbbyyyyyyyyyyybbbb",
    "bbWWWWWWWWWWWkdddddRRRbbbbbbbbbbbbWkWyWkWbbbbbbbbbbbbRRRdddddkbbbbyyyyyyyyybbbbb",
    "bbwWWWWWWWWWwbkkdddnnnRRRbbbbbbbbbWkWdWkWbbbbbbbbbRRRnnndddkkbbbbbyyyyyyyyybbbbb",
    "bbbbwwwwwwwbbbbkdkdnnknnnRRRbbbbbbbWWdWWbbbbbbbRRRnnnknndkdkbbbbbbbyyyyyyybbbbbb",
    "bbbbbbbbbbbbbbbbkkdknnnnknnnRRRRnnWWWWWWWnnRRRRnnnknnnnkdkkbbbbbbbybyyyyybybbbbb",
    "bbbbbbbbbbbbbbbbbbkddnknnnnknnnnknWWWWWWWnknnnnknnnnknddkbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbkkddnnknnnnknnnWWnWnWWnnnknnnnknnddkkbbbbbbbbbbbbbbybbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbkkddnnnknnnnkWWWWWWWknnnnknnnddkkbbbbbbbbbbbbbbbbbbbbbbbbbb",
    "bbbbbbbbbbbbbbbbbbbbbbbkkddnnnnknnWWWnWWWnnknnnnddkkbbbbbbbbbbbbbbbbbbbbbbWWWWbb",
    "bbbbbbbWWWbbbbbbbbbbbbbbbkkdddddnnnWWWWWnnndddddkkWbbbbbbbbbbbbbbbbbbbbbWWWWWWWW",
    "bbbbbbWWWWWbbbbbbbbbbbbbbbbkkkkkknWWWWWWWnkkkkkkCWWWbbbbbbbbbbbbbbbbbbbbWWWWWWWW",
    "bbbbWWWccWWWWbbbbbbbbbbbbbbbbbbbbnWnWWWnWnWWccccCWWWWWbbbbbbbbbbbbbbbbbwWWWWWWww",
    "bbbcWWcccCCWWCbbbbbbbbbbbbbbbbbbbkWWWWWWWkWccccccCCCWWCCbbbbbbbbbccCbbbbbwwwwwbb",
    "bcccccccccCWWCCCbbbbbbbbbbccCbbbbbWWnWnWWccccccccccCWWCCCbbbbbbbcccCCbbbbbbbbbbb",
    "cccccccccccCCCCCCbbbbbbbbcccCCbbbbbWWWWWccccccccccccCCCCCCCbbbbccccCCCbbbbbbbbbb",
    "cccccccccccccCCCCCCbbbbbccccCCCbbbycWwWcycccccccccccccCCCCCCCccccccCCCCCbbbbbbbb",
    "ccccccccccccccCCCCCCbbbcccccCCCCbyycdwdcyyccccccccccccccCCCCCcccccccCCCCCbbbbbbb",
    "ccccccccccccccccCCCCCCcccccccCCCCccdwwwdcccccccccccccccccCCCCccccccccCCCCCbbbbbb",
    "cccccccccccccccccCCCCCccccccccCCCccdwwwdcccccccccccccccccccCCcccccccccCCCCCCbbbb",
    "cccccccccccccccccccCCCcccccccccCCccdwwwdccccccccccccccccccccccccccccccccCCCCCbbb",
    "GGGGGGGGGGGGGGGGGcccCCccccccccccCcdwwwwwdcccccccccccccccccccccccccccGGGGGGGGGGGG",
    "GGGGGGGGGGGGGGGGGGGGCcccccccccccccdwwwwwdccccccccccccccccccccccGGGGGGGGGGGGGGGGG",
    "GGGGGGGGGGGGGGGGGGGGGGGGGcccccccccdwwwwwdcccccccccccccccccccGGGGGGGGGGGGGGGGGGGG",
    "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGccccdwwwwwwwdccccccccccccccGGGGGGGGGGGGGGGGGGGGGGGG",
    "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGkkkkkkkkkggggggggggGGGGGGGGGGGGGGGGGGGGGGGGGGGG",
    "GGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGGWWWWWWWggggGGGggggggggGGGGGGGGGGGGGGGGGGGGGGGG",
    "ggGGGGGGGGGGGGGGGGGGGGGGGGGGGGggggggggggggggGWGGGggggGGGgggGGGGGGGGGGGGGGGGGGGGG",
    "gggggGGGGGGGGGGGGGGGGGGGGGGgggggggggggggggggGWGGGgggGGGGGggggGGGGGGGGGGGGGGGGGGG",
    "gggggggggGGGGGGGGGGGGGGGggggggggggggggggggggGGGGGgggGGGGGggggGGGGGGGGGGGGGGGGGGG",
    "gggggggggggggggggggggggggggggggggggggggggggggGGGggggGGGGGggggGGGGGgggggggggggggg",
    "ggGGggggggggggggggggGGggggggGGggggggggggGGggggngGGgggGnGGGggggGnGgGGggggggggGGgg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "gggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggggg",
    "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy",
    "kndndkdndnkndndkdndnkndndkdndnkndndkdndnkndndkdndnkndndkdndnkndndkdndnkndndkdndn",
    "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
    "knnnnnnnnnknnnnnnnnnknnnnnnnnnknnnnnnnnnknnnnnnnnnknnnnnnnnnknnnnnnnnnknnnnnnnnn",
    "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn",
};

// Line characters over the picture, one per cell: | the vertical line, / and
// \ themselves, [ and ] the left and right half blocks. A line is drawn in
// the colour of its cell's upper pixel over the colour of the lower one,
// which must be dark.
constexpr char LINES[23][81] = {
    "                                                                      |         ",
    "                                                                  \\       /     ",
    "                                                                                ",
    "                                                                                ",
    "                                                                 ]         [    ",
    "                                                                                ",
    "                                                                  /       \\     ",
    "                                                                      |         ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "                                                                                ",
    "  \\/                \\/      \\/          \\/    | \\/    | \\/     |  \\/        \\/  ",
    "                                                                                ",
    "| | ||| | | | ||| | | | ||| | | | ||| | | | ||| | | | ||| | | | ||| | | | ||| | ",
    "|         |         |         |         |         |         |         |         ",
};

constexpr int PICTUREROWS = 23;  // screen rows 0 to 22 hold the picture
constexpr int FULLBLOCK = 219, LOWERHALF = 220, UPPERHALF = 223;
constexpr int LEFTHALF = 221, RIGHTHALF = 222, VLINE = 179;

// The colour of a letter, 0 to 15; -1 for a letter that is none.
constexpr int colour(char c)
{
    const char* order = "kbgcrmnwdBGCRMyW";
    for (int i = 0; i < 16; i++)
        if (order[i] == c)
            return i;
    return -1;
}

// The character of a line letter; 0 for a letter that is none.
constexpr int linechar(char c)
{
    switch (c) {
    case '|': return VLINE;
    case '/': return '/';
    case '\\': return '\\';
    case '[': return LEFTHALF;
    case ']': return RIGHTHALF;
    }
    return 0;
}

struct screencell {
    int ch, attr;
};

// Screen cell (x, y) of the picture's rows; the two rows below it are
// blank in white for the title and the notice.
constexpr screencell picturecell(int x, int y)
{
    if (y >= PICTUREROWS)
        return {' ', 15};
    int top = colour(PIXELS[2 * y][x]);
    int low = colour(PIXELS[2 * y + 1][x]);
    if (LINES[y][x] != ' ')
        return {linechar(LINES[y][x]), top | low << 4};
    if (top == low)
        return top < 8 ? screencell{' ', top << 4} : screencell{FULLBLOCK, top};
    if (low < 8)
        return {UPPERHALF, top | low << 4};
    return {LOWERHALF, low | top << 4};
}

// Every row is 80 letters, every letter a colour or a line, and every cell
// can be shown: at most one bright colour, never a bright background.
constexpr bool pictureok()
{
    for (int y = 0; y < 2 * PICTUREROWS; y++) {
        if (PIXELS[y][79] == 0 || PIXELS[y][80] != 0)
            return false;
        for (int x = 0; x < 80; x++)
            if (colour(PIXELS[y][x]) < 0)
                return false;
    }
    for (int y = 0; y < PICTUREROWS; y++) {
        if (LINES[y][79] == 0 || LINES[y][80] != 0)
            return false;
        for (int x = 0; x < 80; x++) {
            int top = colour(PIXELS[2 * y][x]);
            int low = colour(PIXELS[2 * y + 1][x]);
            if (LINES[y][x] != ' ' ? linechar(LINES[y][x]) == 0 || low >= 8
                                   : top != low && top >= 8 && low >= 8)
                return false;
        }
    }
    return true;
}
static_assert(pictureok(), "the intro picture has a row, letter or cell it cannot show");

// Byte i of the image: cell i / 2 counted row by row, its character on an
// even i and its attribute on an odd one.
constexpr unsigned char imagebyte(int i)
{
    screencell c = picturecell(i / 2 % 80, i / 160);
    return (unsigned char)(i % 2 ? c.attr : c.ch);
}

}  // namespace

// The image is a plain constant array, as the console's image copy takes
// it; these expand to the 4000 bytes, each computed at compile time.
#define B1(i) imagebyte(i)
#define B10(i) B1(i), B1(i + 1), B1(i + 2), B1(i + 3), B1(i + 4), \
               B1(i + 5), B1(i + 6), B1(i + 7), B1(i + 8), B1(i + 9)
#define B100(i) B10(i), B10(i + 10), B10(i + 20), B10(i + 30), B10(i + 40), \
                B10(i + 50), B10(i + 60), B10(i + 70), B10(i + 80), B10(i + 90)
#define B1000(i) B100(i), B100(i + 100), B100(i + 200), B100(i + 300), B100(i + 400), \
                 B100(i + 500), B100(i + 600), B100(i + 700), B100(i + 800), B100(i + 900)

constinit const unsigned char IMAGEDATA[4000] = {B1000(0), B1000(1000), B1000(2000), B1000(3000)};

// Shows the intro picture with its title and notice, and waits for one key,
// which is discarded. The cursor is hidden: nothing is typed here. Where
// the terminal shows only 24 rows when the intro is drawn (the size many
// open at), the title and the notice stand one row higher, over the
// picture's last row, so that the notice is seen; the picture is then one
// row shorter. A later resize does not move them.
void drawintro()
{
    textmode(3);
    ScreenUpdate(IMAGEDATA);
    int title = screenrows() < SCREENH ? PICTUREROWS - 1 : PICTUREROWS;
    putblanks(WHITE, 0, SCREENW - 1, title);
    ScreenPutString("Kestrum units converter. v1.0", BLUEFRAME, 1, title);
    ScreenPutString("Press any key to start.", WHITE, 1, title + 1);
    setcursortype(NOCURSOR);
    getch();
}
