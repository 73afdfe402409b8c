// Finding and reading the alias files, and the aliases that apply. Their
// text is UTF-8 that a person wrote; a line that is not "ALIAS = NAME" in
// printable text is passed over, and --check says why.
#include "cli/alias.h"

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "table/table.h"
#include "util/msg.h"
#include "util/path.h"

namespace {

// The text that one alias keeps, at most: its line and an end.
constexpr size_t ALIASTEXT = ALIASLINELEN + 1;
// A file's block: its records, the room of their text and, after the text,
// the bytes of one read, then a line end and the bytes that a look at eight
// at a time may reach. The text is made in place of the bytes read, so a
// page of the block is touched only once a read reaches it.
constexpr size_t ALIASBLOCK = MAXALIASES * (sizeof(aliasline) + ALIASTEXT) + ALIASCHUNK + 8;

bool blank(char c) { return c == ' ' || c == '\t'; }

constexpr uint64_t ONES = 0x0101010101010101u, HIGH = 0x8080808080808080u;

// The high bit of each byte of w that is not printable ASCII: none below
// 32 (its borrow sets a high bit that it lacked) and none of 127 or more
// (one more, or the byte itself, has the high bit).
constexpr uint64_t notascii(uint64_t w) { return ((w - 32 * ONES) & ~w & HIGH) | (((w + ONES) | w) & HIGH); }

// The high bit of the first byte '=' of w, and maybe of some after it: a
// byte that taking '=' away leaves zero.
constexpr uint64_t equals(uint64_t w)
{
    uint64_t x = w ^ ('=' * ONES);
    return (x - ONES) & ~x & HIGH;
}

// Where in the eight bytes at p the first byte that m flags is, m from
// equals (eq) or notascii: on a little-endian machine the lowest flag,
// which is never a false one (a borrow or a carry only goes up); else the
// bytes are looked at again.
size_t firstflag(const char* p, uint64_t m, bool eq)
{
    if constexpr (std::endian::native == std::endian::little)
        return (size_t)std::countr_zero(m) / 8;
    for (size_t k = 0;; k++) {
        unsigned char c = (unsigned char)p[k];
        if (eq ? c == '=' : c < 32 || c >= 127)
            return k;
    }
}

constexpr size_t NOEQUALS = (size_t)-1;  // a line without '=', for lineend

// The length of the line at s up to its '\n' (one lies at end, after the
// text read, if none before): the one pass over most lines. When every byte
// before it (or before a "\r\n") is printable ASCII, *plain is set and *eq
// is where the first '=' is, NOEQUALS for none; else the line is for
// scanline to judge.
size_t lineend(const char* s, const char* end, size_t* eq, bool* plain)
{
    *eq = NOEQUALS;
    for (size_t i = 0;; i += 8) {
        uint64_t w;
        memcpy(&w, s + i, 8);
        uint64_t bad = notascii(w), m = equals(w);
        size_t j = bad ? firstflag(s + i, bad, false) : 8;
        if (*eq == NOEQUALS && m) {
            size_t k = firstflag(s + i, m, true);
            if (k < j)
                *eq = i + k;
        }
        if (!bad)
            continue;
        const char* at = s + i + j;
        *plain = *at == '\n' || (*at == '\r' && at[1] == '\n');
        if (*at == '\n')
            return i + j;
        return (size_t)((const char*)memchr(at, '\n', (size_t)(end + 1 - at)) - s);
    }
}

// Where the first '=' of the line s..s+n is (n when there is none), or -1
// when the line is not printable ASCII or valid UTF-8 without control
// characters: the check of a line that lineend found not plain.
long scanline(const char* s, size_t n)
{
    // Eight bytes at a time while all are printable ASCII, as most aliases
    // are, the last eight overlapping those before them.
    size_t i = 0, eq = n;
    if (n >= 8) {
        for (uint64_t w, m;; i += 8) {
            size_t at = i + 8 <= n ? i : n - 8;
            memcpy(&w, s + at, 8);
            if (notascii(w))
                break;
            if (eq == n && (m = equals(w)))
                eq = at + firstflag(s + at, m, true);  // past what was looked at already, when it overlaps
            if (at + 8 == n)
                return (long)eq;
        }
    }
    for (size_t len; i < n; i += len) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 32 && c < 127)
            len = 1;  // no call for an ASCII byte
        else if (!(len = utf8char(s + i, n - i)))
            return -1;
        if (c == '=' && eq == n)
            eq = i;
    }
    return (long)eq;
}

// Notes that line could not be read, and why: past the first MAXALIASES
// such lines only counts it, but for the line past the limit of aliases,
// which ends the reading. Returns false when there is no memory for it
// (f->error says so).
bool passover(aliasfile* f, long line, aliasfault why)
{
    if (f->nbad >= MAXALIASES && why != aliasfault::toomany) {
        f->morebad++;
        return true;
    }
    if (f->nbad == f->badroom) {
        long room = f->badroom ? 2 * f->badroom : 64;
        aliasbad* bad = (aliasbad*)realloc(f->bad, (size_t)room * sizeof *bad);
        if (!bad) {
            f->error = ENOMEM;
            return false;
        }
        f->bad = bad;
        f->badroom = room;
    }
    f->bad[f->nbad++] = {line, why};
    return true;
}

// Adds the alias of one line (the line-th, s..s+n, not empty, beginning
// with no blank, eq where its first '=' is) to f, or notes why it cannot
// be read. Returns false when there is no memory for it. The line lies in
// f's block at or past the end of its text, which the alias then extends
// by no more bytes than the line had, its line end among them.
bool addalias(aliasfile* f, const char* s, size_t n, size_t eq, long line)
{
    if (eq == n)
        return passover(f, line, aliasfault::noequals);
    size_t nameend = eq, from = eq + 1, to = n;
    while (nameend && blank(s[nameend - 1]))
        nameend--;
    while (from < to && blank(s[from]))
        from++;
    while (to > from && blank(s[to - 1]))
        to--;
    if (!nameend)
        return passover(f, line, aliasfault::noname);
    if (from == to)
        return passover(f, line, aliasfault::notarget);
    // The line as it is, with an end after the name and after the target:
    // where the text so far ends just before it, as in a file of aliases
    // alone, it stays where it was read.
    char* t = f->text + f->textlen;
    if (t != s)
        memmove(t, s, to);
    t[nameend] = 0;
    t[to] = 0;
    f->textlen += to + 1;
    aliasline* a = &f->lines[f->n++];
    a->nameat = (int)(t - (const char*)a);
    a->namelen = (unsigned short)nameend;
    a->targetat = (unsigned short)from;
    a->line = line;
    return true;
}

// What one line (the line-th, s..s+n without its line end) gives f.
enum class taken {
    next,  // the line is read: on to the next
    stop,  // nothing after it is read: the limit, or no memory
};

// eq is where the line's first '=' is when plain, as lineend says; a
// line that is not plain is looked at again. A NUL is a byte of its line
// (which the line's check refuses), never where the line seems to end.
taken takeline(aliasfile* f, const char* s, size_t n, long line, size_t eq, bool plain)
{
    if (n > ALIASLINELEN)  // its carriage return counted too
        return passover(f, line, aliasfault::toolong) ? taken::next : taken::stop;
    if (n && s[n - 1] == '\r')
        n--;
    size_t b = 0;
    while (b < n && blank(s[b]))
        b++;
    if (b == n || s[b] == '#')  // blank, or a comment
        return taken::next;
    if (f->n == MAXALIASES) {
        passover(f, line, aliasfault::toomany);
        return taken::stop;
    }
    // Blanks are printable, so the check starts after them.
    long at = plain ? (long)(eq == NOEQUALS ? n : eq) - (long)b : scanline(s + b, n - b);
    bool ok = at < 0 ? passover(f, line, aliasfault::nottext) : addalias(f, s + b, n - b, (size_t)at, line);
    return ok ? taken::next : taken::stop;
}

// Reads the lines of fd into f, a chunk at a time, up to the line that
// would give an alias past the limit: that line gets one finding and
// nothing after it is read, so a huge file costs no more than its first
// aliases, and one that another program cuts short meanwhile just ends
// there. Each chunk is read into f's block after the text of the aliases
// so far, which the aliases of its lines then extend. Returns false when
// it could not be read, or there was no memory (f->error says why).
bool readlines(int fd, aliasfile* f)
{
    void* block = malloc(ALIASBLOCK);
    if (!block) {
        f->error = ENOMEM;
        return false;
    }
    f->lines = (aliasline*)block;
    f->text = (char*)(f->lines + MAXALIASES);
    size_t have = 0;  // bytes read past the text, from the start of a line
    long number = 0;
    bool skip = false;  // in a line too long, said already, up to its end
    for (bool end = false; !end;) {
        char* buf = f->text + f->textlen;
        ssize_t got = read(fd, buf + have, ALIASCHUNK - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            f->error = errno;
            return false;
        }
        end = got == 0;
        have += (size_t)got;
        memset(buf + have, '\n', 8);
        size_t at = 0;
        while (at < have) {
            size_t n, eq = NOEQUALS;
            bool plain = false;
            if (skip)
                n = (size_t)((const char*)memchr(buf + at, '\n', have + 1 - at) - (buf + at));
            else
                n = lineend(buf + at, buf + have, &eq, &plain);
            if (at + n == have && !end)
                break;  // the line goes on in the next read
            if (skip)
                skip = false;
            else if (takeline(f, buf + at, n, ++number, eq, plain) == taken::stop)
                return f->error == 0;
            at += n + 1;
        }
        if (at >= have) {
            have = 0;
        } else if (skip) {
            have = 0;  // more of the line said to be too long
        } else if (have - at > ALIASLINELEN) {
            if (!passover(f, ++number, aliasfault::toolong))
                return false;
            skip = true;
            have = 0;
        } else {
            have -= at;
            // The start of a line, for the next read to end, after the text.
            if (f->text + f->textlen != buf + at)
                memmove(f->text + f->textlen, buf + at, have);
        }
    }
    return true;
}

}  // namespace

aliasfile::~aliasfile()
{
    free(lines);
    free(bad);
}

void aliaswhy(aliasfault why, char* out)
{
    switch (why) {
    case aliasfault::nottext:
        snprintf(out, ALIASWHYLEN, "not UTF-8 text without control characters");
        break;
    case aliasfault::noequals:
        snprintf(out, ALIASWHYLEN, "no '=' between an alias and a unit name");
        break;
    case aliasfault::noname:
        snprintf(out, ALIASWHYLEN, "no alias before '='");
        break;
    case aliasfault::notarget:
        snprintf(out, ALIASWHYLEN, "no unit name after '='");
        break;
    case aliasfault::toolong:
        snprintf(out, ALIASWHYLEN, "longer than %d bytes", ALIASLINELEN);
        break;
    case aliasfault::toomany:
        snprintf(out, ALIASWHYLEN, "more than %d aliases in one file: this line and the lines after it are not read",
                 MAXALIASES);
        break;
    }
}

bool readaliasfile(const char* path, aliasfile* f)
{
    FILE* in = openconfig(path);
    if (!in) {
        f->error = errno == ENOENT ? 0 : errno;
        return f->error == 0;
    }
    if (!readlines(fileno(in), f)) {
        // A file that cannot be read gives nothing, not what came first.
        f->n = 0;
        f->nbad = f->morebad = 0;
    }
    fclose(in);
    return f->error == 0;
}

void readaliasfiles(aliasfiles* all)
{
    all->n = 0;
    // Beside the installed table, wherever that was found.
    const char* table = shippedconfig();
    const char* name = table ? lastpart(table) : nullptr;
    int n = name && name != table ? snprintf(all->shipped, sizeof all->shipped, "%.*saliases", (int)(name - table), table) : 0;
    if (n > 0 && n < (int)sizeof all->shipped)
        all->path[all->n++] = all->shipped;
    if (xdgpath("XDG_CONFIG_HOME", ".config", "kestrum/aliases", all->own, sizeof all->own))
        all->path[all->n++] = all->own;
    for (int i = 0; i < all->n; i++)
        readaliasfile(all->path[i], &all->file[i]);
}
