// Text put together from pieces in a buffer that the caller owns: each
// piece goes in whole or not at all, and a text that lost a piece says
// so, so that a caller never shows or runs a text cut short.
#pragma once

#include <cstddef>
#include <cstring>

struct textbuf {
    char* s;      // the text so far, always ended with a NUL
    size_t size;  // bytes at s, its end among them
    size_t len;
    bool cut;  // a piece did not fit: the text is not whole
};

// An empty text in the size bytes at s (at least one).
inline textbuf textat(char* s, size_t size)
{
    s[0] = 0;
    return {s, size, 0, false};
}

// Adds the n bytes at p to t, unless they do not fit or a piece did not.
inline void textadd(textbuf* t, const char* p, size_t n)
{
    if (t->cut || n >= t->size - t->len) {
        t->cut = true;
        return;
    }
    memcpy(t->s + t->len, p, n);
    t->len += n;
    t->s[t->len] = 0;
}
inline void textadd(textbuf* t, const char* p) { textadd(t, p, strlen(p)); }
