// Finding and reading the alias files, and the aliases that apply. Their
// text is UTF-8 that a person wrote; a line that is not "ALIAS = NAME" in
// printable text is passed over, and --check says why.
#include "cli/alias.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "table/table.h"
#include "util/msg.h"
#include "util/path.h"

namespace {

// True when s..s+n is printable ASCII or valid UTF-8 without control
// characters.
bool printable(const char* s, size_t n)
{
    // Eight bytes at a time while all are printable ASCII, as most aliases
    // are: no byte below 32 (its borrow sets a high bit that it lacked) and
    // none of 127 or more (one more, or the byte itself, has the high bit).
    constexpr uint64_t ONES = 0x0101010101010101u, HIGH = 0x8080808080808080u;
    size_t i = 0;
    for (uint64_t w; i + 8 <= n; i += 8) {
        memcpy(&w, s + i, 8);
        if (((w - 32 * ONES) & ~w & HIGH) || (((w + ONES) | w) & HIGH))
            break;
    }
    for (size_t len; i < n; i += len) {
        unsigned char c = (unsigned char)s[i];
        if (c >= 32 && c < 127)
            len = 1;  // no call for an ASCII byte
        else if (!(len = utf8char(s + i, n - i)))
            return false;
    }
    return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// The text at s, n bytes, without the blanks around it: moves s and n.
void trim(const char** s, size_t* n)
{
    while (*n && blank(**s))
        (*s)++, (*n)--;
    while (*n && blank((*s)[*n - 1]))
        (*n)--;
}

// Whether the line s..s+n is blank or a comment, which gives nothing.
bool empty(const char* s, size_t n)
{
    size_t i = 0;
    while (i < n && blank(s[i]))
        i++;
    return i == n || s[i] == '#';
}

// One line without its line end, not empty, the line-th of its file: an
// alias added to lines, or a reason why it cannot be read.
const char* parseline(const char* s, size_t n, long line, std::vector<aliasline>* lines)
{
    if (!printable(s, n))
        return "not UTF-8 text without control characters";
    const void* eq = memchr(s, '=', n);
    if (!eq)
        return "no '=' between an alias and a unit name";
    const char* name = s;
    size_t at = (const char*)eq - s, namelen = at, targetlen = n - at - 1;
    const char* target = s + at + 1;
    trim(&name, &namelen);
    trim(&target, &targetlen);
    if (!namelen)
        return "no alias before '='";
    if (!targetlen)
        return "no unit name after '='";
    lines->push_back({std::string(name, namelen), std::string(target, targetlen), line});
    return nullptr;
}

// Why a line is passed over when it, or the file, is past a limit.
const std::string TOOLONG = "longer than " + std::to_string(ALIASLINELEN) + " bytes";
const std::string TOOMANY = "more than " + std::to_string(MAXALIASES) +
                            " aliases in one file: this line and the lines after it are not read";

// The lines of an alias file's text into f, up to the line that would
// give an alias past the limit: that line gets one finding and nothing
// after it is looked at, so a huge file costs no more than its first
// aliases. A NUL is a byte of its line (which the line's check refuses),
// never where the line seems to end.
void parsealiases(const char* text, size_t len, aliasfile* f)
{
    // Room for the aliases a text of this size can hold (a line is at
    // least "a=b\n"), so that the list is not moved as it grows.
    f->lines.reserve(std::min(len / 4, (size_t)MAXALIASES));
    long number = 0;
    for (size_t at = 0; at < len;) {
        const void* nl = memchr(text + at, '\n', len - at);
        size_t end = nl ? (const char*)nl - text : len, n = end - at;
        const char* s = text + at;
        at = end + 1;
        number++;
        if (n > ALIASLINELEN) {  // its carriage return counted too
            f->bad.emplace_back(number, TOOLONG);
            continue;
        }
        if (n && s[n - 1] == '\r')
            n--;
        if (empty(s, n))
            continue;
        if ((int)f->lines.size() == MAXALIASES) {
            f->bad.emplace_back(number, TOOMANY);
            return;
        }
        if (const char* why = parseline(s, n, number, &f->lines))
            f->bad.emplace_back(number, why);
    }
}

}  // namespace

bool readaliasfile(const char* path, aliasfile* f)
{
    FILE* in = openconfig(path);
    if (!in) {
        f->error = errno == ENOENT ? 0 : errno;
        return f->error == 0;
    }
    // A file is mapped, so that only the pages up to the last line read
    // are ever touched; a pipe is read whole.
    int fd = fileno(in);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        size_t len = (size_t)st.st_size;
        void* m = len ? mmap(nullptr, len, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
        if (m == MAP_FAILED) {
            f->error = errno;
        } else if (m) {
            parsealiases((const char*)m, len, f);
            munmap(m, len);
        }
    } else {
        std::string text;
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                text.append(buf, (size_t)n);
        if (n < 0)
            f->error = errno;
        else
            parsealiases(text.data(), text.size(), f);
    }
    fclose(in);
    return f->error == 0;
}

void readaliasfiles(aliasfiles* all)
{
    all->n = 0;
    // Beside the installed table, wherever that was found.
    const char* table = shippedconfig();
    const char* name = table ? lastpart(table) : nullptr;
    int n = name && name != table ? snprintf(all->shipped, sizeof all->shipped, "%.*saliases", (int)(name - table), table) : 0;
    if (n > 0 && n < (int)sizeof all->shipped)
        all->path[all->n++] = all->shipped;
    if (xdgpath("XDG_CONFIG_HOME", ".config", "kestrum/aliases", all->own, sizeof all->own))
        all->path[all->n++] = all->own;
    for (int i = 0; i < all->n; i++)
        readaliasfile(all->path[i], &all->file[i]);
}
