// --convert: one question from the command line's words, or a batch of
// them, one a line, from standard input, each answered as it comes on one
// line of its own. Both read the table and the aliases once, into the
// units record they own.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "cli/alias.h"
#include "cli/cli.h"

namespace {

constexpr int BATCHLINELEN = 65536;  // bytes of a batch line kept, its end among them

// Lines of a stream, read straight from its descriptor. Before it waits
// for more input it flushes out, so that a program that sends one question
// and waits gets its answer, while a file of questions is answered in full
// buffers.
struct linereader {
    int fd;
    FILE* out;
    char buf[BATCHLINELEN];
    size_t pos = 0, len = 0;
    bool eof = false;
    bool skipping = false;  // passing over the rest of a line too long to keep

    // The next line without its line end, or nullptr at the end; *linelen is
    // its length, which a NUL byte in it does not end. A line longer than
    // the buffer comes back cut, with *cut set.
    char* next(bool* cut, size_t* linelen)
    {
        *cut = false;
        for (;;) {
            char* nl = (char*)memchr(buf + pos, '\n', len - pos);
            if (skipping) {
                pos = nl ? (size_t)(nl + 1 - buf) : len;
                skipping = !nl;
                if (nl)
                    continue;
            } else if (nl || (eof && pos < len) || (pos == 0 && len == sizeof buf - 1)) {
                char* line = buf + pos;
                char* end = nl ? nl : buf + len;
                *cut = skipping = !nl && !eof;
                pos = nl ? (size_t)(nl + 1 - buf) : len;
                *end = 0;
                *linelen = (size_t)(end - line);
                return line;
            }
            if (eof)
                return nullptr;
            memmove(buf, buf + pos, len - pos);
            len -= pos;
            pos = 0;
            fflush(out);
            ssize_t n = read(fd, buf + len, sizeof buf - 1 - len);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                eof = true;
            else
                len += n;
        }
    }
};

// One batch line, "QTY FROM TO" with blanks or tabs around QTY, asked.
// Its answer is one line: a question without TO, whose table takes many,
// is refused (the asker is oneline, which the table's heading checks).
asked askline(const asker* a, units* u, char* line)
{
    char* p = line;
    while (*p == ' ' || *p == '\t')
        p++;
    char* qty = p;
    while (*p && *p != ' ' && *p != '\t')
        p++;
    if (*p)
        *p++ = 0;
    while (*p == ' ' || *p == '\t')
        p++;
    asked got;
    if (askform(a, u, qty, p, &got))  // temperatures, fuel economy, sums (forms.cpp)
        return got;
    question k = {qty, NOUNIT, NOUNIT};
    got = readunits(a, u, p, &k);
    return got == asked::answered ? answer(a, u, &k) : got;
}

// r's question as a batch line would give it, into *rest, which the
// caller frees: a word that holds a blank was quoted as one name, so a tab
// keeps FROM and TO apart as typed. Returns false after a message on
// a->err for an empty word, which names nothing.
bool questionline(const asker* a, const request* r, char** rest)
{
    const char* const* words = r->words;
    int nwords = r->nwords;
    bool quoted = false;
    size_t size = 2;  // a lone FROM's tab, and the end
    for (int i = 0; i < nwords; i++) {
        if (!*words[i]) {
            complain(a, "an empty word where a unit's name is wanted");
            return false;
        }
        quoted |= nwords == 2 && strpbrk(words[i], " \t");
        size += strlen(words[i]) + 1;
    }
    char* s = *rest = (char*)malloc(size);
    if (!s) {
        complain(a, "%s", strerror(ENOMEM));
        return false;
    }
    for (int i = 0; i < nwords; i++) {
        if (i)
            *s++ = quoted ? '\t' : ' ';
        size_t n = strlen(words[i]);
        memcpy(s, words[i], n);
        s += n;
    }
    if (nwords == 1)
        *s++ = '\t';
    *s = 0;
    return true;
}

// Asks r's one question of the table in file, on a's streams.
asked askone(const asker* a, const request* r, const char* file)
{
    double q;
    if (!formquantity(r->qty) && quantity(a, r->qty, &q) != asked::answered)  // before the file, which may not matter
        return asked::misuse;
    char* rest;
    if (!questionline(a, r, &rest))
        return asked::misuse;
    asked got = asked::misuse;
    base tbl[MAXBASE];
    aliasfiles aliases;
    units u;
    if (loadunits(file, tbl, &aliases, &u, a->err) == outcome::done) {
        question k = {r->qty, NOUNIT, NOUNIT};
        // Temperatures, fuel economy and sums first (forms.cpp).
        if (!askform(a, &u, r->qty, rest, &got)) {
            got = readunits(a, &u, rest, &k);
            if (got == asked::answered)
                got = answer(a, &u, &k);
        }
    }
    free(rest);
    return got;
}

// Whether r's quantity or words hold a comma: only a number with one asks
// how the locale writes the decimal mark, so the one question without one
// need not read the locale.
bool commaasked(const request* r)
{
    bool any = strchr(r->qty, ',');
    for (int i = 0; i < r->nwords; i++)
        any |= strchr(r->words[i], ',') != nullptr;
    return any && commamark();
}

}  // namespace

outcome toolconvert(const request* r, const char* file, FILE* out, FILE* err)
{
    asker a = {out, err, file, 0, r->digits, commaasked(r)};
    return answeroutcome(askone(&a, r, file));
}

bool answerable(const request* r, const char* file)
{
    FILE* none = fopen("/dev/null", "w");
    if (!none)
        return false;
    asker a = {none, none, file, 0, r->digits, commaasked(r)};
    bool ok = askone(&a, r, file) == asked::answered;
    fclose(none);
    return ok;
}

outcome toolbatch(const request* r, const char* file, FILE* in, FILE* out, FILE* err)
{
    base tbl[MAXBASE];
    aliasfiles aliases;
    units u;
    if (loadunits(file, tbl, &aliases, &u, err) != outcome::done)
        return outcome::badinput;
    indexnames(&u);  // a batch's many questions look names up many times
    linereader lr;
    lr.fd = fileno(in);
    lr.out = out;
    outcome result = outcome::done;
    bool cut;
    size_t n;
    asker a = {out, err, file, 0, r->digits};
    a.oneline = true;
    // One line out for each line in, so that answers line up with their
    // questions: an empty line for an empty one and for one that failed.
    for (char* line; (line = lr.next(&cut, &n));) {
        a.line++;
        if (n && line[n - 1] == '\r')
            line[--n] = 0;
        asked got = asked::answered;
        if (cut) {
            complain(&a, "line too long");
            got = asked::misuse;
        } else if (memchr(line, 0, n)) {
            complain(&a, "a NUL byte in the line, which no question holds");
            got = asked::misuse;
        } else if (line[strspn(line, " \t")] == 0) {
            fputc('\n', out);  // asks nothing
        } else {
            got = askline(&a, &u, line);
        }
        if (got != asked::answered) {
            fputc('\n', out);
            result = outcome::badinput;
        }
    }
    return result;
}
