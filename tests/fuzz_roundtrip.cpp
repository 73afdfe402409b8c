// libFuzzer target for read and save together: any bytes are read (table
// T1) and saved (file A); A is read (T2) and saved (B); B is read (T3) and
// saved (C). T2 must be T1 as the file format gives it back, and T3 must be
// T2 as it gives it back: empty bases after base 0 close up, and each
// transform comes back as the reader reads its written line "name factor"
// word by word (runs of blanks and NULs become one blank, a run at the end
// goes, a later word that begins like a number is read as one, a lone sign
// or tab before a later word is passed over by the number search). That
// reading is modelled here on strings, apart from the reader's code. Where
// T2 comes back as itself, which is the rule, C must equal B byte for byte:
// the save is a fixed point from the second save on. A name such as
// "x --" loses one piece per save, so it settles later; such inputs are
// counted, and must still settle.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "table/table.h"

namespace {

std::string dir, path, state;

bool empty(const base& b)
{
    if (b.count)
        return false;
    for (char c : b.name)
        if (c)
            return false;
    return true;
}

// The entries the reader makes of one transform line (without its line
// end): a name of up to 17 bytes and a number each.
void entriesof(const std::string& s, std::vector<std::pair<std::string, double>>* out)
{
    auto at = [&](size_t k) { return k < s.size() ? (int)(unsigned char)s[k] : -1; };
    auto word = [](int c) { return c != ' ' && c != 0 && c != -1; };
    auto space = [](int c) { return c == ' ' || (c >= 9 && c <= 13); };
    auto digit = [](int c) { return c >= '0' && c <= '9'; };
    size_t i = 0;
    std::string name;
    bool more = false;
    for (;;) {
        if (!more)
            name.clear();
        more = false;
        for (; word(at(i)); i++)
            if (name.size() < NAMELEN)
                name += s[i];
        if (at(i) == -1)
            return;
        while (at(i) == ' ' || at(i) == 0)
            i++;
        int stop = at(i);
        size_t j = i;
        while (space(at(j)))
            j++;
        size_t start = j;
        if (at(j) == '+' || at(j) == '-')
            j++;
        if (digit(at(j)) || at(j) == '.') {
            while (digit(at(j)) || at(j) == '.')
                j++;
            if (at(j) == 'e' || at(j) == 'E') {
                j++;
                if (at(j) == '+' || at(j) == '-' || digit(at(j)))
                    for (j++; digit(at(j)) || at(j) == '.'; j++) {
                    }
            }
            out->push_back({name, strtod(s.substr(start, j - start).c_str(), nullptr)});
            i = j;
        } else {
            if (!word(stop))
                abort();  // a written line always ends in its factor
            if (name.size() < NAMELEN)
                name += ' ';
            more = true;
            i = j;
        }
    }
}

// T1 as the format gives it back.
void expected(const base* t1, base* out)
{
    for (int i = 0; i < MAXBASE; i++)
        clearbase(&out[i]);
    int k = 0;
    for (int i = 0; i < MAXBASE; i++) {
        if (i > 0 && empty(t1[i]))
            continue;
        base* b = &out[k++];
        memcpy(b->name, t1[i].name, NAMELEN);
        std::vector<std::pair<std::string, double>> e;
        for (int j = 0; j < t1[i].count; j++) {
            const xform& x = t1[i].xforms[j];
            char f[64];
            if (std::isinf(x.factor))
                strcpy(f, x.factor < 0 ? "-1e999" : "1e999");
            else
                snprintf(f, sizeof f, "%.17g", x.factor);
            entriesof(std::string(x.name, NAMELEN) + " " + f, &e);
        }
        for (size_t j = 0; j < e.size() && b->count < MAXXFORM; j++) {
            xform* x = &b->xforms[b->count++];
            memcpy(x->name, e[j].first.data(), e[j].first.size());
            x->factor = e[j].second;
        }
    }
}

std::string readall()
{
    std::string s;
    FILE* f = fopen(path.c_str(), "rb");
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    if (f)
        fclose(f);
    return s;
}

// Removes the files the saves kept apart in folder.
void dropkeptin(const std::string& folder)
{
    DIR* d = opendir(folder.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (!strncmp(e->d_name, "convert.cfg.after-ctrl-z-", 25))
            unlinkat(dirfd(d), e->d_name, 0);
    if (d)
        closedir(d);
}

// Removes the files the saves kept apart, beside the file or in the state
// folder, which is the run's own so that no run fills the person's.
void dropkept()
{
    dropkeptin(dir);
    dropkeptin(state + "/kestrum");
}

// Reads the file into table and saves table back into it.
void readandsave(base* table)
{
    char prog[] = "kestrum";
    char* argv[] = {prog, path.data(), nullptr};
    cfgstate cf;
    chooseconfig(2, argv, &cf);
    if (!loadconfig(table, &cf))
        abort();
    savenote why;
    saveresult r = savecfg(&cf, table, &why);
    if (r != saveresult::SAVED && r != saveresult::TAILKEPT) {
        fprintf(stderr, "save failed: %s\n", why.why);
        abort();
    }
    // What followed a Ctrl-Z was kept beside the file: it goes, so that
    // the files of one second never run out of names.
    if (r == saveresult::TAILKEPT)
        dropkept();
}

void show(const char* what, const base* t)
{
    fprintf(stderr, "%s:\n", what);
    for (int i = 0; i < MAXBASE; i++) {
        if (empty(t[i]))
            continue;
        fprintf(stderr, "  %2d [%.*s]", i, NAMELEN, t[i].name);
        for (int j = 0; j < t[i].count; j++)
            fprintf(stderr, " [%.*s]=%.17g", NAMELEN, t[i].xforms[j].name, t[i].xforms[j].factor);
        fprintf(stderr, "\n");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char d[] = "/dev/shm/kestrum-fuzz-XXXXXX";
    char t[] = "/tmp/kestrum-fuzz-XXXXXX";
    const char* made = mkdtemp(d);
    if (!made)
        made = mkdtemp(t);
    if (!made)
        abort();
    dir = made;
    path = dir + "/convert.cfg";
    state = dir + "/state";
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    atexit([] {
        dropkept();
        unlink(path.c_str());
        rmdir((state + "/kestrum").c_str());
        rmdir(state.c_str());
        rmdir(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(data, 1, size, f) != size || fclose(f) != 0)
        abort();
    base t1[MAXBASE], t2[MAXBASE], t3[MAXBASE], want[MAXBASE];
    readandsave(t1);
    readandsave(t2);
    std::string b = readall();
    readandsave(t3);
    std::string c = readall();
    expected(t1, want);
    if (memcmp(t2, want, sizeof want) != 0) {
        show("saved", t1);
        show("read back", t2);
        show("expected", want);
        abort();
    }
    expected(t2, want);
    if (memcmp(t3, want, sizeof want) != 0) {
        show("saved", t2);
        show("read back", t3);
        show("expected", want);
        abort();
    }
    if (memcmp(t2, want, sizeof want) == 0 && c != b) {
        fprintf(stderr, "the second and third saves differ\n");
        abort();
    }
    if (memcmp(t2, want, sizeof want) != 0) {
        // Settles one piece per save: a name of 17 bytes within 18 saves.
        static long late;
        if (++late % 1000 == 1)
            fprintf(stderr, "inputs whose table settles after the second save: %ld\n", late);
        base t[MAXBASE];
        std::string prev = c;
        int n = 0;
        for (;; n++) {
            readandsave(t);
            std::string now = readall();
            if (now == prev)
                break;
            if (n == 2 * NAMELEN) {
                fprintf(stderr, "the table does not settle\n");
                abort();
            }
            prev = now;
        }
    }
    unlink(path.c_str());
    return 0;
}
