// The one form of an error line, and the one escape of outside text in it.
#include "util/msg.h"

#include <climits>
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

const char* safetext(const char* s, size_t n, char* out, size_t size)
{
    const unsigned char* p = (const unsigned char*)s;
    size_t o = 0, room = size - 4;  // "..." and the end always fit
    for (size_t i = 0; i < n;) {
        size_t len = utf8char(s + i, n - i);
        size_t need = len ? len : 4;
        if (o + need > room) {
            memcpy(out + o, "...", 3);
            o += 3;
            break;
        }
        if (len) {
            memcpy(out + o, p + i, len);
            i += len;
        } else {
            snprintf(out + o, 5, "\\x%02X", p[i++]);
        }
        o += need;
    }
    out[o] = 0;
    return out;
}

const char* safetext(const char* s, char* out, size_t size) { return safetext(s, strlen(s), out, size); }

safe::safe(const char* text) { safetext(text, s, sizeof s); }

void verrline(FILE* err, long line, const char* fmt, va_list ap)
{
    char msg[PATH_MAX * 4 + SAFELEN];  // room for a whole path as safetext shows it, and words around it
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
