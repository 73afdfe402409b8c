// Finding and reading the alias files, and the aliases that apply. Their
// text is UTF-8 that a person wrote; a line that is not "ALIAS = NAME" in
// printable text is passed over, and --check says why.
#include "cli/alias.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>

#include "table/table.h"
#include "util/msg.h"
#include "util/syserr.h"

namespace {

// True when s is printable ASCII or valid UTF-8 without control characters.
bool printable(const std::string& s)
{
    for (size_t i = 0, len; i < s.size(); i += len)
        if (!(len = utf8char(s.data() + i, s.size() - i)))
            return false;
    return true;
}

std::string trim(const char* s, size_t n)
{
    while (n && (*s == ' ' || *s == '\t'))
        s++, n--;
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t'))
        n--;
    return std::string(s, n);
}

// One line without its line end: an alias, nothing (a blank or comment
// line), or a reason why it cannot be read.
const char* parseline(const std::string& text, aliasline* a)
{
    size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos || text[start] == '#')
        return "";
    if (!printable(text))
        return "not UTF-8 text without control characters";
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return "no '=' between an alias and a unit name";
    a->name = trim(text.data(), eq);
    a->target = trim(text.data() + eq + 1, text.size() - eq - 1);
    if (a->name.empty())
        return "no alias before '='";
    if (a->target.empty())
        return "no unit name after '='";
    return nullptr;
}

// Why a line is passed over when it, or the file, is past a limit.
const std::string TOOLONG = "longer than " + std::to_string(ALIASLINELEN) + " bytes";
const std::string TOOMANY = "more than " + std::to_string(MAXALIASES) + " aliases in one file";

}  // namespace

bool readaliasfile(const char* path, aliasfile* f)
{
    FILE* in = openconfig(path);
    if (!in) {
        f->error = errno == ENOENT ? 0 : errno;
        return f->error == 0;
    }
    std::string line;
    long number = 0;
    bool toolong = false;
    // A byte at a time, so that a NUL is a byte of its line (which the
    // line's check refuses), never where the line seems to end.
    for (int c;;) {
        c = getc(in);
        if (c != '\n' && c != EOF) {
            if (!toolong)
                line.push_back((char)c);
            if (line.size() > ALIASLINELEN)
                toolong = true, line.clear();
            continue;
        }
        if (c == EOF && line.empty() && !toolong)
            break;
        number++;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        aliasline a;
        a.line = number;
        const char* why = toolong ? TOOLONG.c_str() : parseline(line, &a);
        if (!why && (int)f->lines.size() == MAXALIASES)
            why = TOOMANY.c_str();
        if (!why)
            f->lines.push_back(std::move(a));
        else if (*why)
            f->bad.emplace_back(number, why);
        line.clear();
        toolong = false;
        if (c == EOF)
            break;
    }
    if (ferror(in))
        f->error = lasterr();
    fclose(in);
    return f->error == 0;
}

void readaliasfiles(aliasfiles* all)
{
    all->n = 0;
    // Beside the installed table, wherever that was found.
    const char* table = shippedconfig();
    const char* slash = table ? strrchr(table, '/') : nullptr;
    int n = slash ? snprintf(all->shipped, sizeof all->shipped, "%.*s/aliases", (int)(slash - table), table) : 0;
    if (n > 0 && n < (int)sizeof all->shipped)
        all->path[all->n++] = all->shipped;
    if (xdgpath("XDG_CONFIG_HOME", ".config", "kestrum/aliases", all->own, sizeof all->own))
        all->path[all->n++] = all->own;
    for (int i = 0; i < all->n; i++)
        readaliasfile(all->path[i], &all->file[i]);
}

std::vector<aliasline> loadaliases()
{
    aliasfiles files;
    readaliasfiles(&files);
    std::vector<aliasline> all;
    std::unordered_map<std::string, size_t> at;  // where each name stands in all
    for (int i = 0; i < files.n; i++)
        for (aliasline& a : files.file[i].lines) {
            auto [it, fresh] = at.emplace(a.name, all.size());
            if (fresh)
                all.push_back(std::move(a));
            else
                all[it->second] = std::move(a);
        }
    return all;
}
