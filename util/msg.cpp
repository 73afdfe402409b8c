// The one form of an error line, and the one escape of outside text in it.
#include "util/msg.h"

#include <climits>
#include <cstdio>
#include <cstring>

// No overlong form, no surrogate, nothing past U+10FFFF, and no C1
// control, which some terminals obey as they obey ESC.
size_t utf8char(const char* s, size_t n)
{
    if (n == 0)
        return 0;
    const unsigned char* p = (const unsigned char*)s;
    unsigned c = p[0];
    if (c < 128)
        return c >= 32 && c < 127;
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4 || len > n)
        return 0;
    unsigned cp = c & (0x7F >> len);
    for (size_t i = 1; i < len; i++) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        cp = cp << 6 | (p[i] & 0x3F);
    }
    static const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[len] || (cp >= 0xD800 && cp < 0xE000) || cp > 0x10FFFF || (cp >= 0x80 && cp < 0xA0))
        return 0;
    return len;
}

constexpr int MAXSPELLED = 4;  // bytes that one byte of outside text may show as: "\xHH"

// What one byte at s (n bytes left) is in form f: how many bytes of s it
// takes, and into spelled the text that shows them (*len bytes, 1 to
// MAXSPELLED, no end).
static size_t spell(const char* s, size_t n, esc f, char* spelled, size_t* len)
{
    unsigned char c = (unsigned char)s[0];
    size_t keep = f == esc::text ? utf8char(s, n) : c >= 32 && c < 127;
    if (f == esc::padded) {
        spelled[0] = c == 0 ? ' ' : keep ? (char)c : '?';
        *len = 1;
        return 1;
    }
    if (f == esc::quoted && (c == 0 || c == '"' || c == '\\')) {
        spelled[0] = '\\';
        spelled[1] = c == 0 ? '0' : (char)c;
        *len = 2;
        return 1;
    }
    if (keep) {
        memcpy(spelled, s, keep);
        *len = keep;
        return keep;
    }
    static const char hex[] = "0123456789ABCDEF";
    memcpy(spelled, "\\x", 2);
    spelled[2] = hex[c >> 4];
    spelled[3] = hex[c & 15];
    *len = 4;
    return 1;
}

const char* escape(const char* s, size_t n, esc f, char* out, size_t size)
{
    bool quotes = f == esc::quoted;
    size_t o = 0, room = size - 4 - quotes;  // "...", the closing quote and the end always fit
    if (quotes)
        out[o++] = '"';
    // Most text is printable ASCII through and through, and fits.
    size_t asis = 0;
    while (!quotes && asis < n && (unsigned char)s[asis] - 32u < 95u)
        asis++;
    if (!quotes && asis == n && n <= room) {
        memcpy(out, s, n);
        out[n] = 0;
        return out;
    }
    for (size_t i = 0; i < n;) {
        // Printable ASCII stands for itself in every form but for the
        // quoted form's two escapes: the common case, copied a run at once.
        auto plain = [quotes](unsigned char c) { return c >= 32 && c < 127 && !(quotes && (c == '"' || c == '\\')); };
        size_t run = 0;
        while (i + run < n && plain(s[i + run]))
            run++;
        if (run) {
            size_t fits = o < room ? room - o : 0;
            memcpy(out + o, s + i, run < fits ? run : fits);
            if (run > fits) {
                memcpy(out + fits + o, "...", 3);
                o += fits + 3;
                break;
            }
            o += run;
            i += run;
            continue;
        }
        char spelled[MAXSPELLED];
        size_t len, took = spell(s + i, n - i, f, spelled, &len);
        if (o + len > room) {
            memcpy(out + o, "...", 3);
            o += 3;
            break;
        }
        memcpy(out + o, spelled, len);
        o += len;
        i += took;
    }
    if (quotes)
        out[o++] = '"';
    out[o] = 0;
    return out;
}

const char* safetext(const char* s, size_t n, char* out, size_t size) { return escape(s, n, esc::text, out, size); }

const char* safetext(const char* s, char* out, size_t size) { return safetext(s, strlen(s), out, size); }

safe::safe(const char* text) { safetext(text, s, sizeof s); }

// An error line: room for a whole path as safetext shows it, and words
// around it.
constexpr size_t ERRLINELEN = PATH_MAX * MAXSPELLED + SAFELEN;

void verrline(FILE* err, long line, const char* fmt, va_list ap)
{
    char msg[ERRLINELEN];
    vsnprintf(msg, sizeof msg, fmt, ap);
    if (line > 0)
        fprintf(err, "kestrum: line %ld: %s\n", line, msg);
    else
        fprintf(err, "kestrum: %s\n", msg);
}

void errline(FILE* err, const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    verrline(err, 0, fmt, ap);
    va_end(ap);
}
