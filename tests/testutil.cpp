#include "tests/testutil.h"

#include <cctype>
#include <cstdlib>
#include <gtest/gtest.h>

#include "cli/cli.h"

// Several codes share '+' and '?', so equal text does not prove equal bytes; a NUL and a real '~'
// also look alike.
static char glyph(unsigned char c)
{
    switch (c) {
    case 0: return '~';
    case 196: return '-';
    case 179: return '|';
    case 218: case 191: case 217: case 192: return '+';
    }
    return c < 128 && c >= 32 ? (char)c : '?';
}

// The colour roles keep the PC attribute bytes that the golden screens
// were drawn in.
static_assert(GREY == 7 && BLUEFRAME == 9 && REDFRAME == 12 && WHITE == 15 && GRIDSEL == 19 && QTYSEL == 62 &&
              LISTSEL == 67);

static char attrletter(unsigned char a)
{
    switch (a) {
    case GREY: return '.';
    case BLUEFRAME: return 'b';
    case REDFRAME: return 'r';
    case WHITE: return 'w';
    case GRIDSEL: return 'G';
    case QTYSEL: return 'Q';
    case LISTSEL: return 'L';
    }
    return '?';
}

// Both ends are included: cells(8, 64, 64) is one character. Nothing checks the range against the
// screen.
std::string cells(int y, int x0, int x1)
{
    std::string s;
    for (int x = x0; x <= x1; x++)
        s += glyph(con.cells[y][x].ch);
    return s;
}

std::string cellattrs(int y, int x0, int x1)
{
    std::string s;
    for (int x = x0; x <= x1; x++)
        s += attrletter(con.cells[y][x].attr);
    return s;
}

std::string row(int y) { return cells(y, 0, SCREENW - 1); }
std::string attrs(int y) { return cellattrs(y, 0, SCREENW - 1); }

std::vector<std::string> screen()
{
    std::vector<std::string> s;
    for (int y = 0; y < SCREENH; y++)
        s.push_back(row(y));
    return s;
}

std::vector<int> typing(const char* s)
{
    std::vector<int> k;
    for (; *s; s++)
        k.push_back(ch(*s));
    return k;
}

void emptytable(base* table)
{
    for (int i = 0; i < MAXBASE; i++)
        clearbase(&table[i]);
    // Comes after the clearing, so the test starts with no change pending whatever came before.
    isEdited = 0;
}

// The caller keeps b->count below MAXXFORM; there is no check here.
void addxform(base* b, const char* name, double factor)
{
    xform* x = &b->xforms[b->count++];
    setname(x->name, name);
    x->factor = factor;
}

// "m to ft" gives "MToFt". Different texts can give the same name: "a b" and "A-B" both give "AB".
std::string casename(const std::string& what)
{
    std::string s;
    bool start = true;
    for (unsigned char c : what) {
        if (!isalnum(c)) {
            start = true;
            continue;
        }
        s += start ? (char)toupper(c) : (char)c;
        start = false;
    }
    return s;
}

// Closes f, so each file can be read only once. An int c keeps byte 255 apart from EOF.
std::string slurp(FILE* f)
{
    std::string s;
    rewind(f);
    for (int c; (c = getc(f)) != EOF;)
        s += (char)c;
    fclose(f);
    return s;
}

cliresult runcli(std::vector<std::string> args, const std::string& input)
{
    args.insert(args.begin(), "kestrum");
    std::vector<char*> argv;
    for (std::string& s : args)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    FILE* i = tmpfile();
    fwrite(input.data(), 1, input.size(), i);
    rewind(i);
    FILE* o = tmpfile();
    FILE* e = tmpfile();
    request r = clirun((int)args.size(), argv.data(), i, o, e);
    fclose(i);
    return {exitstatus(r.result), slurp(o), slurp(e), r.file ? r.file : "",
            r.what == climode::screen};
}

// Rescue files and backups that a test's failed save puts in the state
// folder go to a folder of the test run's own, never the person's.
static struct statehome {
    std::string dir;
    statehome()
    {
        char d[] = "/tmp/kestrum-state-XXXXXX";
        if (mkdtemp(d)) {
            dir = d;
            // Runs during static initialisation, before main starts any test.
            setenv("XDG_STATE_HOME", d, 1);
        }
    }
    ~statehome()
    {
        if (!dir.empty())
            (void)!system(("rm -rf " + dir).c_str());
    }
} teststate;
void expectfreeslotsempty(const base* b)
{
    for (int i = b->count; i < MAXXFORM; i++) {
        EXPECT_EQ(name17(b->xforms[i].name), std::string(NAMELEN, '\0')) << "slot " << i;
        EXPECT_EQ(b->xforms[i].factor, 0) << "slot " << i;
    }
}

// Every test runs on the scripted console unless it sets a backend of its own.
static struct scripted {
    scripted() { setbackend(&scriptbackend); }
} scriptedconsole;

// The backend's functions carry no object, so the recorder is found here; only one can be active
// at a time.
static cursortrail* trail;

static int trailkey()
{
    // Noted before the key is handed out, so each entry is where the cursor stood while the
    // program waited, as "col,row".
    trail->at.push_back(std::to_string(con.col) + "," + std::to_string(con.row));
    return scriptbackend.key();
}

static const backend trailbackend = {[] {}, trailkey, nullptr};

cursortrail::cursortrail()
{
    trail = this;
    setbackend(&trailbackend);
}

cursortrail::~cursortrail()
{
    setbackend(&scriptbackend);
    trail = nullptr;
}
