// --convert: one question from the command line's words, or a batch of
// them, one a line, from standard input, each answered as it comes. Both
// read the table and the aliases once, into the units record they own.
#include <cerrno>
#include <cstring>
#include <string>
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

    // The next line without its line end, or nullptr at the end. A line
    // longer than the buffer comes back cut, with *cut set.
    char* next(bool* cut)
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

// One batch line, "QTY FROM [TO]" with blanks or tabs around QTY, asked.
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
    question k = {qty, NOUNIT, NOUNIT, false};
    got = readunits(a, u, p, &k);
    return got == asked::answered ? answer(a, u, &k) : got;
}

}  // namespace

outcome toolconvert(const request* r, const char* file, FILE* out, FILE* err)
{
    const char* qty = r->qty;
    const char* const* words = r->words;
    int nwords = r->nwords;
    asker a = {out, err, file, 0, r->digits};
    double q;
    if (!formquantity(qty) && quantity(&a, qty, &q) != asked::answered)  // before the file, which may not matter
        return outcome::badinput;
    // The words as a batch line would give them: a word that holds a blank
    // was quoted as one name, so a tab keeps FROM and TO apart as typed.
    bool quoted = false;
    for (int i = 0; i < nwords; i++)
        quoted |= nwords == 2 && strpbrk(words[i], " \t");
    std::string rest;
    for (int i = 0; i < nwords; i++)
        rest += (i ? quoted ? "\t" : " " : "") + std::string(words[i]);
    if (nwords == 1)
        rest += '\t';
    base tbl[MAXBASE];
    if (loadtable(file, tbl, err) != outcome::done)
        return outcome::badinput;
    units u{};
    makeunits(tbl, loadaliases(), &u);
    asked got;
    if (askform(&a, &u, qty, rest.c_str(), &got))  // temperatures, fuel economy, sums (forms.cpp)
        return answeroutcome(got);
    question k = {qty, NOUNIT, NOUNIT, false};
    got = readunits(&a, &u, rest.data(), &k);
    if (got == asked::answered)
        got = answer(&a, &u, &k);
    return answeroutcome(got);
}

outcome toolbatch(const request* r, const char* file, FILE* in, FILE* out, FILE* err)
{
    base tbl[MAXBASE];
    if (loadtable(file, tbl, err) != outcome::done)
        return outcome::badinput;
    units u{};
    makeunits(tbl, loadaliases(), &u);
    linereader lr;
    lr.fd = fileno(in);
    lr.out = out;
    outcome result = outcome::done;
    bool cut;
    asker a = {out, err, file, 0, r->digits};
    for (char* line; (line = lr.next(&cut));) {
        a.line++;
        size_t n = strlen(line);
        if (n && line[n - 1] == '\r')
            line[--n] = 0;
        if (cut) {
            complain(&a, "line too long");
            result = outcome::badinput;
            continue;
        }
        if (line[strspn(line, " \t")] == 0)
            continue;  // empty lines ask nothing
        if (answeroutcome(askline(&a, &u, line)) != outcome::done)
            result = outcome::badinput;
    }
    return result;
}
