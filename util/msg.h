// Messages on standard error, as every mode writes them: "kestrum: ", the
// message, a line end; and text from outside (a table, the command line,
// standard input) made safe to show on a terminal inside them.
#pragma once

#include <cstdarg>
#include <climits>
#include <cstddef>
#include <cstdio>

constexpr int SAFELEN = 1024;  // room for a text as safetext shows it, and its end
constexpr int SAFEPATHLEN = PATH_MAX * 4;  // room for any path as safetext shows it

// How a message shows bytes from outside, so that no byte of them can move
// the cursor, set a title or ring the bell. A table's names are code page
// 437 bytes, not UTF-8, so they show every byte outside printable ASCII as
// \xHH; a path, a typed word or a line from standard input may keep valid
// UTF-8. One message shows all its outside text in one form.
enum class esc {
    text,    // printable ASCII and valid UTF-8 (C1 controls aside) as they are, the rest as \xHH
    name,    // printable ASCII as it is, every other byte as \xHH
    quoted,  // name's form in double quotes, a NUL as \0, '"' and '\' after a '\'
    padded,  // one cell a byte, for a table line's columns: NUL as a blank, the rest of name's as '?'
};

// The one escape of outside text: the n bytes at s in form f, into out,
// which holds size bytes (at least 16). What does not fit ends in "...",
// a spelled-out byte left off whole. Returns out.
const char* escape(const char* s, size_t n, esc f, char* out, size_t size);

// escape in the text form.
const char* safetext(const char* s, size_t n, char* out, size_t size);
// The same of a string, for a path or a name too long for safe().
const char* safetext(const char* s, char* out, size_t size);

// The length of the UTF-8 character at s (n bytes at most) when it is a
// valid one and no control character, else 0. Printable ASCII counts as
// such a character of length 1.
size_t utf8char(const char* s, size_t n);

// safetext of a string, for a message argument: safe(arg).s.
struct safe {
    char s[SAFELEN];
    explicit safe(const char* text);
};

// Writes "kestrum: ", the message and a line end on err; with line > 0,
// "kestrum: line LINE: " first. Only %s, %c, %d, %ld, %zu formats, which
// need no locale; their text arguments come through safe() or safetext().
void errline(FILE* err, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void verrline(FILE* err, long line, const char* fmt, va_list ap);
