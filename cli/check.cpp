// --check: the table file read once (mapped; a pipe first copied to a
// temporary file); the table's entries that disagree, repeat a name or will
// not survive a save; the aliases that the alias files would not give for it; the lines of its
// file (cli/lines.cpp); and the count of what was found. A finding is one
// line of the report: FILE, then what is wrong.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/alias.h"
#include "cli/cli.h"
#include "util/msg.h"
#include "util/path.h"
#include "util/syserr.h"

void quotedname(const char* name, char* out)
{
    int end = NAMELEN;
    while (end > 0 && name[end - 1] == 0)
        end--;
    escape(name, end, esc::quoted, out, QUOTEDLEN);
}

bool samename(const char* a, const char* b) { return memcmp(a, b, NAMELEN) == 0; }

void finding(report* r, const char* fmt, ...)
{
    char line[FINDINGLEN];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    fprintf(r->out, "%s%s\n", r->file, line);
    r->found++;
}

namespace {

bool usable(double f) { return f != 0 && std::isfinite(f); }

// A factor in a finding, with the digits a result shows.
struct shown {
    char s[VALUELEN];
    explicit shown(double v) { valuetext(v, s); }
};

// How a base is named in a message: its name, or its number when it has
// none. out holds QUOTEDLEN.
void basetitle(const base* table, int i, char* out)
{
    if (!isemptybase(&table[i]) || table[i].name[0]) {
        char name[UNITNAMELEN];
        unitname(table[i].name, name);
        if (name[0]) {
            quotedname(table[i].name, out);
            return;
        }
    }
    snprintf(out, QUOTEDLEN, "base %d", i + 1);
}

// Factors of 0 or infinity and names listed twice, in base a.
void checkentries(report* r, const base* table, int a)
{
    const base* A = &table[a];
    char title[QUOTEDLEN], unit[QUOTEDLEN];
    basetitle(table, a, title);
    for (int k = 0; k < A->count; k++) {
        const xform* t = &A->xforms[k];
        quotedname(t->name, unit);
        if (t->factor == 0)
            finding(r, ": %s to %s has factor 0", title, unit);
        else if (!std::isfinite(t->factor))
            finding(r, ": %s to %s has an infinite factor", title, unit);
        for (int j = 0; j < k; j++)
            if (samename(A->xforms[j].name, t->name)) {
                finding(r, ": %s lists %s twice (transforms %d and %d)", title, unit, j + 1, k + 1);
                break;
            }
    }
}

// Transform ab of base a names base b: checks it against b's own
// transforms, the way back to a and every target both share.
void checkpair(report* r, const base* table, int a, const xform* ab, int b)
{
    const base* A = &table[a];
    const base* B = &table[b];
    char titlea[QUOTEDLEN], titleb[QUOTEDLEN], shared[QUOTEDLEN];
    basetitle(table, a, titlea);
    basetitle(table, b, titleb);
    for (int m = 0; m < B->count; m++) {
        const xform* bx = &B->xforms[m];
        if (!usable(bx->factor))
            continue;
        double via = ab->factor * bx->factor;
        if (samename(bx->name, A->name)) {
            // Each pair once, from the lower base.
            if (a < b && disagree(via, 1))
                finding(r, ": %s to %s is %s, but back is %s: together %s, not 1", titlea, titleb,
                        shown(ab->factor).s, shown(bx->factor).s, shown(via).s);
            continue;
        }
        for (int n = 0; n < A->count; n++) {
            const xform* ax = &A->xforms[n];
            if (usable(ax->factor) && samename(ax->name, bx->name) && disagree(via, ax->factor)) {
                quotedname(bx->name, shared);
                finding(r, ": %s to %s to %s gives %s, but %s to %s is %s", titlea, titleb, shared,
                        shown(via).s, titlea, shared, shown(ax->factor).s);
            }
        }
    }
}

// Every transform of base a that is named like another base unit.
void checkroutes(report* r, const base* table, int a)
{
    const base* A = &table[a];
    for (int k = 0; k < A->count; k++) {
        const xform* ab = &A->xforms[k];
        if (!usable(ab->factor))
            continue;
        for (int b = 0; b < MAXBASE; b++)
            if (b != a && !isemptybase(&table[b]) && samename(table[b].name, ab->name))
                checkpair(r, table, a, ab, b);
    }
}


// The names of base i as a save writes them and the reader reads them back:
// the base name on the line after its marker, each transform name in its
// 17-byte field before a factor.
void checknames(report* r, const base* table, int i)
{
    const base* b = &table[i];
    char title[QUOTEDLEN], was[QUOTEDLEN], now[QUOTEDLEN], line[NAMELEN + 8];
    base back;
    basetitle(table, i, title);

    line[0] = '*';
    memcpy(line + 1, b->name, NAMELEN);
    memcpy(line + 1 + NAMELEN, "\r\n", 2);
    readfirst(line, NAMELEN + 3, &back);
    if (!samename(back.name, b->name)) {
        quotedname(b->name, was);
        quotedname(back.name, now);
        finding(r, ": base %d's name %s reads back as %s after a save", i + 1, was, now);
    }

    for (int k = 0; k < b->count; k++) {
        memcpy(line, "*\r\n", 3);
        memcpy(line + 3, b->xforms[k].name, NAMELEN);
        memcpy(line + 3 + NAMELEN, " 1\r\n", 4);
        readfirst(line, NAMELEN + 7, &back);
        quotedname(b->xforms[k].name, was);
        if (back.count == 1 && samename(back.xforms[0].name, b->xforms[k].name))
            continue;
        if (back.count == 1) {
            quotedname(back.xforms[0].name, now);
            finding(r, ": %s: transform %s reads back as %s after a save", title, was, now);
        } else {
            finding(r, ": %s: transform %s reads back as %d transforms after a save", title, was,
                    back.count);
        }
    }
}

// A save writes an empty base without its group marker, so the reader
// takes the next base unit for it.
void checkempty(report* r, const base* table)
{
    for (int a = 1; a < MAXBASE; a++) {
        if (!isemptybase(&table[a]))
            continue;
        int last = a;
        while (last + 1 < MAXBASE && isemptybase(&table[last + 1]))
            last++;
        if (last + 1 < MAXBASE) {
            if (last == a)
                finding(r, ": base %d is empty: a save drops it and the base units after it move up",
                        a + 1);
            else
                finding(r, ": bases %d to %d are empty: a save drops them and the base units after "
                           "them move up", a + 1, last + 1);
        }
        a = last;
    }
}

}  // namespace

long checktable(const base* table, const char* file, FILE* out)
{
    report r = {out, file, 0};
    for (int a = 0; a < MAXBASE; a++)
        checkentries(&r, table, a);
    // A transform named like another base unit can be checked against that
    // base's own transforms: the way back, and every target both share.
    for (int a = 0; a < MAXBASE; a++)
        checkroutes(&r, table, a);
    for (int a = 0; a < MAXBASE; a++)
        checknames(&r, table, a);
    checkempty(&r, table);
    return r.found;
}

constexpr int PIPECHUNK = 65536;  // bytes of a pipe read at a time

// A pipe's bytes, copied in bounded chunks to an unnamed file in $TMPDIR
// (or /tmp), so that the pipe's whole text can be mapped without being
// held in memory. Returns the file, at its start, or nullptr with errno
// set.
FILE* spool(FILE* in)
{
    const char* dir = getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    int fd = open(dir, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A file system without unnamed files: a named one, removed at once.
        char name[PATH_MAX];
        if (snprintf(name, sizeof name, "%s/kestrum-check-XXXXXX", dir) >= (int)sizeof name) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        fd = mkostemp(name, O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        unlink(name);
    }
    char buf[PIPECHUNK];
    int why = 0;
    for (size_t n; !why && (n = fread(buf, 1, sizeof buf, in)) > 0;)
        for (size_t done = 0; done < n && !why;) {
            ssize_t w = write(fd, buf + done, n - done);
            if (w > 0)
                done += (size_t)w;
            else if (w == 0 || errno != EINTR)
                why = w == 0 ? EIO : errno;
        }
    if (!why && ferror(in))
        why = lasterr();
    FILE* f = why || lseek(fd, 0, SEEK_SET) != 0 ? nullptr : fdopen(fd, "r");
    if (!f) {
        if (!why)
            why = errno;
        close(fd);
        errno = why;
    }
    return f;
}

outcome opentablefile(const char* path, tablefile* f, FILE* err)
{
    FILE* in = openconfig(path);
    if (!in)
        return cannotread(path, errno, err);
    struct stat st;
    errno = 0;
    if (fstat(fileno(in), &st) != 0 || !S_ISREG(st.st_mode)) {
        FILE* copy = spool(in);
        int why = errno;
        fclose(in);
        if (!copy || fstat(fileno(copy), &st) != 0)
            return cannotread(path, copy ? errno : why, err);
        in = copy;
    }
    int why = 0;
    readwatched(in, f->table, &f->watch);
    if (ferror(in))
        why = lasterr();
    f->len = (size_t)st.st_size;
    void* m = f->len ? mmap(nullptr, f->len, PROT_READ, MAP_PRIVATE, fileno(in), 0) : MAP_FAILED;
    if (m != MAP_FAILED) {
        f->text = (const char*)m;
        f->how = held::mapped;
    } else if (f->len && !why) {
        why = errno;
    }
    fclose(in);
    return why ? cannotread(path, why, err) : outcome::done;
}

tablefile::~tablefile()
{
    if (how == held::mapped)
        munmap((void*)text, len);
}

namespace {

// Whether the folder of path (what comes before its last part; "." for a
// name without one) is found, and into *st.
bool folderstat(const char* path, struct stat* st)
{
    const char* name = lastpart(path);
    if (name == path)
        return stat(".", st) == 0;
    char folder[PATH_MAX];
    size_t n = (size_t)(name - path);
    if (n >= sizeof folder)
        return false;  // no folder by a name this long
    memcpy(folder, path, n);
    folder[n] = 0;
    return stat(folder, st) == 0;
}

// Whether two paths lie in the same folder.
bool samefolder(const char* a, const char* b)
{
    struct stat fa, fb;
    return folderstat(a, &fa) && folderstat(b, &fb) && fa.st_dev == fb.st_dev && fa.st_ino == fb.st_ino;
}

// For each of the n lines of f, the first line that gives its alias (the
// line itself, for the first), found by a sort of the lines by alias and
// then by place; nullptr when there is no memory for it. The caller frees
// it.
int* firstofname(const aliasfile& f, int n)
{
    int* order = (int*)malloc((n + 1) * sizeof(int));
    int* first = (int*)malloc((n + 1) * sizeof(int));
    if (!order || !first) {
        free(order);
        free(first);
        return nullptr;
    }
    for (int j = 0; j < n; j++)
        order[j] = j;
    std::sort(order, order + n, [&f](int x, int y) {
        int c = strcmp(f.lines[x].name(), f.lines[y].name());
        return c ? c < 0 : x < y;
    });
    for (int k = 0; k < n; k++) {
        bool again = k > 0 && strcmp(f.lines[order[k]].name(), f.lines[order[k - 1]].name()) == 0;
        first[order[k]] = again ? first[order[k - 1]] : order[k];
    }
    free(order);
    return first;
}

// The alias files, as the conversions read them: lines they cannot read,
// an alias given twice in one file and, for an alias file that goes with
// the table (the table lies in its folder: the shipped aliases beside the
// shipped table, one's own beside one's own), an alias that is a unit name
// of the table but names another unit and an alias whose unit the table
// lacks. Returns how many findings it wrote, the lines past those listed
// that cannot be read among them, though one line tells them all.
long checkaliases(const base* table, const char* tablepath, FILE* out)
{
    // The table's names as the conversions match an alias's target.
    aliasfiles none;
    units u;
    makeunits(table, &none, &u);
    aliasfiles files;
    readaliasfiles(&files);
    long found = 0;
    for (int i = 0; i < files.n; i++) {
        const aliasfile& f = files.file[i];
        safe shown(files.path[i]);
        report r = {out, shown.s, 0};
        if (f.error) {
            finding(&r, ": cannot read the aliases: %s", strerror(f.error));
            found += r.found;
            continue;
        }
        // The table goes with the aliases when it lies in their folder.
        bool together = samefolder(files.path[i], tablepath);
        for (long k = 0; k < f.nbad; k++) {
            char why[ALIASWHYLEN];
            aliaswhy(f.bad[k].why, why);
            finding(&r, ":%ld: %s", f.bad[k].line, why);
        }
        if (f.morebad) {
            // One line for all of them, each counted as a finding.
            finding(&r, ": %ld more lines that cannot be read, after the %d listed", f.morebad, MAXALIASES);
            r.found += f.morebad - 1;
        }
        int n = f.n;
        int* first = firstofname(f, n);
        if (!first) {
            finding(&r, ": cannot check the aliases: %s", strerror(ENOMEM));
            found += r.found;
            continue;
        }
        for (int j = 0; j < n; j++) {
            const aliasline& a = f.lines[j];
            safe al(a.name()), to(a.target());
            if (first[j] != j)
                finding(&r, ":%ld: '%s' is given on line %ld already", a.line, al.s, f.lines[first[j]].line);
            if (together && isunitname(&u, a.name()) && strcmp(a.name(), a.target()) != 0)
                finding(&r, ":%ld: '%s' is a unit of the table itself, so it never names '%s'", a.line,
                        al.s, to.s);
            else if (together && !isunitname(&u, a.target()))
                finding(&r, ":%ld: '%s' names '%s', which is no unit of the table", a.line, al.s, to.s);
        }
        free(first);
        found += r.found;
    }
    return found;
}

// A mapped file that another program cuts short while it is read raises
// SIGBUS at the first page past its new end: the check then stops with a
// message instead of a crash. The handler can reach only a global; it
// holds where to go back to while the lines are checked, nothing else.
sigjmp_buf cutshort;
void oncutshort(int) { siglongjmp(cutshort, 1); }

}  // namespace

outcome toolcheck(const char* file, FILE* out, FILE* err)
{
    tablefile fb;
    if (opentablefile(file, &fb, err) != outcome::done)
        return outcome::badinput;
    const base* table = fb.table;
    safe shownfile(file);  // so that one finding stays one line
    fprintf(out, "Checking %s\n", shownfile.s);  // which file the default choice took
    report r = {out, shownfile.s, 0};
    struct sigaction bus = {}, was;
    bus.sa_handler = oncutshort;
    sigemptyset(&bus.sa_mask);
    sigaction(SIGBUS, &bus, &was);
    if (sigsetjmp(cutshort, 1)) {
        sigaction(SIGBUS, &was, nullptr);
        fflush(out);
        errline(err, "%s was cut short by another program while it was checked", shownfile.s);
        return outcome::badinput;
    }
    checklines(&fb, &r);
    sigaction(SIGBUS, &was, nullptr);
    long found = r.found;
    found += checktable(table, shownfile.s, out);
    int bases = 0, xforms = 0;
    for (int b = 0; b < MAXBASE; b++) {
        bases += !isemptybase(&table[b]);
        xforms += table[b].count;
    }
    if (bases == 0) {
        report none = {out, shownfile.s, 0};
        finding(&none, ": holds no base unit: a table begins at the first \"*\" of its file");
        found += none.found;
    }
    found += checkaliases(table, file, out);
    fprintf(out, "%s: %ld finding%s in %d base units and %d transforms\n", shownfile.s, found,
            found == 1 ? "" : "s", bases, xforms);
    return found ? outcome::findings : outcome::done;
}
