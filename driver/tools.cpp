// What the modes for scripts and table curators share, the table listing,
// and the check of a table and its file for entries that disagree, lines
// the reading drops and entries that will not survive a save. Everything is
// read with the screen program's own reader; nothing touches the terminal.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "driver/tools.h"
#include "screen/screen.h"
#include "table/cnum.h"
#include "table/msg.h"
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

int readfile(const char* path, base* table, FILE* err)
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

// The whole file as bytes, for the checks that look at its lines. Returns
// 0, or 2 after a message on err.
static int readtext(const char* path, std::string* text, FILE* err)
{
    int why;
    FILE* f = openfile(path, &why);
    if (!f)
        return cannotread(path, why, err);
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        text->append(buf, n);
    if (ferror(f))
        why = errno ? errno : EIO;
    fclose(f);
    return why ? cannotread(path, why, err) : 0;
}

// The table that text holds, read by the real reader.
static void readmemory(const char* text, size_t len, base* table)
{
    // fmemopen refuses an empty buffer; an empty text is an empty table.
    FILE* f = len ? fmemopen((void*)text, len, "r") : nullptr;
    if (!f) {
        for (int i = 0; i < MAXBASE; i++)
            clearbase(&table[i]);
        return;
    }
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
    if (readfile(file, table, err))
        return 2;
    for (const base& b : table) {
        char bname[UNITNAMELEN], name[UNITNAMELEN], factor[32];
        unitname(b.name, bname);
        if (bname[0])
            fprintf(out, "%s\t%s\t1\n", bname, bname);
        for (int k = 0; k < b.count; k++) {
            unitname(b.xforms[k].name, name);
            *std::to_chars(factor, factor + sizeof factor - 1, b.xforms[k].factor).ptr = 0;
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
    char ta[256], n1[256];
    basetitle(table, a, ta);
    for (int k = 0; k < A->count; k++) {
        const xform* t = &A->xforms[k];
        quoted(t->name, n1);
        if (t->factor == 0)
            finding(r, ": %s to %s has factor 0", ta, n1);
        else if (!std::isfinite(t->factor))
            finding(r, ": %s to %s has an infinite factor", ta, n1);
        for (int j = 0; j < k; j++)
            if (samename(A->xforms[j].name, t->name)) {
                finding(r, ": %s lists %s twice (transforms %d and %d)", ta, n1, j + 1, k + 1);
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
    char ta[256], tb[256], tx[256];
    basetitle(table, a, ta);
    basetitle(table, b, tb);
    for (int m = 0; m < B->count; m++) {
        const xform* bx = &B->xforms[m];
        if (!usable(bx->factor))
            continue;
        double via = ab->factor * bx->factor;
        if (samename(bx->name, A->name)) {
            // Each pair once, from the lower base.
            if (a < b && disagree(via, 1))
                finding(r, ": %s to %s is %s, but back is %s: together %s, not 1", ta, tb,
                        shown(ab->factor).s, shown(bx->factor).s, shown(via).s);
            continue;
        }
        for (int n = 0; n < A->count; n++) {
            const xform* ax = &A->xforms[n];
            if (usable(ax->factor) && samename(ax->name, bx->name) && disagree(via, ax->factor)) {
                quoted(bx->name, tx);
                finding(r, ": %s to %s to %s gives %s, but %s to %s is %s", ta, tb, tx,
                        shown(via).s, ta, tx, shown(ax->factor).s);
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
// line gives, so each question is put to it: the text up to the end of a
// line, or a line alone behind a group marker, read as a file would be.
namespace {

// What the reading of a text gives, for comparing one text with another.
struct tally {
    int groups = 0;     // base units read
    int total = 0;      // transforms in all of them
    int last = 0;       // transforms in the last base unit read
    bool operator==(const tally&) const = default;
};

tally tallyof(const char* text, size_t len)
{
    base table[MAXBASE];
    readmemory(text, len, table);
    tally t;
    // The reader leaves every record after the last group empty, but a
    // group may be empty too: count up to the last record not empty.
    for (int i = 0; i < MAXBASE; i++)
        if (!isemptybase(&table[i])) {
            t.groups = i + 1;
            t.last = table[i].count;
        }
    for (const base& b : table)
        t.total += b.count;
    return t;
}

// The lines of a text: where each begins, and the tally of the text up to
// the end of each. The tally only grows as the text grows by whole lines,
// so lines between two equal tallies share it and are never read apart.
struct lines {
    const char* text;
    std::vector<size_t> start;  // start[k] of line k (0-based); start[n] = the end
    std::vector<tally> upto;    // the tally of the text up to the end of line k

    size_t end(size_t k) const { return start[k + 1]; }
    size_t textend(size_t k) const  // the end of line k without its line end
    {
        size_t e = end(k);
        while (e > start[k] && (text[e - 1] == '\n' || text[e - 1] == '\r'))
            e--;
        return e;
    }
    size_t size() const { return start.size() - 1; }

    void fill(size_t lo, size_t hi)  // upto[lo] and upto[hi] are known
    {
        if (hi - lo < 2)
            return;
        if (upto[lo] == upto[hi]) {
            for (size_t k = lo + 1; k < hi; k++)
                upto[k] = upto[lo];
            return;
        }
        size_t mid = (lo + hi) / 2;
        upto[mid] = tallyof(text, end(mid));
        fill(lo, mid);
        fill(mid, hi);
    }

    lines(const char* t, size_t len) : text(t)
    {
        // Nothing after a Ctrl-Z is ever read.
        const void* z = memchr(t, CTRLZ, len);
        if (z)
            len = (const char*)z - t;
        for (size_t i = 0; i < len; i++)
            if (i == 0 || t[i - 1] == '\n')
                start.push_back(i);
        start.push_back(len);
        upto.resize(size());
        if (size() == 0)
            return;
        upto[0] = tallyof(t, end(0));
        upto[size() - 1] = tallyof(t, len);
        fill(0, size() - 1);
    }

    tally before(size_t k) const { return k ? upto[k - 1] : tally{}; }
};

// A group marker and line end, then the given lines: they are read as the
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

// How line k of a group's body ends.
enum class ending {
    taken,    // in a number, or in words that a number follows
    dropped,  // in words that no number follows, which every reading drops
    carried,  // in words and blanks that take the number on the next line
};

// With a number after them, words at the end of a line would make a
// transform of their own, so the reader drops them. Words that end in
// blanks may yet take a number from the next line that holds anything;
// then the line and that line together give other transforms than that
// line alone.
ending endof(const lines& ls, size_t k)
{
    const char* t = ls.text;
    size_t a = ls.start[k], n = ls.textend(k);
    base alone = readbody(t, a, n, "\n");
    base more = readbody(t, a, n, " 1\n");
    if (more.count <= alone.count || more.xforms[more.count - 1].name[0] == 0)
        return ending::taken;
    if (n == a || (t[n - 1] != ' ' && t[n - 1] != 0))
        return ending::dropped;
    size_t next = k + 1;
    while (next < ls.size() && !hasword(t + ls.start[next], ls.end(next) - ls.start[next]))
        next++;
    if (next == ls.size())
        return ending::dropped;
    base both = readbody(t, a, ls.end(next));
    base after = readbody(t, ls.start[k + 1], ls.end(next));
    bool apart = both.count == alone.count + after.count &&
                 samexforms(both.xforms + alone.count, after.xforms, after.count);
    return apart ? ending::dropped : ending::carried;
}

// The first line from k on whose text, read as a group's body from line k,
// gives a transform (groups = false) or begins a second group (true).
// Returns ls.size() when none does.
size_t firstgiving(const lines& ls, size_t k, bool groups)
{
    auto gives = [&](size_t upto) {
        std::string s = "*\n" + std::string(ls.text + ls.start[k], ls.end(upto) - ls.start[k]);
        tally t = tallyof(s.data(), s.size());
        return groups ? t.groups > 1 : t.total > 0;
    };
    if (k >= ls.size() || !gives(ls.size() - 1))
        return ls.size();
    size_t lo = k, hi = ls.size() - 1;  // the answer lies in lo..hi
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (gives(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The line's text, trimmed of its line end, quoted for a message.
void quotedline(const lines& ls, size_t k, char* out)
{
    quote(ls.text + ls.start[k], ls.textend(k) - ls.start[k], out);
}

}  // namespace

int checklines(const char* text, size_t len, const char* file, FILE* out)
{
    report r = {out, file, 0};
    lines ls(text, len);
    char q[256], title[256];
    size_t ignorefrom = 0;  // lines before this are known to be ignored already
    bool carried = false;   // the last line with words gives its number to the next
    for (size_t k = 0; k < ls.size(); k++) {
        tally was = ls.before(k), now = ls.upto[k];
        if (now.groups == 0 || now.groups > was.groups || k < ignorefrom) {
            carried = false;
            continue;  // the preamble, a base-name line, or reported already
        }
        if (was.last == MAXXFORM) {
            // Everything up to the next group is passed over unread.
            size_t at = firstgiving(ls, k, false);
            size_t next = k;
            while (next < ls.size() && ls.upto[next].groups == now.groups)
                next++;
            if (at < next) {
                base all[MAXBASE];
                readmemory(text, ls.end(k), all);
                quoted(all[now.groups - 1].name, title);
                finding(&r, ":%zu: %s holds %d transforms already: every reading ignores the "
                            "transforms from here to the end of its group",
                        at + 1, title, MAXXFORM);
            }
            ignorefrom = next;
            continue;
        }
        quotedline(ls, k, q);
        if (now.total - was.total > 1)
            finding(&r, ":%zu: %s gives %d transforms, one after each number", k + 1, q,
                    now.total - was.total);
        if (!hasword(text + ls.start[k], ls.end(k) - ls.start[k]))
            continue;
        // A line that begins with the number of the line before reads
        // otherwise than alone; its own words are not looked at.
        ending e = carried ? ending::taken : endof(ls, k);
        carried = e == ending::carried;
        if (e == ending::dropped)
            finding(&r, ":%zu: %s ends in words without a number: every reading drops them", k + 1,
                    q);
    }
    // The reader stops where a group after the 20th would begin.
    size_t twentieth = 0;
    while (twentieth < ls.size() && ls.upto[twentieth].groups < MAXBASE)
        twentieth++;
    if (twentieth < ls.size()) {
        size_t at = firstgiving(ls, twentieth + 1, true);
        if (at < ls.size())
            finding(&r, ":%zu: the table holds %d base units already: every reading ignores the "
                        "group that begins here and everything after it",
                    at + 1, MAXBASE);
    }
    return r.found;
}

int toolcheck(const char* file, FILE* out, FILE* err)
{
    std::string text;
    if (readtext(file, &text, err))
        return 2;
    base table[MAXBASE];
    readmemory(text.data(), text.size(), table);
    safe shownfile(file);  // so that one finding stays one line
    fprintf(out, "Checking %s\n", shownfile.s);  // which file the default choice took
    int found = checklines(text.data(), text.size(), shownfile.s, out);
    found += checktable(table, shownfile.s, out);
    int bases = 0, xforms = 0;
    for (const base& b : table) {
        bases += !isemptybase(&b);
        xforms += b.count;
    }
    fprintf(out, "%s: %d finding%s in %d base units and %d transforms\n", shownfile.s, found,
            found == 1 ? "" : "s", bases, xforms);
    return found ? 1 : 0;
}
