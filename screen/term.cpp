// The terminal backend: brings a real terminal up to date with the cell
// buffer through ncursesw, sending only the cells that changed since they
// were last shown, and reads keys. It also gives the terminal back on
// every way out: a normal end, Ctrl+C and other signals, a crash, and a
// terminal that goes away; a hangup, SIGTERM, SIGQUIT or a terminal gone
// end the run through its key read, so that the edits can be kept. It
// knows nothing of what the cells mean.

// The PC's getch and curses' share a name; only curses' is wanted here.
#define getch pcgetch
#include "screen/console.h"
#undef getch
#include "screen/term.h"
#include "util/msg.h"
#include "table/table.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <curses.h>
#include <term.h>

constexpr int MINROWS = SCREENH - 1;  // at 80x24 only the bottom frame line is missing
constexpr int ESCWAIT = 25;           // ms to tell a lone Esc from a key's sequence
constexpr int MAXSEQ = 16;            // inputs of the longest key sequence we collect

// The backend's state, one for the one terminal.
static bool started;     // curses owns the terminal
static bool registered;  // termstop runs at exit
static bool utf8;        // the locale can show every glyph

// ===== Giving the terminal back from a signal handler =====
// A handler cannot call curses, so the bytes that restore the screen are
// prepared beforehand and written with one write().

static volatile sig_atomic_t ontty;  // the terminal is in our modes
static struct termios shellmodes;    // the modes we found
static char undo[512];
static int undolen;

// tigetstr gives null for a capability the terminal lacks and -1 for a
// name that is not a string capability.
static bool hascap(const char* cap) { return cap && cap != (const char*)-1; }

static int putundo(int c)
{
    if (undolen < (int)sizeof undo)
        undo[undolen++] = (char)c;
    return c;
}

static void addundo(const char* cap)
{
    if (hascap(cap))
        tputs(cap, 1, putundo);
}

// Prepares the restoring bytes; the cursor goes to the bottom line, which
// depends on the terminal's size.
static void makeundo()
{
    sigset_t all, old;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
    undolen = 0;
    addundo(tigetstr("sgr0"));
    addundo(tigetstr("op"));
    const char* cup = tigetstr("cup");
    if (hascap(cup))
        addundo(tiparm(cup, LINES - 1, 0));
    addundo(tigetstr("el"));
    addundo(tigetstr("cnorm"));
    addundo(tigetstr("rmkx"));
    addundo(tigetstr("rmcup"));
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Restores the terminal, then ends the program by the same signal with its
// default action, so the shell sees how it ended (Ctrl+C as an interrupt,
// a crash with its core).
static void onsignal(int sig)
{
    if (ontty) {
        ontty = 0;
        if (write(STDOUT_FILENO, undo, undolen) < 0) {
            // Nothing more can be done for a terminal that takes no output.
        }
        tcsetattr(STDIN_FILENO, TCSANOW, &shellmodes);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// ===== A run ended from outside =====
// A hangup, SIGTERM or SIGQUIT (and a terminal that goes away) ends the run
// as leaving at the notice does, so that the edited table can be kept
// apart: the handler only notes which signal came, and the key read, where
// the run waits whenever it is not busy, sees the note and gives K_LEAVE.
// The rescue is then written by the ordinary code, out of the handler.
// Ctrl+C stays the person's own way to quit at once (onsignal).

static volatile sig_atomic_t endedby;  // the signal that ends the run, 0 while none has
static sigset_t askend;                // SIGHUP, SIGTERM, SIGQUIT, where caught (askstop)

static void onend(int sig)
{
    if (!endedby)
        endedby = sig;
}

// Installed before curses starts, so that curses keeps its hands off
// SIGINT and SIGTERM (its own handler would _exit and skip the others).
// A signal the shell told us to ignore stays ignored. The ending signals
// are the ones a save holds back, less SIGTSTP (curses suspends and
// resumes) and SIGPIPE (the screen writes to a terminal, never a pipe);
// of them, those of askend only ask the run to end (onend).
static void catchsignals()
{
    static const int crashes[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigfillset(&sa.sa_mask);
    struct sigaction ask = sa;
    ask.sa_handler = onend;
    sigset_t ends = endsignals();
    sigemptyset(&askend);
    for (int sig = 1; sig < NSIG; sig++) {
        struct sigaction old;
        if (sigismember(&ends, sig) != 1 || sig == SIGTSTP || sig == SIGPIPE ||
            sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN)
            continue;
        bool asks = sig == SIGHUP || sig == SIGTERM || sig == SIGQUIT;
        sigaction(sig, asks ? &ask : &sa, nullptr);
        if (asks)
            sigaddset(&askend, sig);
    }
    for (int sig : crashes)
        sigaction(sig, &sa, nullptr);
}

// Once the screen is given back, the signals of askend end the program as
// the others do: one held during a save acts when the save is over.
static void askstop()
{
    struct sigaction sa = {};
    sa.sa_handler = onsignal;
    sigfillset(&sa.sa_mask);
    for (int sig = 1; sig < NSIG; sig++)
        if (sigismember(&askend, sig) == 1)
            sigaction(sig, &sa, nullptr);
}

// ===== Colours =====
// PC attribute: low nibble foreground (16 colours), bits 4-6 background.

enum { MONO, COLOR8, COLOR16 };
static int colours;

// The PC's colour order (black, blue, green, cyan, red, magenta, brown,
// light grey) in curses' numbering.
static const short PCCOLOUR[8] = {
    COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
    COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE,
};

// Colour pairs are made when first needed: an 8-colour xterm offers only 64.
static short pairs[16][16];
static int nextpair = 1;

static short pairfor(int fg, int bg)
{
    short& p = pairs[fg][bg];
    if (!p && nextpair < COLOR_PAIRS && init_pair((short)nextpair, (short)fg, (short)bg) == OK)
        p = (short)nextpair++;
    return p;  // 0, the terminal's own colours, once pairs run out
}

// The curses attributes and colour pair that show PC attribute a. A solid
// cell is a block shown as a blank in the foreground colour.
static void look(int a, bool solid, attr_t* at, short* pair)
{
    int fg = a & 15, bg = (a >> 4) & 7;
    *at = A_NORMAL;
    *pair = 0;
    if (colours == MONO) {
        // Every cell with a background stays visible as reverse video.
        if (fg & 8)
            *at |= A_BOLD;
        if ((bg != 0) != solid)
            *at |= A_REVERSE;
        return;
    }
    int cf = PCCOLOUR[fg & 7], cb = PCCOLOUR[bg];
    if (fg & 8) {
        if (colours == COLOR16)
            cf += 8;
        else if (!solid)
            *at |= A_BOLD;
    }
    if (solid)
        cb = cf;
    *pair = pairfor(cf, cb);
}

// ===== Drawing =====

static cell shown[SCREENH][SCREENW];  // what the terminal shows, when valid
static bool shownvalid;
static bool noticeup;                 // the too-small notice is on screen
static int cursorvis = -1;
static int rung;                      // con.rings already sounded

static void drawcell(int y, int x, cell c)
{
    bool solid = !utf8 && solid437(c.ch);
    attr_t at;
    short pair;
    look(c.attr, solid, &at, &pair);
    if (utf8) {
        wchar_t w[2] = {(wchar_t)CP437[c.ch], 0};
        cchar_t cc;
        setcchar(&cc, w, at, pair, nullptr);
        mvwadd_wch(stdscr, y, x, &cc);
        return;
    }
    chtype ch;
    if (solid)
        ch = ' ';
    else if (char a = acs437(c.ch))
        ch = NCURSES_ACS(a);
    else
        ch = (unsigned char)ascii437(c.ch);
    mvwaddch(stdscr, y, x, ch | at | COLOR_PAIR(pair));
}

static void setcursor(int vis)
{
    if (vis != cursorvis && curs_set(vis) != ERR)
        cursorvis = vis;
}

static bool fits() { return COLS >= SCREENW && LINES >= MINROWS; }

// A terminal too small for the screen: say what is needed and what there
// is, and how to leave, centred, in the longest wording that fits its
// width. The program goes on by itself once the terminal is large enough.
static void shownotice()
{
    static const char* const wordings[][3] = {
        {"Kestrum needs a terminal of %dx%d or more;", "this one is %dx%d.",
         "Enlarge it to go on; Esc or q quits without saving."},
        {"Kestrum needs %dx%d;", "this is %dx%d.", "Esc or q quits, unsaved."},
        {"Needs %dx%d,", "has %dx%d.", "Esc or q: quit."},
    };
    char need[64], have[64];
    const char* leave = "";
    for (const auto& w : wordings) {
        snprintf(need, sizeof need, w[0], SCREENW, MINROWS);
        snprintf(have, sizeof have, w[1], COLS, LINES);
        leave = w[2];
        if ((int)strlen(need) <= COLS && (int)strlen(leave) <= COLS)
            break;
    }
    const char* text[3] = {need, have, leave};
    werase(stdscr);
    int top = LINES >= 3 ? (LINES - 3) / 2 : 0;
    for (int i = 0; i < 3 && top + i < LINES; i++) {
        int len = (int)strlen(text[i]);
        int x = len < COLS ? (COLS - len) / 2 : 0;
        mvwaddnstr(stdscr, top + i, x, text[i], COLS - x);
    }
    setcursor(0);
    wrefresh(stdscr);
    noticeup = true;
}

// The rows of the screen the terminal shows: all of them, or at 80x24 all
// but the last.
static int rows() { return LINES < SCREENH ? LINES : SCREENH; }

// Brings the terminal up to date with con: only cells that differ from
// what was last shown are handed to curses, which sends the least it can;
// then sounds the bell (curses flashes where there is none) when a key
// asked for one.
static void show()
{
    if (!fits()) {
        if (!noticeup)
            shownotice();
        return;
    }
    int shownrows = rows();
    for (int y = 0; y < shownrows; y++)
        for (int x = 0; x < SCREENW; x++) {
            cell c = con.cells[y][x];
            if (shownvalid && c.ch == shown[y][x].ch && c.attr == shown[y][x].attr)
                continue;
            drawcell(y, x, c);
            shown[y][x] = c;
        }
    shownvalid = true;
    if (con.row - 1 < shownrows) {
        // A terminal that cannot hide the cursor still has it where the
        // buffer says.
        wmove(stdscr, con.row - 1, con.col - 1);
        setcursor(con.nocursor ? 0 : 1);
    } else {
        setcursor(0);  // the cursor's row is not on this terminal
    }
    wrefresh(stdscr);
    // One bell for the key just handled, after the screen that shows it.
    if (con.rings != rung) {
        rung = con.rings;
        beep();
    }
}

// curses has taken the new size; everything is drawn again.
static void resized()
{
    werase(stdscr);
    shownvalid = false;
    noticeup = false;
    makeundo();
}

// ===== Keys =====

// Key sequences that terminals send but their terminfo entries may not
// list: both cursor-key modes (after Ctrl+Z and fg the terminal is in
// normal mode until curses next sets keypad mode), and the Home, End and
// F1-F5 forms of xterm, rxvt, the VT220 and the Linux console.
static const struct {
    const char* seq;
    int code;
} ALTKEYS[] = {
    {"\033[A", KEY_UP}, {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP}, {"\033OB", KEY_DOWN}, {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
    {"\033[H", KEY_HOME}, {"\033OH", KEY_HOME}, {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END}, {"\033OF", KEY_END}, {"\033[4~", KEY_END}, {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC}, {"\033[3~", KEY_DC}, {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033OP", KEY_F(1)}, {"\033OQ", KEY_F(2)}, {"\033OR", KEY_F(3)}, {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)},
    {"\033[14~", KEY_F(4)}, {"\033[15~", KEY_F(5)},
    {"\033[[A", KEY_F(1)}, {"\033[[B", KEY_F(2)}, {"\033[[C", KEY_F(3)},
    {"\033[[D", KEY_F(4)}, {"\033[[E", KEY_F(5)},
    {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)},
    {"\033[24~", KEY_F(12)},
    {"\033[Z", KEY_BTAB}, {"\033[E", KEY_B2}, {"\033OE", KEY_B2}, {"\033[G", KEY_B2},
};

static void teachkeys()
{
    for (const auto& k : ALTKEYS)
        if (key_defined(k.seq) == 0)
            define_key(k.seq, k.code);
    // In application keypad mode the keypad sends ESC O and a letter for
    // its digits and signs; terminfo calls them corner keys or keypad keys
    // of its own. They type their characters, unless terminfo made them
    // function keys (the VT100's PF keys).
    static const char letters[] = "pqrstuvwxyjklmnoX";
    static const char chars[] = "0123456789*+,-./=";
    for (int i = 0; letters[i]; i++) {
        char seq[4] = {'\033', 'O', letters[i], 0};
        int now = key_defined(seq);
        if (now >= 0 && !(now >= KEY_F0 && now <= KEY_F(63)))
            define_key(seq, KEYPAD + chars[i]);
    }
}

// Nobody is left to answer: the run ends as after a hangup.
static void termgone()
{
    if (!endedby)
        endedby = SIGHUP;
}

// Inputs read but not yet used: the start of the next key.
static tinput pending[MAXSEQ];
static int npending;
static int readerrors;  // failed reads in a row

// Puts back inputs that belong to the next key, before any still pending.
static void keep(const tinput* in, int n)
{
    if (n <= 0)
        return;
    if (npending + n > MAXSEQ)
        npending = MAXSEQ - n;
    memmove(pending + n, pending, npending * sizeof *pending);
    memcpy(pending, in, n * sizeof *pending);
    npending += n;
}

// Waits for the next input, for ever, with the signals of askend held
// except inside ppoll, which lets them in and waits in one step: one that
// comes just before the wait still ends it at once (a note checked before a
// plain blocking read could wait there for the next key). Returns the
// input, or ERR once the run is to end (endedby set, by a signal or by a
// terminal that went away).
static int waitinput()
{
    sigset_t was;
    sigprocmask(SIG_BLOCK, &askend, &was);
    int c = ERR;
    while (!endedby) {
        // What curses has already read comes first; a wait of 0 reads only
        // what is there.
        wtimeout(stdscr, 0);
        c = wgetch(stdscr);
        if (c != ERR)
            break;
        struct pollfd p = {STDIN_FILENO, POLLIN, 0};
        int r = ppoll(&p, 1, nullptr, &was);
        if (r < 0 && errno != EINTR)
            termgone();
        else if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
            termgone();
        // Input is there, yet curses cannot read it: a few times in a row
        // means the terminal cannot be read.
        else if (r > 0 && ++readerrors > 8)
            termgone();
    }
    sigprocmask(SIG_SETMASK, &was, nullptr);
    return endedby ? ERR : c;
}

// Reads one input, waiting at most wait ms (-1: for ever). Returns false on
// a timeout, an interrupted read or once the run is to end (endedby), true
// with *in set otherwise; a resize is handled here and read past.
static bool readinput(int wait, tinput* in)
{
    int c;
    if (wait < 0) {
        c = waitinput();
        if (c == ERR)
            return false;
    } else {
        wtimeout(stdscr, wait);
        c = wgetch(stdscr);
        if (c == ERR)
            return false;
    }
    readerrors = 0;
    if (c == KEY_RESIZE) {
        resized();
        show();
        return false;
    }
    if (c >= KEY_MIN) {
        *in = {c, true, c > KEY_MAX ? keyname(c) : nullptr, false};
        return true;
    }
    // Bytes: UTF-8 is put together by the decoder; another locale's
    // characters are made Unicode here.
    if (c < 0x80 || utf8)
        *in = {c, false, nullptr, utf8};
    else {
        wint_t w = btowc(c);
        *in = {w == WEOF ? 0xFFFD : (int)w, false, nullptr, false};
    }
    return true;
}

// Waits for the next key and returns its key word. A resize is handled
// here and never reaches the areas. While the terminal is too small to
// show the screen, Esc and q give K_LEAVE, so that the run ends without
// saving, as the notice says; other keys are dropped, since nobody can see
// what they would do. K_LEAVE too once the run is to end (termended).
static int key()
{
    tinput in[MAXSEQ];
    int n = 0;
    for (;;) {
        if (endedby)
            return K_LEAVE;
        bool last = false;  // the wait for more input ran out
        if (npending > 0) {
            in[n++] = pending[0];
            npending--;
            memmove(pending, pending + 1, npending * sizeof *pending);
        } else {
            // The first input blocks; after a lone Esc curses has already
            // waited, so what follows at once is all there is.
            int wait = n == 0 ? -1 : n == 1 && in[0].code == 27 && !in[0].fn ? 0 : ESCWAIT;
            tinput next;
            bool got = readinput(wait, &next);
            if (got)
                in[n++] = next;
            else if (n == 0)
                continue;
            else
                last = true;
        }
        int used;
        int word = decodekey(in, n, last || n == MAXSEQ, &used);
        if (word == KEYMORE)
            continue;
        keep(in + used, n - used);
        if (fits())
            return word;
        if (word == K_ESC || typedchar(word) == 'q' || typedchar(word) == 'Q')
            return K_LEAVE;
        n = 0;
    }
}

const backend termbackend = {show, key, rows};

int termended() { return endedby; }

// ===== Start and stop =====

static bool nocolour()
{
    const char* v = getenv("NO_COLOR");
    return v && *v;
}

int termusable(char* why, size_t whylen)
{
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        snprintf(why, whylen, "standard input and output must be a terminal");
        return -1;
    }
    const char* term = getenv("TERM");
    if (!term || !*term) {
        snprintf(why, whylen, "TERM is not set");
        return -1;
    }
    // The messages below name it; whoever set it may have put control
    // bytes in it.
    safe name(term);
    // Look at the terminal's description before curses draws anything.
    int err = 0;
    if (setupterm(nullptr, STDOUT_FILENO, &err) != OK) {
        if (err == 1)
            snprintf(why, whylen, "terminal '%s' cannot place the cursor", name.s);
        else if (err == 0)
            snprintf(why, whylen, "terminal type '%s' is not known", name.s);
        else
            snprintf(why, whylen, "no terminal database found for '%s'", name.s);
        return -1;
    }
    bool canmove = hascap(tigetstr("cup"));
    del_curterm(cur_term);
    if (!canmove) {
        snprintf(why, whylen, "terminal '%s' cannot place the cursor", name.s);
        return -1;
    }
    return 0;
}

int termstart(char* why, size_t whylen)
{
    // Only the character set follows the user's locale: numbers are read
    // and written with a decimal point whatever the locale says, and only
    // the decimal mark a person types is taken from it. Curses reads the
    // terminal's description in that locale.
    setlocale(LC_CTYPE, "");
    readmark();
    utf8 = strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    safe name(getenv("TERM"));

    tcgetattr(STDIN_FILENO, &shellmodes);
    catchsignals();
    if (!newterm(nullptr, stdout, stdin)) {
        snprintf(why, whylen, "cannot use terminal '%s'", name.s);
        return -1;
    }
    started = true;
    if (!registered && atexit(termstop) == 0)
        registered = true;

    // cbreak, not raw: the terminal itself turns Ctrl+C, Ctrl+Z and Ctrl+Backslash
    // into their signals, as the user's stty settings say.
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    if (!getenv("ESCDELAY"))
        set_escdelay(ESCWAIT);
    // Ctrl+S and Ctrl+Q are keys here, not flow control that would freeze
    // the screen; Enter arrives as 13.
    struct termios t;
    if (tcgetattr(STDIN_FILENO, &t) == 0) {
        t.c_iflag &= ~(IXON | IXOFF | ICRNL | INLCR | IGNCR);
        tcsetattr(STDIN_FILENO, TCSANOW, &t);
        def_prog_mode();
    }

    colours = MONO;
    if (has_colors() && !nocolour() && start_color() == OK)
        colours = COLORS >= 16 ? COLOR16 : COLOR8;
    teachkeys();
    makeundo();
    shownvalid = false;
    noticeup = false;
    ontty = 1;
    return 0;
}

void termstop()
{
    if (!started)
        return;
    started = false;
    ontty = 0;
    askstop();
    // Without an alternate screen the last picture stays: give the shell's
    // prompt a clean bottom line to start on.
    if (!hascap(tigetstr("rmcup"))) {
        wmove(stdscr, LINES - 1, 0);
        wattrset(stdscr, A_NORMAL);
        wclrtoeol(stdscr);
        wrefresh(stdscr);
    }
    endwin();
}
