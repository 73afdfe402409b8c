// What the modes for scripts and table curators share, the table listing,
// and the check of a table and its file for entries that disagree, lines
// the reading drops, entries that will not survive a save and aliases that
// the alias files would not give. Everything is read with the screen
// program's own reader; nothing touches the terminal.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <csetjmp>
#include <csignal>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "driver/alias.h"
#include "driver/tools.h"
#include "screen/screen.h"
#include "util/cnum.h"
#include "util/msg.h"
#include "table/table.h"

// Opens path as the screen program does. Returns the stream, or nullptr
// with *why set.
static FILE* openfile(const char* path, int* why)
{
    FILE* f = openconfig(path);
    *why = f ? 0 : errno;
    return f;
}

static int cannotread(const char* path, int why, FILE* err)
{
    errline(err, "cannot read %s: %s", safe(path).s,
            why == EINVAL ? "not a regular file or a pipe" : strerror(why));
    return 2;
}

int loadtable(const char* path, base* table, FILE* err)
{
    int why;
    FILE* f = openfile(path, &why);
    if (!f)
        return cannotread(path, why, err);
    errno = 0;
    readtable(f, table);
    if (ferror(f))
        why = errno ? errno : EIO;
    fclose(f);
    return why ? cannotread(path, why, err) : 0;
}

// The table that text holds, read by the real reader; watch, when given,
// is told where its parts were.
static void readmemory(const char* text, size_t len, base* table, readwatch* watch = nullptr)
{
    // fmemopen refuses an empty buffer; an empty text is an empty table.
    FILE* f = len ? fmemopen((void*)text, len, "r") : nullptr;
    if (!f) {
        for (int i = 0; i < MAXBASE; i++)
            clearbase(&table[i]);
        return;
    }
    if (watch)
        readwatched(f, table, watch);
    else
        readtable(f, table);
    fclose(f);
}

void escapename(const char* s, size_t n, char* out)
{
    for (size_t i = 0; i < n; i++) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 32 && c < 127)
            *out++ = (char)c;
        else
            out += sprintf(out, "\\x%02X", c);
    }
    *out = 0;
}

void unitname(const char* name, char* out)
{
    int end = NAMELEN;
    while (end > 0 && (name[end - 1] == 0 || name[end - 1] == ' '))
        end--;
    escapename(name, end, out);
}

bool disagree(long double got, long double want) { return fabsl(got - want) > 1e-9L * fabsl(want); }

void plainname(const char* name, char* out)
{
    for (int i = 0; i < NAMELEN; i++) {
        unsigned char c = (unsigned char)name[i];
        out[i] = c == 0 ? ' ' : c >= 32 && c < 127 ? (char)c : '?';
    }
    out[NAMELEN] = 0;
}

int toollist(const char* file, FILE* out, FILE* err)
{
    base table[MAXBASE];
    if (loadtable(file, table, err))
        return 2;
    for (const base& b : table) {
        char bname[UNITNAMELEN], name[UNITNAMELEN], factor[32];
        unitname(b.name, bname);
        if (bname[0])
            fprintf(out, "%s\t%s\t1\n", bname, bname);
        for (int k = 0; k < b.count; k++) {
            unitname(b.xforms[k].name, name);
            cnumtext(b.xforms[k].factor, 'g', -1, factor, sizeof factor);
            fprintf(out, "%s\t%s\t%s\n", bname, name, factor);
        }
    }
    return 0;
}

namespace {

// Bytes in double quotes for a message, with what cannot be seen spelled
// out: a NUL as \0, other unprintable bytes as \xNN, quote and backslash
// escaped; text beyond about 60 bytes becomes "...". out holds 256.
void quote(const char* s, size_t n, char* out)
{
    char* p = out;
    *p++ = '"';
    for (size_t i = 0; i < n; i++) {
        if (p - out > 240) {
            p += sprintf(p, "...");
            break;
        }
        unsigned char c = (unsigned char)s[i];
        if (c == 0)
            p += sprintf(p, "\\0");
        else if (c == '"' || c == '\\')
            p += sprintf(p, "\\%c", c);
        else if (c < 32 || c >= 127)
            p += sprintf(p, "\\x%02X", c);
        else
            *p++ = (char)c;
    }
    *p++ = '"';
    *p = 0;
}

// A name in quotes, without the NUL bytes that fill the field after it.
void quoted(const char* name, char* out)
{
    int end = NAMELEN;
    while (end > 0 && name[end - 1] == 0)
        end--;
    quote(name, end, out);
}

bool samename(const char* a, const char* b) { return memcmp(a, b, NAMELEN) == 0; }

bool usable(double f) { return f != 0 && std::isfinite(f); }

// What one check run reports into.
struct report {
    FILE* out;
    const char* file;
    int found;
};

void finding(report* r, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

void finding(report* r, const char* fmt, ...)
{
    char line[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);  // only %d and %s, which need no locale
    va_end(ap);
    fprintf(r->out, "%s%s\n", r->file, line);
    r->found++;
}

// A factor in a finding, with the digits a result shows.
struct shown {
    char s[VALUELEN];
    explicit shown(double v) { valuetext(v, s); }
};

// How a base is named in a message: its name, or its number when it has none.
void basetitle(const base* table, int i, char* out)
{
    if (!isemptybase(&table[i]) || table[i].name[0]) {
        char name[UNITNAMELEN];
        unitname(table[i].name, name);
        if (name[0]) {
            quoted(table[i].name, out);
            return;
        }
    }
    sprintf(out, "base %d", i + 1);
}

// Factors of 0 or infinity and names listed twice, in base a.
void checkentries(report* r, const base* table, int a)
{
    const base* A = &table[a];
    char title[256], unit[256];
    basetitle(table, a, title);
    for (int k = 0; k < A->count; k++) {
        const xform* t = &A->xforms[k];
        quoted(t->name, unit);
        if (t->factor == 0)
            finding(r, ": %s to %s has factor 0", title, unit);
        else if (!std::isfinite(t->factor))
            finding(r, ": %s to %s has an infinite factor", title, unit);
        for (int j = 0; j < k; j++)
            if (samename(A->xforms[j].name, t->name)) {
                finding(r, ": %s lists %s twice (transforms %d and %d)", title, unit, j + 1, k + 1);
                break;
            }
    }
}

// Transform ab of base a names base b: checks it against b's own
// transforms, the way back to a and every target both share.
void checkpair(report* r, const base* table, int a, const xform* ab, int b)
{
    const base* A = &table[a];
    const base* B = &table[b];
    char titlea[256], titleb[256], shared[256];
    basetitle(table, a, titlea);
    basetitle(table, b, titleb);
    for (int m = 0; m < B->count; m++) {
        const xform* bx = &B->xforms[m];
        if (!usable(bx->factor))
            continue;
        double via = ab->factor * bx->factor;
        if (samename(bx->name, A->name)) {
            // Each pair once, from the lower base.
            if (a < b && disagree(via, 1))
                finding(r, ": %s to %s is %s, but back is %s: together %s, not 1", titlea, titleb,
                        shown(ab->factor).s, shown(bx->factor).s, shown(via).s);
            continue;
        }
        for (int n = 0; n < A->count; n++) {
            const xform* ax = &A->xforms[n];
            if (usable(ax->factor) && samename(ax->name, bx->name) && disagree(via, ax->factor)) {
                quoted(bx->name, shared);
                finding(r, ": %s to %s to %s gives %s, but %s to %s is %s", titlea, titleb, shared,
                        shown(via).s, titlea, shared, shown(ax->factor).s);
            }
        }
    }
}

// Every transform of base a that is named like another base unit.
void checkroutes(report* r, const base* table, int a)
{
    const base* A = &table[a];
    for (int k = 0; k < A->count; k++) {
        const xform* ab = &A->xforms[k];
        if (!usable(ab->factor))
            continue;
        for (int b = 0; b < MAXBASE; b++)
            if (b != a && !isemptybase(&table[b]) && samename(table[b].name, ab->name))
                checkpair(r, table, a, ab, b);
    }
}

// Reads text with the real reader; the first group's base lands in *b.
void readfirst(const char* text, size_t len, base* b)
{
    base scratch[MAXBASE];
    readmemory(text, len, scratch);
    *b = scratch[0];
}

// The names of base i as a save writes them and the reader reads them back:
// the base name on the line after its marker, each transform name in its
// 17-byte field before a factor.
void checknames(report* r, const base* table, int i)
{
    const base* b = &table[i];
    char title[256], was[256], now[256], line[NAMELEN + 8];
    base back;
    basetitle(table, i, title);

    line[0] = '*';
    memcpy(line + 1, b->name, NAMELEN);
    memcpy(line + 1 + NAMELEN, "\r\n", 2);
    readfirst(line, NAMELEN + 3, &back);
    if (!samename(back.name, b->name)) {
        quoted(b->name, was);
        quoted(back.name, now);
        finding(r, ": base %d's name %s reads back as %s after a save", i + 1, was, now);
    }

    for (int k = 0; k < b->count; k++) {
        memcpy(line, "*\r\n", 3);
        memcpy(line + 3, b->xforms[k].name, NAMELEN);
        memcpy(line + 3 + NAMELEN, " 1\r\n", 4);
        readfirst(line, NAMELEN + 7, &back);
        quoted(b->xforms[k].name, was);
        if (back.count == 1 && samename(back.xforms[0].name, b->xforms[k].name))
            continue;
        if (back.count == 1) {
            quoted(back.xforms[0].name, now);
            finding(r, ": %s: transform %s reads back as %s after a save", title, was, now);
        } else {
            finding(r, ": %s: transform %s reads back as %d transforms after a save", title, was,
                    back.count);
        }
    }
}

// A save writes an empty base without its group marker, so the reader
// takes the next base unit for it.
void checkempty(report* r, const base* table)
{
    for (int a = 1; a < MAXBASE; a++) {
        if (!isemptybase(&table[a]))
            continue;
        int last = a;
        while (last + 1 < MAXBASE && isemptybase(&table[last + 1]))
            last++;
        if (last + 1 < MAXBASE) {
            if (last == a)
                finding(r, ": base %d is empty: a save drops it and the base units after it move up",
                        a + 1);
            else
                finding(r, ": bases %d to %d are empty: a save drops them and the base units after "
                           "them move up", a + 1, last + 1);
        }
        a = last;
    }
}

}  // namespace

int checktable(const base* table, const char* file, FILE* out)
{
    report r = {out, file, 0};
    for (int a = 0; a < MAXBASE; a++)
        checkentries(&r, table, a);
    // A transform named like another base unit can be checked against that
    // base's own transforms: the way back, and every target both share.
    for (int a = 0; a < MAXBASE; a++)
        checkroutes(&r, table, a);
    for (int a = 0; a < MAXBASE; a++)
        checknames(&r, table, a);
    checkempty(&r, table);
    return r.found;
}

// The checks of the file's lines. The reader is the one authority on what a
// line gives, so each question is put to it: the whole file read once,
// noting where each part of the table came from, and a line alone (or with
// the lines it may join) behind a group marker, read as a file would be.
// The lines are then passed once, in order; nothing before the current line
// is looked at again, so a file of any size is checked in memory that does
// not grow with it.
namespace {

// What the reading of a text gives up to some point, for comparing one
// text with another.
struct tally {
    int groups = 0;     // base units read
    int total = 0;      // transforms in all of them
    int last = 0;       // transforms in the last base unit read
    bool operator==(const tally&) const = default;
};

constexpr size_t LETGO = 1 << 20;  // bytes of a mapped file let go at a time

// The file's text and what its one reading found.
struct filetext {
    const char* text;
    size_t len;             // cut at the first Ctrl-Z once the pass meets it: nothing after one is read
    const readwatch* watch;
    bool mapped;            // text is a mapping of the file, whose pages may be let go
    size_t released = 0;    // text before this offset is let go already

    // Lets the whole pages of a mapped file in from..to go: a large file
    // would otherwise stay in memory as it is passed.
    void letgo(size_t from, size_t to) const
    {
        size_t page = (size_t)sysconf(_SC_PAGESIZE);
        size_t a = (from + page - 1) / page * page, b = to / page * page;
        if (mapped && a < b)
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
    };
    part parts[MAXBASE * (MAXXFORM + 1)];
    int nparts = 0, counted = 0;  // parts in parts[], and those in now
    tally now;                    // the tally of the text before the offset last asked for

    void sortparts()
    {
        for (int g = 0; g < MAXBASE; g++) {
            if (watch->namedat[g] != UINT64_MAX)
                parts[nparts++] = {watch->namedat[g], g, false};
            for (int k = 0; k < MAXXFORM && watch->xformat[g][k] != UINT64_MAX; k++)
                parts[nparts++] = {watch->xformat[g][k], g, true};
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
    std::string s = "*\n" + std::string(text + from, to - from) + tail;
    base b;
    readfirst(s.data(), s.size(), &b);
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
struct bodytext {
    const filetext* ft;
    size_t from, to;
    size_t pos = 0;  // bytes given so far, the marker's two first
    size_t let;      // the text before this is let go already
};

ssize_t readbodytext(void* cookie, char* buf, size_t n)
{
    bodytext* b = (bodytext*)cookie;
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
// from, gives a transform (groups = false) or begins a second group
// (true). Returns the offset of its start, or to when none does.
size_t firstgiving(filetext& ft, size_t from, size_t to, bool groups)
{
    if (from >= to)
        return to;
    bodytext body = {&ft, from, to, 0, from};
    FILE* f = fopencookie(&body, "r", {readbodytext, nullptr, nullptr, nullptr});
    if (!f)
        return to;
    static base scratch[MAXBASE];
    static readwatch w;
    readwatched(f, scratch, &w);
    fclose(f);
    ft.letgo(body.let, to);
    uint64_t at = groups ? std::min(w.namedat[1], w.xformat[1][0]) : w.xformat[0][0];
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

}  // namespace

int checklines(const char* text, size_t len, bool mapped, const readwatch* watch,
               const base* table, const char* file, FILE* out)
{
    report r = {out, file, 0};
    static filetext ft;  // its parts are some 7 KiB
    ft = filetext{};
    ft.text = text;
    ft.len = len;
    ft.watch = watch;
    ft.mapped = mapped;
    ft.sortparts();
    char q[256];
    // The preamble holds no group: passed over, its lines only counted.
    size_t a = ft.groupstart(0);
    if (a == ft.len)
        return 0;
    while (a > 0 && text[a - 1] != '\n')
        a--;
    size_t number = 1;  // of the line that begins at a
    number += passlines(ft, 0, a);
    size_t ignorefrom = 0;  // lines before this offset are reported already
    bool carried = false;   // the last line with words gives its number to the next
    tally was = ft.upto(a);
    for (size_t e; a < ft.len; a = e, number++, was = ft.upto(a)) {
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
        if (now.groups == 0 || now.groups > was.groups || a < ignorefrom) {
            carried = false;
            continue;  // a base-name line, or reported already
        }
        if (was.last == MAXXFORM) {
            // Everything up to the next group is passed over unread.
            size_t next = now.groups < MAXBASE ? ft.groupstart(now.groups) : ft.len;
            while (next > a && next < ft.len && text[next - 1] != '\n')
                next--;
            size_t at = firstgiving(ft, a, next, false);
            size_t before = passlines(ft, a, at);  // lines before at
            if (at < next) {
                char title[256];
                quoted(table[now.groups - 1].name, title);
                finding(&r, ":%zu: %s holds %d transforms already: every reading ignores the "
                            "transforms from here to the end of its group",
                        number + before, title, MAXXFORM);
            }
            ignorefrom = next;
            if (next > a) {  // the ignored lines, passed over at once
                number += before + passlines(ft, at, next) - 1;
                e = next;
                ft.release(next);
            }
            continue;
        }
        bool several = now.total - was.total > 1, words = hasword(text + a, e - a);
        if (several || words)
            quote(text + a, ft.textend(a, e) - a, q);
        if (several)
            finding(&r, ":%zu: %s gives %d transforms, one after each number", number, q,
                    now.total - was.total);
        if (!words)
            continue;
        // A line that begins with the number of the line before reads
        // otherwise than alone; its own words are not looked at.
        ending how = carried ? ending::taken : endof(ft, a, e);
        carried = how == ending::carried;
        if (how == ending::dropped)
            finding(&r, ":%zu: %s ends in words without a number: every reading drops them",
                    number, q);
    }
    // The reader stops where a group after the 20th would begin.
    if (ft.groupstart(MAXBASE - 1) < ft.len) {
        size_t twentieth = ft.lineend(ft.groupstart(MAXBASE - 1));
        size_t at = firstgiving(ft, twentieth, ft.len, true);
        if (at < ft.len)
            finding(&r, ":%zu: the table holds %d base units already: every reading ignores the "
                        "group that begins here and everything after it",
                    passlines(ft, 0, at) + 1, MAXBASE);
    }
    return r.found;
}

namespace {

// A file's bytes for the checks of its lines: a regular file mapped, so
// that its pages come and go as they are passed; a pipe read into memory,
// since it can be read only once. The table is read from the file itself,
// noting where each part came from.
struct filebytes {
    const char* text = nullptr;
    size_t len = 0;
    bool mapped = false;
    std::string copy;  // a pipe's bytes
    base table[MAXBASE];
    readwatch watch;

    // Returns 0, or 2 after a message on err.
    int open(const char* path, FILE* err)
    {
        int why;
        FILE* f = openfile(path, &why);
        if (!f)
            return cannotread(path, why, err);
        struct stat st;
        errno = 0;
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
            readwatched(f, table, &watch);
            if (ferror(f))
                why = errno ? errno : EIO;
            len = (size_t)st.st_size;
            void* m = len ? mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fileno(f), 0) : MAP_FAILED;
            if (m != MAP_FAILED) {
                text = (const char*)m;
                mapped = true;
            } else if (len && !why) {
                why = errno;
            }
        } else {
            char buf[65536];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, f)) > 0)
                copy.append(buf, n);
            if (ferror(f))
                why = errno ? errno : EIO;
            text = copy.data();
            len = copy.size();
            readmemory(text, len, table, &watch);
        }
        fclose(f);
        return why ? cannotread(path, why, err) : 0;
    }
    ~filebytes()
    {
        if (mapped)
            munmap((void*)text, len);
    }
};

// The alias files, as the conversions read them: lines they cannot read,
// an alias given twice in one file and, for an alias file that goes with
// the table (the table lies in its folder: the shipped aliases beside the
// shipped table, one's own beside one's own), an alias that is a unit name
// of the table but names another unit and an alias whose unit the table
// lacks. Returns how many lines it wrote.
int checkaliases(const base* table, const char* tablepath, FILE* out)
{
    // The table's names as the conversions match an alias's target.
    const units* u = tableunits(table);
    int found = 0;
    for (const char* path : {shippedaliases(), ownaliases()}) {
        aliasfile f;
        if (!path)
            continue;
        safe shown(path);
        report r = {out, shown.s, 0};
        if (!readaliasfile(path, &f)) {
            finding(&r, ": cannot read the aliases: %s", strerror(f.error));
            found += r.found;
            continue;
        }
        // The table goes with the aliases when it lies in their folder.
        auto folderof = [](const char* p) {
            const char* slash = strrchr(p, '/');
            return slash ? std::string(p, slash - p + 1) : std::string("./");
        };
        std::string folder = folderof(path), tablefolder = folderof(tablepath);
        struct stat fa, fb;
        bool together = stat(folder.c_str(), &fa) == 0 && stat(tablefolder.c_str(), &fb) == 0 &&
                        fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
        for (const auto& [line, why] : f.bad)
            finding(&r, ":%ld: %s", line, why.c_str());
        std::unordered_map<std::string, long> seen;  // each alias's first line
        for (const aliasline& a : f.lines) {
            safe al(a.name.c_str()), to(a.target.c_str());
            auto [first, fresh] = seen.emplace(a.name, a.line);
            if (!fresh)
                finding(&r, ":%ld: '%s' is given on line %ld already", a.line, al.s, first->second);
            if (together && isunitname(u, a.name) && a.name != a.target)
                finding(&r, ":%ld: '%s' is a unit of the table itself, so it never names '%s'", a.line,
                        al.s, to.s);
            else if (together && !isunitname(u, a.target))
                finding(&r, ":%ld: '%s' names '%s', which is no unit of the table", a.line, al.s, to.s);
        }
        found += r.found;
    }
    return found;
}

}  // namespace

// A mapped file that another program cuts short while it is read raises
// SIGBUS at the first page past its new end: the check then stops with a
// message instead of a crash.
static sigjmp_buf cutshort;
static void oncutshort(int) { siglongjmp(cutshort, 1); }

int toolcheck(const char* file, FILE* out, FILE* err)
{
    filebytes fb;
    if (fb.open(file, err))
        return 2;
    const base* table = fb.table;
    safe shownfile(file);  // so that one finding stays one line
    fprintf(out, "Checking %s\n", shownfile.s);  // which file the default choice took
    struct sigaction bus = {}, was;
    bus.sa_handler = oncutshort;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, &was);
    if (sigsetjmp(cutshort, 1)) {
        sigaction(SIGBUS, &was, nullptr);
        fflush(out);
        errline(err, "%s was cut short by another program while it was checked", shownfile.s);
        return 2;
    }
    int found = checklines(fb.text, fb.len, fb.mapped, &fb.watch, table, shownfile.s, out);
    sigaction(SIGBUS, &was, nullptr);
    found += checktable(table, shownfile.s, out);
    int bases = 0, xforms = 0;
    for (int b = 0; b < MAXBASE; b++) {
        bases += !isemptybase(&table[b]);
        xforms += table[b].count;
    }
    if (bases == 0) {
        report r = {out, shownfile.s, 0};
        finding(&r, ": holds no base unit: a table begins at the first \"*\" of its file");
        found += r.found;
    }
    found += checkaliases(table, file, out);
    fprintf(out, "%s: %d finding%s in %d base units and %d transforms\n", shownfile.s, found,
            found == 1 ? "" : "s", bases, xforms);
    return found ? 1 : 0;
}
