// The configuration reader: opens the chosen file (table/place.cpp chooses
// it) for reading and fills the unit table from it, noting what the save
// will check. It never fails and shows nothing; what it cannot use it
// passes over. Memory use does not depend on the input.
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "util/cnum.h"
#include "table/table.h"

namespace {

constexpr int EOFC = -1;        // end of the readable content
constexpr int BUFSIZE = 65536;  // bytes fetched from the stream at a time
constexpr int KEEPDIGITS = 800; // more significant digits than can change a double

// Sixteen bytes of the buffer, and a mask over them (a lane that holds is
// all ones), for looking at runs of bytes a block at a time.
typedef unsigned char bytes16 __attribute__((vector_size(16)));
typedef signed char mask16 __attribute__((vector_size(16)));

// The rules for the bytes of an entry, each for one byte (an int) and for
// sixteen at a time (a bytes16, giving a mask16).
// A blank or NUL between a name and its number:
template <class T> constexpr auto isgap(T c) { return (c == ' ') | (c == 0); }
// A byte that may go on a name (get() never returns '\r' or Ctrl-Z):
template <class T> constexpr auto inname(T c) { return (isgap(c) == 0) & (c != '*') & (c != '\n'); }
// A digit or point of a number's mantissa:
template <class T> constexpr auto inmantissa(T c) { return ((c >= '0') & (c <= '9')) | (c == '.'); }

bool isword(int c) { return c != EOFC && inname(c); }
bool isspace_(int c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isdigit_(int c) { return c >= '0' && c <= '9'; }

// Kinds of byte that bytes::take() passes over in runs.
enum class kind { name, gap, mantissa };

// Whether byte c, or each lane of c, is of kind k. A carriage return or
// Ctrl-Z is of none: only get() deals with them.
template <class T> auto ofkind(T c, kind k)
{
    auto ctl = (c == '\r') | (c == CTRLZ);
    switch (k) {
    case kind::name:
        return inname(c) & (ctl == 0);
    case kind::gap:
        return isgap(c) & (ctl == 0);
    default:
        return inmantissa(c) & (ctl == 0);
    }
}

// Bytes of a stream as the file format sees them: carriage returns dropped,
// a Ctrl-Z or a read error ending the content, one byte of put-back.
struct bytes {
    FILE* file;
    unsigned char buf[BUFSIZE];
    int pos = 0, len = 0;  // the next byte to read in buf, and the end of what it holds
    bool ended = false;
    tailsum* sum;  // every byte fetched is added to it, when there is one
    readwatch* watch;  // told where the table's parts came from, when there is one
    int group = 0;     // the group being read, for the watch
    uint64_t fetched = 0;  // bytes of the stream before buf
    uint64_t zat = NOWHERE;  // the offset of the Ctrl-Z that ended the content, if one did

    bytes(FILE* f, tailsum* s, readwatch* w) : file(f), sum(s), watch(w) {}

    bool fill()
    {
        if (ended)
            return false;
        size_t n = fread(buf, 1, sizeof buf, file);
        if (n == 0) {
            ended = true;  // end of file and read errors alike
            return false;
        }
        if (sum)
            sum->add(buf, n);
        fetched += len;
        pos = 0;
        len = (int)n;
        return true;
    }

    // Ends the content at the Ctrl-Z in buf[i]. Nothing after it is read;
    // lastat() is then its offset.
    void ctrlz(int i)
    {
        zat = fetched + i;
        ended = true;
        pos = len = i + 1;
    }

    // The stream offset of the byte get() returned last, or, once the
    // content has ended, of the last byte fetched (the Ctrl-Z, if one ended
    // it). After an unget() it is that of the byte before the one put back.
    uint64_t lastat() const { return fetched + pos - 1; }

    int get()
    {
        for (;;) {
            if (pos == len && !fill())
                return EOFC;
            int c = buf[pos++];
            if (c == '\r')
                continue;
            if (c == CTRLZ) {
                ctrlz(pos - 1);
                return EOFC;
            }
            return c;
        }
    }

    // Puts back c, the byte get() returned last: it is still in buf, just
    // before pos. At the end of the content there is nothing to put back.
    void unget(int c)
    {
        if (c != EOFC)
            pos--;
    }

    // Lanes 8h to 8h+7 of a mask as a word, the first lane lowest.
    static uint64_t half(mask16 v, int h)
    {
        uint64_t w;
        memcpy(&w, (const char*)&v + 8 * h, 8);
        if constexpr (std::endian::native == std::endian::big)
            w = __builtin_bswap64(w);
        return w;
    }

    // Takes at once the bytes from the next one on that buf holds, for as
    // long as each is of kind k, sixteen at a time while buf holds them.
    // Returns where they begin in buf; *n becomes how many. The next get()
    // reads the byte after them.
    const unsigned char* take(kind k, int* n)
    {
        const unsigned char* from = buf + pos;
        const unsigned char* p = from;
        const unsigned char* end = buf + len;
        for (; end - p >= 16; p += 16) {
            bytes16 x;
            memcpy(&x, p, 16);
            mask16 in = ofkind(x, k);
            uint64_t out = ~half(in, 0);
            if (out) {
                p += std::countr_zero(out) / 8;
                break;
            }
            out = ~half(in, 1);
            if (out) {
                p += 8 + std::countr_zero(out) / 8;
                break;
            }
        }
        if (end - p < 16)  // else the stop was found above
            while (p < end && ofkind((int)*p, k))
                p++;
        *n = (int)(p - from);
        pos += *n;
        return from;
    }

    // c, a word byte just read, begins an entry. Passes over the rest of its
    // line and the whole lines after it in the buffer for as long as each is
    // one that the entry rules drop: no "*" or Ctrl-Z, and no blank or NUL
    // followed by what might begin a number (a digit, point, sign, control
    // byte or line end). Such a line adds nothing and leaves the reader at
    // the start of the next line, just as reading it byte by byte would.
    // Files can hold megabytes of such lines, so sixteen bytes are looked at
    // a time. Returns false, consuming nothing, when not even the first line
    // qualifies; on true the next get() reads the byte after the last line
    // end passed.
    bool droplines(int c)
    {
        if (!isword(c))
            return false;
        const unsigned char* p = buf + pos;
        const unsigned char* end = buf + len;
        const unsigned char* next = p;  // just after the last line end passed
        uint64_t gapbefore = 0;         // all ones when the byte before p was blank or NUL
        for (; end - p >= 16; p += 16) {
            bytes16 x;
            memcpy(&x, p, 16);
            mask16 gap = isgap(x);
            mask16 maynumber = ((x < 0x21) & ~gap) | ((x >= '*') & (x <= '9'));
            mask16 stop = (x == '*') | (x == CTRLZ);
            mask16 lf = x == '\n';
            uint64_t g[2], m[2], s[2], l[2];
            for (int h = 0; h < 2; h++) {
                g[h] = half(gap, h);
                m[h] = half(maynumber, h);
                s[h] = half(stop, h);
                l[h] = half(lf, h);
            }
            uint64_t bad[2] = {s[0] | (((g[0] << 8) | gapbefore) & m[0]),
                               s[1] | (((g[1] << 8) | (g[0] >> 56)) & m[1])};
            gapbefore = g[1] >> 56;
            if (bad[0]) {
                l[0] &= (bad[0] & -bad[0]) - 1;  // only line ends before the first bad byte
                l[1] = 0;
            } else if (bad[1]) {
                l[1] &= (bad[1] & -bad[1]) - 1;
            }
            if (l[1])
                next = p + 8 + (63 - std::countl_zero(l[1])) / 8 + 1;
            else if (l[0])
                next = p + (63 - std::countl_zero(l[0])) / 8 + 1;
            if (bad[0] | bad[1])
                break;
        }
        if (next == buf + pos)
            return false;
        pos = (int)(next - buf);
        return true;
    }

    // Passes over everything up to and including the next "*", which
    // lastat() is then the offset of. Returns false when the content ends
    // first. Preambles and ignored tails can be large, so this scans whole
    // buffers instead of byte by byte.
    bool skiptostar()
    {
        for (;;) {
            if (pos == len && !fill())
                return false;
            const unsigned char* from = buf + pos;
            size_t n = len - pos;
            size_t at = firstmark(from, n);
            if (at < n && from[at] == CTRLZ) {
                ctrlz(pos + (int)at);
                return false;
            }
            pos += at;
            if (at < n) {
                pos++;
                return true;
            }
        }
    }
};

// The digits and points of a number's mantissa, from c on: only what can
// decide the value is kept, the first KEEPDIGITS significant digits, whether
// any later digit was not zero, and the decimal exponent of the first.
struct mantissa {
    char digits[KEEPDIGITS];
    int kept = 0;
    bool sticky = false;     // a dropped significant digit was not zero
    bool anydigit = false;   // there is a digit, so the number is well formed
    bool wellformed = true;  // no second point came before the run's end
    bool point = false;      // a point has been met
    long long dexp = 0;      // value = 0.digits * 10^dexp
};

// Adds p[0..n), digits and points of the run, to m, a stretch of digits
// at a time.
void adddigits(mantissa* m, const unsigned char* p, int n)
{
    const unsigned char* end = p + n;
    while (p < end && m->wellformed) {
        if (*p == '.') {
            if (m->point)
                m->wellformed = false;  // a second point ends the number
            m->point = true;
            p++;
            continue;
        }
        const unsigned char* dot = (const unsigned char*)memchr(p, '.', end - p);
        const unsigned char* stop = dot ? dot : end;
        m->anydigit = true;
        if (m->kept == 0) {
            // Zeros before the first significant digit only move the point.
            const unsigned char* z = p;
            while (z < stop && *z == '0')
                z++;
            if (m->point)
                m->dexp -= z - p;
            p = z;
        }
        int k = (int)(stop - p);
        int keep = k < KEEPDIGITS - m->kept ? k : KEEPDIGITS - m->kept;
        memcpy(m->digits + m->kept, p, keep);
        m->kept += keep;
        for (const unsigned char* q = p + keep; q < stop; q++)
            if (*q != '0')
                m->sticky = true;
        if (!m->point)
            m->dexp += k;
        p = stop;
    }
}

// Reads the run of digits and points that begins with c into m. Returns the
// byte after the run.
int readmantissa(bytes& in, int c, mantissa* m)
{
    for (; inmantissa(c); c = in.get()) {
        in.unget(c);  // taken again with the run it begins
        int n;
        const unsigned char* run = in.take(kind::mantissa, &n);
        adddigits(m, run, n);
    }
    return c;
}

// Reads what follows an exponent letter: when a sign or digit comes first,
// that character and the digits and points after it. *e becomes the
// exponent of the well-formed part, or stays 0 when it has no digit.
// Returns the byte after what was read.
int readexponent(bytes& in, long long* e)
{
    int c = in.get();
    if (c != '+' && c != '-' && !isdigit_(c))
        return c;
    bool neg = c == '-';
    bool wellformed = true;
    if (!isdigit_(c))
        c = in.get();
    for (; inmantissa(c); c = in.get()) {
        if (c == '.')
            wellformed = false;
        if (wellformed && *e < 1000000000)
            *e = *e * 10 + (c - '0');
    }
    if (neg)
        *e = -*e;
    return c;
}

// The nearest double to n * 2^e (n < 2^128), where sticky says that the
// exact value is a little more than n: the bits past the 53 kept rounded
// to the nearest, a tie to the even.
double nearest(unsigned __int128 n, bool sticky, int e)
{
    uint64_t high = (uint64_t)(n >> 64);
    int len = high ? 128 - std::countl_zero(high) : 64 - std::countl_zero((uint64_t)n);
    if (len > 53) {
        int drop = len - 53;
        unsigned __int128 rest = n & (((unsigned __int128)1 << drop) - 1), half = (unsigned __int128)1 << (drop - 1);
        n >>= drop;
        e += drop;
        if (rest > half || (rest == half && (sticky || (n & 1))))
            n++;  // 2^53 at most, which a double holds too
    }
    return ldexp((double)(uint64_t)n, e);
}

// The powers of five that fit in 64 bits, 5^0 to 5^27.
struct fives {
    uint64_t of[28] = {};

    constexpr fives()
    {
        of[0] = 1;
        for (int i = 1; i < 28; i++)
            of[i] = of[i - 1] * 5;
    }
};
constexpr fives FIVES;

// The value of the digits d..d+kept as a whole number, times 10^shift,
// rounded once, when the digits fit in 64 bits and 5^|shift| does too:
// 10^s is 5^s * 2^s, so the work is one product or quotient of integers.
// Most factors people write (and the up to 17 digits a save writes back)
// are of this kind. Returns false for the others.
bool shortdecimal(const char* d, int kept, long long shift, double* v)
{
    if (kept > 19 || shift < -27 || shift > 27)
        return false;
    uint64_t whole = 0;
    for (int i = 0; i < kept; i++)
        whole = whole * 10 + (uint64_t)(d[i] - '0');
    uint64_t five = FIVES.of[shift < 0 ? -shift : shift];
    if (shift >= 0) {
        *v = nearest((unsigned __int128)whole * five, false, (int)shift);
        return true;
    }
    // The dividend as wide as 128 bits allow, so that the quotient has
    // more bits than a double keeps; a remainder means the cut was inexact.
    int up = std::countl_zero(whole) + 63;
    unsigned __int128 n = (unsigned __int128)whole << up;
    unsigned __int128 q = n / five;
    *v = nearest(q, q * five != n, (int)shift - up);
    return true;
}

// The value of a mantissa with some significant digit, times 10^e.
double decimalvalue(bool neg, const mantissa& m, long long e)
{
    long long dexp = m.dexp;
    if (m.wellformed)
        dexp += e;
    if (dexp > 100000)
        dexp = 100000;
    if (dexp < -100000)
        dexp = -100000;
    double v;
    if (!m.sticky && shortdecimal(m.digits, m.kept, dexp - m.kept, &v))
        return neg ? -v : v;

    char text[KEEPDIGITS + 32];
    int n = 0;
    if (neg)
        text[n++] = '-';
    text[n++] = '0';
    text[n++] = '.';
    memcpy(text + n, m.digits, m.kept);
    n += m.kept;
    if (m.sticky)
        text[n++] = '1';
    snprintf(text + n, sizeof text - n, "e%lld", dexp);
    return cstrtod(text, nullptr);
}

// The number search after an entry's name: white space, an optional sign,
// then digits and points, once an exponent letter (taken even with nothing
// after it) and, when a sign or digit follows it, that character and more
// digits and points. The value is that of the longest well-formed decimal at
// the run's start. The byte after the run, or the byte where the search
// failed, is put back; a sign read before a failure stays consumed. Returns
// false when no number is found; on true *endat becomes the offset of the
// byte put back, or at the end of the content bytes::lastat().
bool findfactor(bytes& in, double* value, uint64_t* endat)
{
    int c = in.get();
    while (isspace_(c))
        c = in.get();
    bool neg = false;
    if (c == '+' || c == '-') {
        neg = c == '-';
        c = in.get();
    }
    if (!inmantissa(c)) {
        in.unget(c);
        return false;
    }
    mantissa m;
    c = readmantissa(in, c, &m);
    long long e = 0;
    if (c == 'e' || c == 'E')
        c = readexponent(in, &e);
    *endat = in.lastat();
    in.unget(c);

    if (!m.anydigit)
        *value = 0;  // points alone
    else if (m.kept == 0)
        *value = neg ? -0.0 : 0.0;
    else
        *value = decimalvalue(neg, m, e);
    return true;
}

void store(base* b, const char* name, int len, double factor)
{
    xform* x = &b->xforms[b->count++];
    memset(x->name, 0, NAMELEN);
    memcpy(x->name, name, len);
    x->factor = factor;
}

// The first byte of the next line that is not empty.
int nextline(bytes& in)
{
    int c;
    do
        c = in.get();
    while (c == '\n');
    return c;
}

// An entry's name as it is read: the bytes that fit, and whether one did not.
struct entryname {
    char text[NAMELEN];
    int len = 0;
    bool cut = false;

    void add(const void* p, int n)
    {
        int k = n < NAMELEN - len ? n : NAMELEN - len;
        memcpy(text + len, p, k);
        len += k;
        if (k < n)
            cut = true;
    }
};

// Reads one entry into b from c, the first byte of a line: a name, then
// after its blanks and NULs the number. When something other than a number
// follows the blanks and it could go on a name, the name takes a blank and
// goes on from the byte where the search stopped, also on a later line.
// Returns the byte that begins the line after the entry, "*" when a group
// marker has been read instead, or EOFC. A full group passes over
// everything up to the next marker.
int readentry(bytes& in, base* b, int c)
{
    entryname name;
    for (;;) {
        // A name's bytes and the blanks after it are taken in runs.
        for (int n; isword(c); c = in.get()) {
            in.unget(c);  // taken again with the run it begins
            const unsigned char* run = in.take(kind::name, &n);
            name.add(run, n);
        }
        int met = c;  // the byte that decides how the entry goes on
        bool more = false;
        if (isgap(c)) {
            for (int n; isgap(c); c = in.get())
                in.take(kind::gap, &n);
            met = c;
            in.unget(c);
            double v;
            uint64_t at;
            if (findfactor(in, &v, &at)) {
                store(b, name.text, name.len, v);
                if (in.watch) {
                    in.watch->xformat[in.group][b->count - 1] = at;
                    if (name.cut)
                        in.watch->xformcut[in.group] |= (uint16_t)(1u << (b->count - 1));
                }
            } else if (isword(met)) {
                name.add(" ", 1);
                more = true;
            } else if (met == '*') {
                in.get();  // the marker that the failed search left unread
            }
        }
        if (b->count == MAXXFORM)
            return in.skiptostar() ? '*' : EOFC;
        if (met == '*')
            return '*';
        c = nextline(in);
        if (!more || c == '*' || c == EOFC)
            return c;
    }
}

// Reads the entries of group b from c, the first byte of the line after its
// name, up to the next group marker or the end. Returns true when a marker
// has been read, so another group may follow.
bool readentries(bytes& in, base* b, int c)
{
    for (;;) {
        // Lines of names without numbers are passed over in bulk.
        c = in.droplines(c) ? nextline(in) : readentry(in, b, c);
        if (c == '*')
            return true;
        if (c == EOFC)
            return false;
    }
}

// Reads groups into the table from the first group marker on, up to
// MAXBASE of them. Returns how many were read. *start becomes where the
// table starts, as findstart (table/copy.cpp) finds it.
int readgroups(bytes& in, base* table, tablestart* start)
{
    start->star = in.skiptostar();
    if (!start->star) {
        start->at = in.zat != NOWHERE ? in.zat : in.fetched + in.len;
        return 0;
    }
    start->at = in.lastat() + 1;
    for (int groups = 0;; groups++) {
        // Just past a group marker; a run of markers counts as one.
        uint64_t marker = in.lastat();
        int c;
        do
            c = in.get();
        while (c == '*');
        if (c == EOFC)
            return groups;
        if (groups == MAXBASE) {
            if (in.watch)
                in.watch->stopat = marker;
            return groups;
        }
        base* b = &table[groups];
        clearbase(b);
        in.group = groups;
        for (int n = 0; c != '\n' && c != EOFC; c = in.get())
            if (n < NAMELEN) {
                if (c && in.watch && in.watch->namedat[groups] == NOWHERE)
                    in.watch->namedat[groups] = in.lastat();
                b->name[n++] = (char)c;
            } else if (in.watch) {
                in.watch->namecut[groups] = true;
            }
        if (!readentries(in, b, nextline(in)))
            return groups + 1;
    }
}

// Reads the table from file, adding every byte fetched to sum when there
// is one. Returns where the table starts.
tablestart readsummed(FILE* file, base* table, tailsum* sum, readwatch* watch = nullptr)
{
    bytes in(file, sum, watch);
    tablestart start;
    for (int i = readgroups(in, table, &start); i < MAXBASE; i++)
        clearbase(&table[i]);
    if (watch)
        watch->ctrlzat = in.zat;
    return start;
}

}  // namespace

void readtable(FILE* file, base* table) { readsummed(file, table, nullptr); }

void readwatched(FILE* file, base* table, readwatch* watch)
{
    *watch = readwatch{};
    readsummed(file, table, nullptr, watch);
}

// Opened without waiting: a FIFO with no writer yet must not hold up the
// start, and only a regular file or a pipe can hold a table (a directory or
// a device would fail or never end).
FILE* openconfig(const char* path)
{
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    // A pipe is then read to its end, which its reads must wait for.
    else if (fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    FILE* file = err ? nullptr : fdopen(fd, "r");
    if (!file) {
        if (!err)
            err = errno;
        close(fd);
        errno = err;
    }
    return file;
}

FILE* loadconfig(base* table, cfgstate* cf)
{
    configname = cf->name;
    cf->read = readstate();
    readstate* read = &cf->read;
    FILE* file = cf->file = openconfig(cf->name);
    if (!file) {
        read->openerr = errno;
        for (int i = 0; i < MAXBASE; i++)
            clearbase(&table[i]);
        return nullptr;
    }
    // What the save will compare: the file's identity and times, and a sum
    // of all its bytes after the preamble, the part past the table as well.
    struct stat st;
    bool known = fstat(fileno(file), &st) == 0;
    read->start = readsummed(file, table, &read->sum);
    static unsigned char rest[BUFSIZE];
    size_t n;
    while ((n = fread(rest, 1, sizeof rest, file)) > 0)
        read->sum.add(rest, n);
    read->regular = known && S_ISREG(st.st_mode);
    read->whole = known && !ferror(file);
    if (known) {
        read->settled = hassettled(st);
        read->st = st;
    }
    return file;
}
