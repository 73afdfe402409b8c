// The check of a table file's lines, for --check: the lines that every
// reading takes otherwise than a person wrote them, and their numbers. The
// reader is the one authority on what a line gives, so each question is put
// to it: the whole file read once, noting where each part of the table came
// from, and a line alone (or with the lines it may join) behind a group
// marker, read as a file would be. The lines are then passed once, in
// order, up to where the reading stopped (the group after the 20th); nothing
// before the current line is looked at again, so a file of any size is
// checked in memory that does not grow with it. What follows a Ctrl-Z is a
// finding too, since no reading reads it.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

#include "cli/cli.h"
#include "util/msg.h"

namespace {

// What the reading of a text gives up to some point, for comparing one
// text with another.
struct tally {
    int groups = 0;     // base units read
    int total = 0;      // transforms in all of them
    int last = 0;       // transforms in the last base unit read
    int cuts = 0;       // names longer than a save keeps
    bool operator==(const tally&) const = default;
};

constexpr size_t LETGO = 1 << 20;  // bytes of a mapped file let go at a time

// The file's text and what its one reading found.
struct filetext {
    const char* text;
    size_t len;             // cut at the first Ctrl-Z once the pass meets it: nothing after one is read
    size_t filelen;         // and the whole file's
    const readwatch* watch;
    held how;               // a mapping's pages may be let go
    size_t released = 0;    // text before this offset is let go already

    // Lets the whole pages of a mapped file in from..to go: a large file
    // would otherwise stay in memory as it is passed.
    void letgo(size_t from, size_t to) const
    {
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_t a = (from + page - 1) / page * page, b = to / page * page;
        if (how == held::mapped && a < b)
            madvise((void*)(text + a), b - a, MADV_DONTNEED);
    }

    // Lets the text before offset `before` go, a megabyte at a time: the
    // lines are passed in order and not looked at again.
    void release(size_t before)
    {
        if (before >= released + LETGO) {
            letgo(released, before);
            released = before;
        }
    }

    // The parts the reading found, in the order of the file: a group's
    // first name byte (xform false) or a transform, and where each was.
    struct part {
        uint64_t at;
        int group;
        bool xform;
        bool cut;  // its name was longer than a save keeps
    };
    part parts[MAXBASE * (MAXXFORM + 1)];
    int nparts = 0, counted = 0;  // parts in parts[], and those in now
    tally now;                    // the tally of the text before the offset last asked for
    // The table, and where its parts were, that firstgiving reads a span
    // of lines into.
    base scratch[MAXBASE];
    readwatch scratchwatch;

    void sortparts()
    {
        for (int g = 0; g < MAXBASE; g++) {
            if (watch->namedat[g] != UINT64_MAX)
                parts[nparts++] = {watch->namedat[g], g, false, watch->namecut[g]};
            for (int k = 0; k < MAXXFORM && watch->xformat[g][k] != UINT64_MAX; k++)
                parts[nparts++] = {watch->xformat[g][k], g, true, (watch->xformcut[g] >> k & 1) != 0};
        }
        std::sort(parts, parts + nparts, [](const part& x, const part& y) { return x.at < y.at; });
    }

    // The tally of the text before offset end, as a reading of only that
    // much would give: every part found before it. Offsets are asked for
    // in order, so the parts are counted as they are passed.
    tally upto(size_t end)
    {
        for (; counted < nparts && parts[counted].at < end; counted++) {
            const part& p = parts[counted];
            if (p.group + 1 > now.groups) {
                now.groups = p.group + 1;
                now.last = 0;
            }
            now.last += p.xform;
            now.total += p.xform;
            now.cuts += p.cut;
        }
        return now;
    }

    // Where the reading first finds a part of group g (0-based) or a
    // later one, or len when it finds none.
    size_t groupstart(int g) const
    {
        for (int k = 0; k < nparts; k++)
            if (parts[k].group >= g)
                return parts[k].at < len ? (size_t)parts[k].at : len;
        return len;
    }

    size_t lineend(size_t from) const  // just after the line that holds from
    {
        const void* nl = memchr(text + from, '\n', len - from);
        return nl ? (const char*)nl - text + 1 : len;
    }
    size_t textend(size_t a, size_t e) const  // e without the line end before it
    {
        while (e > a && (text[e - 1] == '\n' || text[e - 1] == '\r'))
            e--;
        return e;
    }
};

// A group marker and line end, then the text from..to: it is read as the
// lines of a group's body.
base readbody(const char* text, size_t from, size_t to, const char* tail = "")
{
    size_t n = to - from, t = strlen(tail);
    room<char, 4096> body;  // most bodies: a few lines
    char* s = body.get(n + t + 2);
    base b;
    memcpy(s, "*\n", 2);
    memcpy(s + 2, text + from, n);
    memcpy(s + 2 + n, tail, t);
    readfirst(s, n + t + 2, &b);
    return b;
}

bool hasword(const char* s, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (s[i] != ' ' && s[i] != 0 && s[i] != '\n' && s[i] != '\r')
            return true;
    return false;
}

bool samexforms(const xform* a, const xform* b, int n)
{
    for (int i = 0; i < n; i++)
        if (!samename(a[i].name, b[i].name) || memcmp(&a[i].factor, &b[i].factor, sizeof(double)))
            return false;
    return true;
}

// How a line of a group's body ends.
enum class ending {
    taken,    // in a number, or in words that a number follows
    dropped,  // in words that no number follows, which every reading drops
    carried,  // in words and blanks that take the number on the next line
};

// With a number after them, words at the end of a line would make a
// transform of their own, so the reader drops them. Words that end in
// blanks may yet take a number from the next line that holds anything;
// then the line and that line together give other transforms than that
// line alone. The line is a..e, e just after its line end.
ending endof(const filetext& ft, size_t a, size_t e)
{
    const char* t = ft.text;
    size_t n = ft.textend(a, e);
    base alone = readbody(t, a, n, "\n");
    base more = readbody(t, a, n, " 1\n");
    if (more.count <= alone.count || more.xforms[more.count - 1].name[0] == 0)
        return ending::taken;
    if (n == a || (t[n - 1] != ' ' && t[n - 1] != 0))
        return ending::dropped;
    size_t next = e;
    while (next < ft.len && !hasword(t + next, ft.lineend(next) - next))
        next = ft.lineend(next);
    if (next == ft.len)
        return ending::dropped;
    size_t nextend = ft.lineend(next);
    base both = readbody(t, a, nextend);
    base after = readbody(t, e, nextend);
    bool apart = both.count == alone.count + after.count &&
                 samexforms(both.xforms + alone.count, after.xforms, after.count);
    return apart ? ending::dropped : ending::carried;
}

// The text from..to behind a group marker, as a stream: read as the lines
// of a group's body without a copy of what may be megabytes.
// What firstgiving looks for.
enum class giving {
    xform,  // a transform
    group,  // a second group
};

// Where the reading of a body found what firstgiving looks for, as an
// offset in the body's stream, or NOWHERE. Once found it stays: the
// parts come in the order of the text.
uint64_t foundat(const readwatch& w, giving what)
{
    return what == giving::group ? std::min(w.namedat[1], w.xformat[1][0]) : w.xformat[0][0];
}

struct bodytext {
    const filetext* ft;
    size_t from, to;
    size_t pos = 0;  // bytes given so far, the marker's two first
    size_t let;      // the text before this is let go already
    giving what;     // once the reading has found it, the rest is not given
};

ssize_t readbodytext(void* cookie, char* buf, size_t n)
{
    bodytext* b = (bodytext*)cookie;
    if (foundat(b->ft->scratchwatch, b->what) != NOWHERE)
        return 0;  // the answer is known: a full group would pass over megabytes more
    size_t given = 0;
    for (; given < n && b->pos < 2; b->pos++)
        buf[given++] = "*\n"[b->pos];
    size_t at = b->from + b->pos - 2, k = std::min(n - given, b->to - at);
    memcpy(buf + given, b->ft->text + at, k);
    b->pos += k;
    if (at >= b->let + LETGO) {
        b->ft->letgo(b->let, at);
        b->let = at;
    }
    return (ssize_t)(given + k);
}

// The first line in from..to whose text, read as a group's body from
// from, gives what: a transform or a second group. Returns the offset of
// its start, or to when none does.

size_t firstgiving(filetext& ft, size_t from, size_t to, giving what)
{
    if (from >= to)
        return to;
    bodytext body = {&ft, from, to, 0, from, what};
    FILE* f = fopencookie(&body, "r", {readbodytext, nullptr, nullptr, nullptr});
    if (!f)
        return to;
    ft.scratchwatch = readwatch();
    readwatched(f, ft.scratch, &ft.scratchwatch);
    fclose(f);
    ft.letgo(body.let, to);
    const readwatch& w = ft.scratchwatch;
    uint64_t at = foundat(w, what);
    if (at == UINT64_MAX || at - 2 >= to - from)
        return to;
    size_t line = from + (size_t)(at - 2);
    while (line > from && ft.text[line - 1] != '\n')
        line--;
    return line;
}

constexpr uint64_t ONES = 0x0101010101010101, HIGH = 0x8080808080808080, LOW = ~HIGH;

// The high bit of each byte of v that is 0, and no other bit: eight bytes
// are tested at a time where files are long.
uint64_t zerobytes(uint64_t v) { return ~(((v & LOW) + LOW) | v | LOW); }

// The line ends in the run of line ends and carriage returns from *at on,
// which is left just after the run; eight bytes are looked at a time, and
// the pages passed are let go as the run goes on.
size_t emptylines(filetext& ft, size_t* at)
{
    const char* text = ft.text;
    size_t len = ft.len;
    size_t q = *at, lines = 0;
    for (; q + 8 <= len; q += 8) {
        uint64_t x;
        memcpy(&x, text + q, 8);
        uint64_t lf = zerobytes(x ^ ('\n' * ONES)), cr = zerobytes(x ^ ('\r' * ONES));
        if ((lf | cr) != HIGH)
            break;
        lines += std::popcount(lf);
        ft.release(q);
    }
    for (; q < len && (text[q] == '\n' || text[q] == '\r'); q++)
        lines += text[q] == '\n';
    *at = q;
    return lines;
}

// Line numbers of offsets, counted as the lines are passed.
size_t countlines(const char* text, size_t from, size_t to)
{
    // Sixteen bytes at a time, each lane counting its line ends up to 255
    // before they are added up: a preamble can be hundreds of megabytes.
    typedef unsigned char bytes16 __attribute__((vector_size(16)));
    size_t n = 0, q = from;
    while (q + 16 <= to) {
        bytes16 sum = {};
        for (int k = 0; k < 255 && q + 16 <= to; k++, q += 16) {
            bytes16 x;
            memcpy(&x, text + q, 16);
            sum -= (bytes16)(x == '\n');
        }
        for (int i = 0; i < 16; i++)
            n += sum[i];
    }
    for (; q < to; q++)
        n += text[q] == '\n';
    return n;
}

// The line ends in from..to, counted a megabyte at a time, each megabyte
// let go once counted: a span of lines passed over may be most of the file.
size_t passlines(filetext& ft, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t done = from, next; done < to; done = next) {
        next = std::min(to, done + LETGO);
        n += countlines(ft.text, done, next);
        ft.letgo(done, next);
    }
    return n;
}

// A Ctrl-Z ends what every reading reads: when anything but blanks and
// line ends comes after the first one, a finding gives its line and offset.
// The reading says where it met one; past where it stopped, the rest is
// searched a megabyte at a time.
void ctrlz(filetext& ft, const readwatch& w, report* r)
{
    const char* t = ft.text;
    size_t len = ft.filelen, z = w.ctrlzat != NOWHERE ? (size_t)w.ctrlzat : len;
    for (size_t from = w.stopat; z == len && from < len;) {
        size_t to = std::min(len, from + LETGO);
        if (const void* p = memchr(t + from, CTRLZ, to - from))
            z = (const char*)p - t;
        ft.letgo(from, to);
        from = to;
    }
    size_t q = z + 1;
    while (q < len && (t[q] == ' ' || t[q] == '\t' || t[q] == '\r' || t[q] == '\n' || t[q] == CTRLZ))
        q++;
    if (q >= len)
        return;
    finding(r, ":%zu: a Ctrl-Z at offset %zu ends the file for every reading: the %zu bytes after "
                "it are never read", passlines(ft, 0, z) + 1, z, len - z - 1);
}

}  // namespace

long checklines(const tablefile* f, report* r)
{
    long already = r->found;
    filetext ft;
    ft.text = f->text;
    ft.len = ft.filelen = f->len;
    ft.watch = &f->watch;
    ft.how = f->how;
    ft.sortparts();
    const char* text = ft.text;
    const base* table = f->table;
    char q[QUOTEDLEN];
    // The preamble holds no group: passed over, its lines only counted.
    size_t a = ft.groupstart(0);
    if (a == ft.len) {
        ctrlz(ft, f->watch, r);
        return r->found - already;
    }
    while (a > 0 && text[a - 1] != '\n')
        a--;
    size_t number = 1;  // of the line that begins at a
    number += passlines(ft, 0, a);
    size_t ignorefrom = 0;  // lines before this offset are reported already
    bool carried = false;   // the last line with words gives its number to the next
    // Where the reading stopped at a group past the last: the lines after
    // the one that holds its marker are never read, and one finding below
    // says so for all of them.
    size_t stop = f->watch.stopat < ft.len ? ft.lineend((size_t)f->watch.stopat) : ft.len;
    tally was = ft.upto(a);
    for (size_t e; a < std::min(stop, ft.len); a = e, number++, was = ft.upto(a)) {
        ft.release(a);
        // A run of empty lines gives nothing and changes nothing: passed
        // over at once, only counted.
        if (text[a] == '\n' || text[a] == '\r') {
            size_t past = a, lines = emptylines(ft, &past);
            while (past > a && text[past - 1] != '\n')
                past--;  // a line of carriage returns that goes on
            if (lines > 1) {
                e = past;
                number += lines - 1;
                continue;
            }
        }
        e = ft.lineend(a);
        // Nothing after a Ctrl-Z is ever read.
        if (const void* z = memchr(text + a, CTRLZ, e - a))
            ft.len = e = (const char*)z - text;
        tally now = ft.upto(e);
        if (now.cuts > was.cuts) {
            escape(text + a, ft.textend(a, e) - a, esc::quoted, q, sizeof q);
            finding(r, ":%zu: %s has a name longer than %d characters: a save keeps only its "
                        "first %d", number, q, NAMELEN, NAMELEN);
        }
        if (now.groups == 0 || now.groups > was.groups || a < ignorefrom) {
            carried = false;
            continue;  // a base-name line, or reported already
        }
        if (was.last == MAXXFORM) {
            // Everything up to the next group is passed over unread.
            size_t next = std::min(now.groups < MAXBASE ? ft.groupstart(now.groups) : ft.len, stop);
            while (next > a && next < ft.len && text[next - 1] != '\n')
                next--;
            size_t at = firstgiving(ft, a, next, giving::xform);
            size_t before = passlines(ft, a, at);  // lines before at
            if (at < next) {
                char title[QUOTEDLEN];
                quotedname(table[now.groups - 1].name, title);
                finding(r, ":%zu: %s holds %d transforms already: every reading ignores the "
                            "transforms from here to the end of its group",
                        number + before, title, MAXXFORM);
            }
            ignorefrom = next;
            // With no group after them the ignored lines are not even
            // counted: no later finding needs a line number.
            if (next == ft.len && f->watch.stopat == NOWHERE)
                break;
            if (next > a) {  // the ignored lines, passed over at once
                number += before + passlines(ft, at, next) - 1;
                e = next;
                ft.release(next);
            }
            continue;
        }
        bool several = now.total - was.total > 1, words = hasword(text + a, e - a);
        if (several || words)
            escape(text + a, ft.textend(a, e) - a, esc::quoted, q, sizeof q);
        if (several)
            finding(r, ":%zu: %s gives %d transforms, one after each number", number, q,
                    now.total - was.total);
        if (!words)
            continue;
        // A line that begins with the number of the line before reads
        // otherwise than alone; its own words are not looked at.
        ending how = carried ? ending::taken : endof(ft, a, e);
        carried = how == ending::carried;
        if (how == ending::dropped)
            finding(r, ":%zu: %s ends in words without a number: every reading drops them",
                    number, q);
    }
    // The reader stops where a group after the 20th would begin.
    if (ft.groupstart(MAXBASE - 1) < ft.len) {
        size_t twentieth = ft.lineend(ft.groupstart(MAXBASE - 1));
        size_t at = firstgiving(ft, twentieth, ft.len, giving::group);
        // Its line counted from where the pass of the lines ended.
        if (at < ft.len)
            finding(r, ":%zu: the table holds %d base units already: every reading ignores the "
                        "group that begins here and everything after it",
                    at >= a ? number + countlines(text, a, at) : number - countlines(text, at, a),
                    MAXBASE);
    }
    ctrlz(ft, f->watch, r);
    return r->found - already;
}
