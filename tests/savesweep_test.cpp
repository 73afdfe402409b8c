// The save under failing system calls: every call of the save path fails in
// turn, once or from then on, with a full disk or an I/O error, and after
// every run the file on disk must be the old one or the whole new one, a
// save that did not write the new file must say so, and no temporary file
// may be left without the person being told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/sysfault.h"
#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

struct layout {
    const char* what;
    bool exists;         // there is an old file
    bool hardlink;       // it has a second name
    bool notmpfile;      // the file system has no unnamed files
    std::string old;     // its content
    std::vector<std::string> trace;  // the calls of a save that goes through
};

const std::string OLD = "My notes\r\n*Length\r\nm 1\r\nkm 0.001\r\n";

std::vector<std::string> split(const std::string& s)
{
    std::vector<std::string> v;
    size_t i = 0;
    while (i < s.size()) {
        size_t j = s.find(' ', i);
        if (j == std::string::npos)
            j = s.size();
        v.push_back(s.substr(i, j - i));
        i = j + 1;
    }
    return v;
}

const layout LAYOUTS[] = {
    {"existing file", true, false, false, OLD,
     split("newfstatat newfstatat newfstatat openat newfstatat flock flock newfstatat newfstatat newfstatat "
           "openat fchown flistxattr flistxattr fchmod pread64 write write "
           "fsync newfstatat newfstatat newfstatat pread64 pread64 newfstatat linkat renameat2 newfstatat "
           "unlinkat close fsync newfstatat close close close")},
    {"existing file, no unnamed files", true, false, true, OLD,
     split("newfstatat newfstatat newfstatat openat newfstatat flock flock newfstatat newfstatat newfstatat "
           "openat openat fchown flistxattr flistxattr fchmod pread64 write "
           "write fsync newfstatat newfstatat newfstatat pread64 pread64 newfstatat renameat2 newfstatat "
           "unlinkat close fsync newfstatat close close close")},
    {"new file", false, false, false, "",
     split("newfstatat newfstatat newfstatat flock openat fchmod write fsync newfstatat linkat renameat2 close "
           "fsync close")},
    {"hard-linked file", true, true, false, OLD,
     split("newfstatat newfstatat newfstatat openat newfstatat flock flock newfstatat newfstatat newfstatat "
           "mkdirat mkdirat mkdirat openat openat close fcntl fcntl pread64 "
           "pwrite64 fsync fsync fallocate newfstatat newfstatat newfstatat pread64 pread64 newfstatat pwrite64 "
           "newfstatat ftruncate fsync fcntl unlinkat fsync close close close close")},
    {"hard-linked file that shrinks", true, true, false, OLD + std::string(5000, 'x'),
     split("newfstatat newfstatat newfstatat openat newfstatat flock flock newfstatat newfstatat newfstatat "
           "mkdirat mkdirat mkdirat openat openat close fcntl fcntl pread64 "
           "pwrite64 fsync fsync newfstatat newfstatat newfstatat pread64 pread64 newfstatat pwrite64 "
           "newfstatat ftruncate fsync fcntl unlinkat fsync close close close close")},
};

std::set<std::string> entries(const std::string& dir)
{
    std::set<std::string> s;
    DIR* d = opendir(dir.c_str());
    while (dirent* e = d ? readdir(d) : nullptr)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            s.insert(e->d_name);
    if (d)
        closedir(d);
    return s;
}

struct run {
    saveresult result;
    long calls;
    bool exists;
    std::string disk;
    mode_t mode;
    std::set<std::string> left;  // names in the folder besides the file and its link
    std::string why;
    std::string screen;
    std::vector<std::string> trace;
    std::string rescue;  // what the rescue file holds, if one was written
    std::string backup;  // what a backup left beside the file (or in the state folder) holds
    int rescues = 0;     // rescue files written
};

// The change a sweep saves: a second group, Mass, with one unit.
void addmass(base* table)
{
    setname(table[1].name, "Mass");
    table[1].count = 1;
    setname(table[1].xforms[0].name, "kg");
    table[1].xforms[0].factor = 1;
}

// Takes the rescue files out of the folder into r.
void takerescues(const std::string& dir, run* r)
{
    for (const std::string& n : entries(dir))
        if (n.find(".rescue-") != std::string::npos) {
            r->rescue = readfile(dir + "/" + n);
            r->rescues++;
            unlink((dir + "/" + n).c_str());
        }
}

// One save of the table behind the layout's old file, with call at failing
// (0: none).
run saveonce(const layout& l, base* table, long at, int err, bool sticky)
{
    char d[] = "/tmp/kestrum-sweep-XXXXXX";
    EXPECT_TRUE(mkdtemp(d));
    std::string dir = d, path = dir + "/convert.cfg", link = dir + "/other-name.cfg";
    if (l.exists) {
        writefile(path, l.old);
        chmod(path.c_str(), 0640);
    }
    if (l.hardlink) {
        EXPECT_EQ(::link(path.c_str(), link.c_str()), 0);
    }
    cfgstate* f = loadstream(path);
    savenote why;
    sysfault.notmpfile = l.notmpfile;
    sysreset(at, err, sticky);
    run r;
    r.result = savecfg(f, table, &why);
    r.calls = sysfault.calls;
    for (long i = 0; i < r.calls && i < MAXTRACE; i++)
        r.trace.push_back(sysfault.trace[i]);
    sysfault.notmpfile = false;
    sysreset();
    r.why = why.why;
    r.screen = std::string(why.shown).substr(0, 13);
    struct stat st;
    r.exists = stat(path.c_str(), &st) == 0;
    r.mode = r.exists ? st.st_mode & 07777 : 0;
    r.disk = r.exists ? readfile(path) : "";
    if (l.hardlink) {
        EXPECT_EQ(readfile(link), r.disk) << "the two names disagree";
    }
    std::string state = std::string(getenv("XDG_STATE_HOME")) + "/kestrum";
    takerescues(dir, &r);
    takerescues(state, &r);
    r.left = entries(dir);
    if (r.left.count(".convert.cfg.kestrum-backup"))
        r.backup = readfile(dir + "/.convert.cfg.kestrum-backup");
    // A file with two names has its backup in the state folder.
    for (const std::string& n : entries(state))
        if (n.rfind("backup-", 0) == 0) {
            r.backup = readfile(state + "/" + n);
            unlink((state + "/" + n).c_str());
            r.left.insert(n);
        }
    r.left.erase("convert.cfg");
    r.left.erase("other-name.cfg");
    for (auto& n : r.left)
        unlink((dir + "/" + n).c_str());
    unlink(path.c_str());
    unlink(link.c_str());
    rmdir(d);
    return r;
}

// The layout's old table with the sweep's change, in table; returns the
// file that a save of it which goes through leaves.
std::string changedsave(const layout& l, base* table)
{
    readfrom(l.old, table);
    addmass(table);
    return saveonce(l, table, 0, 0, false).disk;
}

TEST(SaveSweep, EveryCallFailsInTurn)
{
    long points = 0, runs = 0, torn = 0, unreported = 0, silentleft = 0, toldleft = 0, tornbutsaid = 0, rescued = 0;
    for (const layout& l : LAYOUTS) {
        long runs0 = runs, toldleft0 = toldleft, tornbutsaid0 = tornbutsaid;
        base table[MAXBASE];
        readfrom(l.old, table);
        addmass(table);

        run clean = saveonce(l, table, 0, 0, false);
        ASSERT_EQ(clean.result, saveresult::SAVED) << l.what << ": " << clean.why;
        std::string got;
        for (auto& c : clean.trace)
            got += (got.empty() ? "" : " ") + c;
        EXPECT_EQ(clean.trace, l.trace) << l.what << ": the save path changed; a sweep must cover every call; now: "
                                        << got;
        EXPECT_TRUE(clean.left.empty()) << l.what;
        mode_t mask = umask(0);
        umask(mask);
        EXPECT_EQ(clean.mode, l.exists ? 0640 : 0666 & ~mask) << l.what;
        const std::string& fresh = clean.disk;
        ASSERT_NE(fresh, l.old);

        for (bool sticky : {false, true}) {
            for (int err : {ENOSPC, EIO}) {
                long n = 1;
                for (;; n++) {
                    run r = saveonce(l, table, n, err, sticky);
                    runs++;
                    std::string where = std::string(l.what) + (sticky ? ", from call " : ", call ") +
                                        std::to_string(n) + " (" + (n <= (long)l.trace.size() ? l.trace[n - 1] : "none") +
                                        ") fails with " + strerror(err);
                    bool old = l.exists ? r.exists && r.disk == l.old : !r.exists;
                    bool isnew = r.exists && r.disk == fresh;
                    bool told = r.result != saveresult::SAVED && !r.why.empty() && r.screen == "***Could not ";
                    if (!old && !isnew) {
                        // Only a rewrite in place whose putting back failed
                        // too may leave a mixed file, and it must say so.
                        if (told && r.why.find("could not be put back") != std::string::npos) {
                            tornbutsaid++;
                            size_t keep = l.old.find('*') + 1;
                            EXPECT_EQ(r.disk.substr(0, keep) + r.backup, l.old)
                                << where << ": the backup does not hold the old table";
                        } else {
                            torn++;
                            ADD_FAILURE() << where << ": the file is neither old nor new";
                        }
                    }
                    if (!isnew && !told) {
                        unreported++;
                        ADD_FAILURE() << where << ": the new file is not there and nothing said so";
                    }
                    if (r.result != saveresult::SAVED) {
                        EXPECT_TRUE(told) << where << ": failure without its message";
                        // The table is kept, or the message says it is not.
                        if (r.rescues == 1) {
                            base kept[MAXBASE];
                            readfrom(r.rescue, kept);
                            EXPECT_EQ(dump(kept), dump(table)) << where << ": the rescue file lacks the table";
                            EXPECT_NE(r.why.find(".rescue-"), std::string::npos) << where;
                            rescued++;
                        } else {
                            // Even with the new table in place, a failure
                            // says where the table is kept, or that it is not.
                            EXPECT_EQ(r.rescues, 0) << where;
                            EXPECT_NE(r.why.find("no rescue file"), std::string::npos) << where << ": " << r.why;
                        }
                    }
                    if (isnew) {
                        EXPECT_EQ(r.mode, clean.mode) << where;
                    }
                    if (!r.left.empty()) {
                        if (r.why.find(*r.left.begin()) != std::string::npos) {
                            toldleft++;
                        } else {
                            silentleft++;
                            ADD_FAILURE() << where << ": left " << *r.left.begin();
                        }
                    }
                    if (r.calls < n) {
                        EXPECT_EQ(r.result, saveresult::SAVED) << where;  // nothing failed
                        break;
                    }
                }
                EXPECT_EQ(n - 1, (long)l.trace.size()) << l.what << ": the sweep missed call points";
                if (!sticky && err == ENOSPC)
                    points += n - 1;
            }
        }
        printf("  %s: %zu call points, %ld runs, torn in place and said so: %ld, temporary files left and "
               "named: %ld\n",
               l.what, l.trace.size(), runs - runs0, tornbutsaid - tornbutsaid0, toldleft - toldleft0);
    }
    printf("save sweep: %ld call points, %ld runs, files torn: %ld, torn in place and said so: %ld, "
           "failures unreported: %ld, temporary files left unsaid: %ld, left and named: %ld, tables rescued: %ld\n",
           points, runs, torn, tornbutsaid, unreported, silentleft, toldleft, rescued);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(unreported, 0);
    EXPECT_EQ(silentleft, 0);
}

// A rename the file system refuses falls back to writing in place.
TEST(SaveSweep, RefusedRenameWritesInPlace)
{
    const layout& l = LAYOUTS[0];
    base table[MAXBASE];
    readfrom(l.old, table);
    setname(table[0].name, "Size");
    long at = 0;
    while (l.trace[at] != "renameat2")
        at++;
    for (int err : {EPERM, EXDEV, EBUSY}) {
        run r = saveonce(l, table, at + 1, err, false);
        EXPECT_EQ(r.result, saveresult::SAVED) << strerror(err) << ": " << r.why;
        EXPECT_EQ(r.disk.substr(0, 15), "My notes\r\n*Size") << strerror(err);
        EXPECT_TRUE(r.left.empty()) << strerror(err);
        EXPECT_NE(std::find(r.trace.begin(), r.trace.end(), "ftruncate"), r.trace.end()) << "not in place";
    }
}


// Once the synced new file has taken the old one's place, a failing close
// of it loses nothing: the save is done, and no rescue file is written.
TEST(SaveSweep, CloseAfterTheRenameIsNoFailure)
{
    for (int li : {0, 1, 2}) {
        const layout& l = LAYOUTS[li];
        base table[MAXBASE];
        const std::string fresh = changedsave(l, table);
        long renamed = std::find(l.trace.begin(), l.trace.end(), "renameat2") - l.trace.begin();
        long at = std::find(l.trace.begin() + renamed, l.trace.end(), "close") - l.trace.begin();
        ASSERT_LT(at, (long)l.trace.size()) << l.what;
        for (int err : {EIO, ENOSPC}) {
            run r = saveonce(l, table, at + 1, err, false);
            EXPECT_EQ(r.result, saveresult::SAVED) << l.what << ", " << strerror(err) << ": " << r.why;
            EXPECT_EQ(r.disk, fresh) << l.what << ", " << strerror(err);
            EXPECT_EQ(r.rescues, 0) << l.what << ", " << strerror(err);
            EXPECT_TRUE(r.left.empty()) << l.what << ", " << strerror(err);
            EXPECT_EQ(r.trace.size(), l.trace.size()) << l.what << ": the save stopped at the close";
        }
    }
}

// Without /proc the unnamed temporary file cannot be given a name: the
// save makes a named one instead and goes through.
TEST(SaveSweep, NoProcMeansANamedTemporaryFile)
{
    const layout& l = LAYOUTS[0];
    base table[MAXBASE];
    const std::string fresh = changedsave(l, table);
    long at = std::find(l.trace.begin(), l.trace.end(), "linkat") - l.trace.begin();
    ASSERT_LT(at, (long)l.trace.size());
    run r = saveonce(l, table, at + 1, ENOENT, false);
    EXPECT_EQ(r.result, saveresult::SAVED) << r.why;
    EXPECT_EQ(r.disk, fresh);
    EXPECT_EQ(r.mode, 0640u);
    EXPECT_EQ(r.rescues, 0);
    EXPECT_TRUE(r.left.empty()) << *r.left.begin();
    // After the failed link the unnamed file goes, and the named one is
    // made, filled, checked and renamed as where there are no unnamed files.
    const std::vector<std::string>& named = LAYOUTS[1].trace;
    std::vector<std::string> want = {"close"};
    want.insert(want.end(), std::find(named.begin(), named.end(), "fchown") - 1, named.end());
    EXPECT_EQ(std::vector<std::string>(r.trace.begin() + at + 1, r.trace.end()), want);
}

// A temporary name that another file took in the meantime is tried again
// with a new one: the link of the unnamed file, and the named file where
// there are no unnamed ones.
TEST(SaveSweep, TakenTemporaryNameIsRetried)
{
    struct {
        const char* what;
        const layout& l;
        const char* call;  // the call that meets the taken name
        int before;        // it comes this many calls before fchown
    } cases[] = {
        {"unnamed file, its link", LAYOUTS[0], "linkat", 0},
        {"named file", LAYOUTS[1], "openat", 1},
    };
    for (auto& c : cases) {
        base table[MAXBASE];
        readfrom(c.l.old, table);
        setname(table[0].name, "Size");
        long at = c.before ? std::find(c.l.trace.begin(), c.l.trace.end(), "fchown") - c.l.trace.begin() - c.before
                           : std::find(c.l.trace.begin(), c.l.trace.end(), c.call) - c.l.trace.begin();
        ASSERT_EQ(c.l.trace[at], c.call) << c.what;
        run r = saveonce(c.l, table, at + 1, EEXIST, false);
        EXPECT_EQ(r.result, saveresult::SAVED) << c.what << ": " << r.why;
        EXPECT_EQ(r.disk.substr(0, 15), "My notes\r\n*Size") << c.what;
        EXPECT_TRUE(r.left.empty()) << c.what;
        EXPECT_EQ(r.trace.size(), c.l.trace.size() + 1) << c.what << ": not tried again once";
        EXPECT_EQ(r.trace[at + 1], c.call) << c.what;
    }
}

}  // namespace

namespace {

// Reads the file as the program does at start-up, into table, with the
// sweep's change; returns the run's record, which the save takes.
cfgstate* loadchanged(std::string& path, base* table)
{
    char prog[] = "kestrum";
    char* argv[] = {prog, path.data(), nullptr};
    cfgstate* f = loadargs(table, 2, argv);
    addmass(table);
    return f;
}

std::string latepath;  // the file another program appends to, or removes
pid_t pending = -1;  // an append whose open waits for the save's lease

// Another program appends a line, as a shell's >> does. Under the save's
// write lease its open waits until the rewrite is over; it goes on then,
// and the test waits for it once the save is done (see awaitlate).
void appendlate()
{
    std::string cmd = "printf 'late 1\\r\\n' >> " + latepath;
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), (char*)nullptr);
        _exit(127);
    }
    for (int i = 0; i < 50; i++) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        usleep(1000);
    }
    pending = pid;
}

// Waits for an append held back by the lease. True when there was one.
bool awaitlate()
{
    if (pending < 0)
        return false;
    waitpid(pending, nullptr, 0);
    pending = -1;
    return true;
}

// Whether this process gets a write lease on a file of its own here.
bool leasesgranted()
{
    char p[] = "/tmp/kestrum-lease-XXXXXX";
    int fd = mkstemp(p);
    signal(SIGURG, SIG_IGN);
    bool ok = fd >= 0 && fcntl(fd, F_SETSIG, SIGURG) == 0 && fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (fd >= 0) {
        fcntl(fd, F_SETLEASE, F_UNLCK);
        close(fd);
        unlink(p);
    }
    return ok;
}

// Another program appends a line to the file just before each call of the
// save in turn, on both paths, for a file that had settled before it was
// read and for one written just before: its line is never lost without a
// word. It is in the file, or the save says so and names the file that
// holds the other program's version. The one exception is the rewrite in
// place, which no call can make atomic: a line appended in the moment
// between the last look at the file and the write of the new table (or the
// cut to its new length) is lost; those call points are counted apart.
// Whatever happens, the file is the old one or the new one, each with or
// without the line at its end, and never a mixture of the two tables.
TEST(SaveSweep, ChangeAtEveryCallIsNeverLostSilently)
{
    long runs = 0, infile = 0, apart = 0, lost = 0, window = 0, held = 0;
    const std::string line = "late 1\r\n";
    for (int li : {0, 3, 4}) {
        const layout& l = LAYOUTS[li];
        base newtable[MAXBASE];
        const std::string fresh = changedsave(l, newtable);
        ASSERT_NE(fresh, l.old) << l.what;
        for (bool settled : {true, false}) {
            for (long k = 1;; k++) {
                char d[] = "/tmp/kestrum-late-XXXXXX";
                ASSERT_TRUE(mkdtemp(d));
                std::string dir = d, path = dir + "/convert.cfg";
                writefile(path, l.old);
                if (settled) {
                    timespec old[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
                    utimensat(AT_FDCWD, path.c_str(), old, 0);
                }
                if (l.hardlink) {
                    ASSERT_EQ(::link(path.c_str(), (dir + "/other-name.cfg").c_str()), 0);
                }
                base table[MAXBASE];
                cfgstate* f = loadchanged(path, table);
                ASSERT_NE(f->file, nullptr);
                latepath = path;
                sysreset();
                sysfault.hook = appendlate;
                sysfault.hookat = k;
                savenote note;
                saveresult r = savecfg(f, table, &note);
                held += awaitlate();
                long calls = sysfault.calls;
                std::string call = k <= calls && k <= MAXTRACE ? sysfault.trace[k - 1] : "";
                bool last = k >= 2 && k <= MAXTRACE && !strcmp(sysfault.trace[k - 2], "newfstatat");
                sysfault.hook = nullptr;
                sysreset();
                std::string where = std::string(l.what) + (settled ? ", settled" : ", fresh") + ", change before call " +
                                    std::to_string(k) + ": " + note.why;
                std::string why = note.why;
                std::string disk = readfile(path);
                bool kept = disk.find("late 1") != std::string::npos;
                EXPECT_TRUE(disk == l.old || disk == l.old + line || disk == fresh || disk == fresh + line)
                    << where << ": the file is neither the old nor the new one: " << disk;
                size_t at = why.find(".theirs-");
                if (kept) {
                    infile++;
                } else if (at != std::string::npos) {
                    size_t from = why.rfind(' ', at) + 1, to = why.find(')', at);
                    EXPECT_NE(readfile(why.substr(from, to - from)).find("late 1"), std::string::npos) << where;
                    apart++;
                } else if (l.hardlink && last && (call == "pwrite64" || call == "ftruncate")) {
                    window++;
                } else if (k <= calls) {
                    lost++;
                    ADD_FAILURE() << where << ": the other program's line is lost";
                }
                if (!kept && k <= calls && at != std::string::npos) {
                    EXPECT_EQ(r, saveresult::THEIRSKEPT) << where << ": said nothing";
                }
                (void)!system(("rm -rf " + dir + " " + getenv("XDG_STATE_HOME") + "/kestrum/*.theirs-*").c_str());
                if (k > calls)
                    break;
                runs++;
            }
        }
    }
    printf("changes at every call: %ld runs, kept in the file: %ld, kept apart and named: %ld, lost in the one-call "
           "window of the rewrite in place: %ld, lost elsewhere: %ld\n",
           runs, infile, apart, window, lost);
    printf("appends held back by the write lease until the rewrite in place was over: %ld\n", held);
    EXPECT_EQ(lost, 0);
    if (leasesgranted()) {
        EXPECT_EQ(window, 0) << "a write lease closes the window of the rewrite in place";
        EXPECT_GT(held, 0);
    }
}

void removelate() { unlink(latepath.c_str()); }

// Another program puts its own version in place by a rename (as sed -i and
// mv do) in the moment between the last check and the save's rename.
void renamelate()
{
    writefile(latepath + ".sed", "My notes\r\n*Length\r\nm 1\r\nmv 9\r\n");
    rename((latepath + ".sed").c_str(), latepath.c_str());
}

// The moment between the last check and the rename, as another program
// uses it. Its version put in place by a rename comes out of the exchange
// of the two names and is kept apart and named; where the file system
// cannot exchange names, the plain rename of before goes through. A file
// removed since it was read and made again by another program in that
// moment is never written over: the save is refused.
TEST(SaveSweep, AnotherProgramAtTheRename)
{
    struct {
        const char* what;
        bool removed;     // the file was removed during the session
        bool exchange;    // the file system exchanges names
        saveresult want;
        bool theirsapart;  // their version is kept apart, named
    } cases[] = {
        {"renamed over", false, true, saveresult::THEIRSKEPT, true},
        {"renamed over, no exchange", false, false, saveresult::SAVED, false},
        {"made where the removed file was", true, true, saveresult::REFUSED, false},
    };
    for (auto& c : cases) {
        const layout& l = LAYOUTS[0];
        char d[] = "/tmp/kestrum-swap-XXXXXX";
        ASSERT_TRUE(mkdtemp(d));
        std::string dir = d, path = dir + "/convert.cfg";
        writefile(path, l.old);
        base table[MAXBASE];
        cfgstate* f = loadchanged(path, table);
        if (c.removed)
            unlink(path.c_str());
        latepath = path;
        sysfault.noexchange = !c.exchange;
        sysreset();
        savenote note;
        savecfg(f, table, &note);  // the calls of this save, with nobody else about
        std::vector<std::string> trace(sysfault.trace, sysfault.trace + std::min(sysfault.calls, (long)MAXTRACE));
        long at = std::find(trace.begin(), trace.end(), "renameat2") - trace.begin() + 1;
        ASSERT_LE(at, (long)trace.size()) << c.what;
        writefile(path, l.old);
        f = loadchanged(path, table);
        if (c.removed)
            unlink(path.c_str());
        sysreset();
        sysfault.hook = renamelate;
        sysfault.hookat = at;
        note = savenote();
        saveresult r = savecfg(f, table, &note);
        sysfault.hook = nullptr;
        sysfault.noexchange = false;
        sysreset();
        std::string why = note.why, disk = readfile(path);
        EXPECT_EQ(r, c.want) << c.what << ": " << why;
        if (c.want == saveresult::REFUSED) {
            EXPECT_NE(disk.find("mv 9"), std::string::npos) << c.what << ": their file was written over";
        } else {
            base back[MAXBASE];
            readfrom(disk, back);
            EXPECT_EQ(dump(back), dump(table)) << c.what;
        }
        size_t mark = why.find(".theirs-");
        EXPECT_EQ(mark != std::string::npos, c.theirsapart) << c.what << ": " << why;
        if (mark != std::string::npos) {
            size_t from = why.rfind(' ', mark) + 1, to = why.find(')', mark);
            EXPECT_NE(readfile(why.substr(from, to - from)).find("mv 9"), std::string::npos) << why;
        }
        for (auto& n : entries(dir))
            EXPECT_TRUE(n == "convert.cfg" || n.find(".theirs-") != std::string::npos ||
                        n.find(".rescue-") != std::string::npos)
                << c.what << ": left " << n;
        (void)!system(("rm -rf " + dir + " " + getenv("XDG_STATE_HOME") + "/kestrum/*.rescue-*").c_str());
    }
}

// A rewrite in place cut short with its backup still there (every call
// from the new table's first write on fails, the removal of the backup
// too, as a kill leaves it): a start through either name, the second in
// another folder, finds the backup and names it, and so do --convert,
// --list and --check, in a line on standard error, with their answer
// unchanged.
TEST(SaveSweep, InterruptedSaveIsSeenThroughEveryName)
{
    const layout& l = LAYOUTS[3];
    char d1[] = "/tmp/kestrum-names-XXXXXX", d2[] = "/tmp/kestrum-names-XXXXXX";
    ASSERT_TRUE(mkdtemp(d1) && mkdtemp(d2));
    std::string path = std::string(d1) + "/convert.cfg", other = std::string(d2) + "/units.cfg";
    writefile(path, l.old);
    ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    base table[MAXBASE];
    cfgstate* f = loadchanged(path, table);
    long at = std::find(l.trace.begin(), l.trace.end(), "fallocate") - l.trace.begin();
    at = std::find(l.trace.begin() + at, l.trace.end(), "pwrite64") - l.trace.begin() + 1;
    sysreset(at, EIO, true);
    savenote note;
    EXPECT_NE(savecfg(f, table, &note), saveresult::SAVED);
    sysreset();
    ASSERT_EQ(readfile(path), l.old) << note.why;
    std::string state = std::string(getenv("XDG_STATE_HOME")) + "/kestrum", backup;
    for (const std::string& n : entries(state))
        if (n.rfind("backup-", 0) == 0)
            backup = state + "/" + n;
    ASSERT_FALSE(backup.empty()) << "no backup in the state folder: " << note.why;
    const std::vector<std::string> modes[] = {
        {"--convert", "1", "km", "m", "-f"}, {"--list", "-f"}, {"--check"}};
    for (const std::string& name : {path, other}) {
        char said[WHYLEN] = "";
        EXPECT_TRUE(leftbackup(name.c_str(), said, sizeof said)) << name;
        EXPECT_NE(std::string(said).find(backup), std::string::npos) << name << ": " << said;
        for (std::vector<std::string> args : modes) {
            args.push_back(name);
            cliresult plain = runcli(args);
            EXPECT_NE(plain.err.find("a save was interrupted, and " + backup + " may hold its old table"),
                      std::string::npos)
                << args[0] << " " << name << ": " << plain.err;
            EXPECT_EQ(plain.status, 0) << args[0] << " " << name << ": " << plain.out << plain.err;
        }
    }
    unlink(backup.c_str());
    for (std::vector<std::string> args : modes) {
        args.push_back(other);
        EXPECT_EQ(runcli(args).err.find("interrupted"), std::string::npos) << args[0] << ": said with no backup";
    }
    (void)!system(("rm -rf " + std::string(d1) + " " + d2).c_str());
}

// The save's open of the file, after the looks at its folder and at its name.
constexpr long OPENAT = 4;

// Another program removes the file between the save's look at it and its
// open, which then makes an empty file at its name: the save writes the
// file anew with its notes and mode and says so, and a save that fails
// after that leaves no empty file behind.
// Where the table starts is learnt from the reading at start-up (a file
// that had settled) or from the check's pass over the file (one written
// just before): either way the save keeps the same preamble, whatever its
// shape, with both save paths.
TEST(SaveSweep, ThePreambleIsKeptWhereverTheTableStarts)
{
    const std::string preambles[] = {
        "", "My notes\r\n", "no table at all\r\n", "notes \x1a after a Ctrl-Z *Length\r\nm 1\r\n",
        std::string(70000, 'n') + "\r\n", std::string(65535, 'n') + "*Length\r\nm 1\r\n",
    };
    for (const std::string& pre : preambles) {
        std::string old = pre + "*Length\r\nm 1\r\n", saved[2][2];
        for (bool linked : {false, true})
            for (bool settled : {false, true}) {
                char d[] = "/tmp/kestrum-start-XXXXXX";
                ASSERT_TRUE(mkdtemp(d));
                std::string dir = d, path = dir + "/convert.cfg";
                writefile(path, old);
                if (linked) {
                    ASSERT_EQ(::link(path.c_str(), (dir + "/other-name.cfg").c_str()), 0);
                }
                if (settled) {
                    timespec then[2] = {{time(nullptr) - 60, 0}, {time(nullptr) - 60, 0}};
                    utimensat(AT_FDCWD, path.c_str(), then, 0);
                }
                base table[MAXBASE];
                cfgstate* f = loadchanged(path, table);
                ASSERT_NE(f->file, nullptr);
                sysreset();
                savenote note;
                // What follows a Ctrl-Z is kept apart, and the save says so.
                saveresult want = pre.find('\x1a') != std::string::npos ? saveresult::TAILKEPT : saveresult::SAVED;
                EXPECT_EQ(savecfg(f, table, &note), want) << note.why;
                saved[linked][settled] = readfile(path);
                (void)!system(("rm -rf " + dir).c_str());
            }
        size_t star = old.find_first_of(std::string("*\x1a", 2));
        std::string kept = old.substr(0, std::min(star + (old[star] == '*'), old.size()));
        for (const auto& byway : saved)
            for (const std::string& disk : byway) {
                EXPECT_EQ(disk.substr(0, kept.size()), kept) << pre.substr(0, 40);
                EXPECT_EQ(disk, saved[0][0]) << pre.substr(0, 40);
            }
    }
}

TEST(SaveSweep, FileRemovedAsItIsOpened)
{
    const layout& l = LAYOUTS[0];
    std::vector<std::string> trace;  // the calls of the save that goes through
    for (bool failing : {false, true}) {
        char d[] = "/tmp/kestrum-gone-XXXXXX";
        ASSERT_TRUE(mkdtemp(d));
        std::string dir = d, path = dir + "/convert.cfg";
        writefile(path, l.old);
        chmod(path.c_str(), 0640);
        base table[MAXBASE];
        cfgstate* f = loadchanged(path, table);
        ASSERT_NE(f->file, nullptr);
        latepath = path;
        long at = failing ? std::find(trace.begin(), trace.end(), "renameat2") - trace.begin() + 1 : 0;
        sysreset(at, EIO);
        sysfault.hook = removelate;
        sysfault.hookat = OPENAT;
        savenote note;
        saveresult r = savecfg(f, table, &note);
        ASSERT_STREQ(sysfault.trace[OPENAT - 1], "openat");
        if (!failing)
            trace.assign(sysfault.trace, sysfault.trace + std::min(sysfault.calls, (long)MAXTRACE));
        sysfault.hook = nullptr;
        sysreset();
        struct stat st;
        bool there = stat(path.c_str(), &st) == 0;
        if (!failing) {
            EXPECT_EQ(r, saveresult::SAVED) << note.why;
            ASSERT_TRUE(there);
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            base back[MAXBASE];
            readfrom(readfile(path), back);
            EXPECT_EQ(dump(back), dump(table));
            EXPECT_EQ(readfile(path).substr(0, 10), "My notes\r\n");
            EXPECT_NE(std::string(note.told).find("removed"), std::string::npos) << note.told;
        } else {
            EXPECT_NE(r, saveresult::SAVED);
            EXPECT_NE(std::string(note.why).find(".rescue-"), std::string::npos) << note.why;
            EXPECT_FALSE(there) << "an empty file was left: " << note.why;
        }
        (void)!system(("rm -rf " + dir).c_str());
    }
}

}  // namespace

namespace {

// A run's table kept without a save, when the first place's folder cannot
// be synced after the rescue file is written there: that file, which might
// not last, goes, and the one place that took the table is the one named.
TEST(SaveSweep, RescueWhoseFolderCannotBeSyncedIsNotLeft)
{
    std::vector<std::string> trace;  // the calls of a keep that goes through
    for (bool failing : {false, true}) {
        char d[] = "/tmp/kestrum-unsynced-XXXXXX";
        ASSERT_TRUE(mkdtemp(d));
        std::string dir = d, path = dir + "/convert.cfg", state = std::string(getenv("XDG_STATE_HOME")) + "/kestrum";
        writefile(path, "My notes\r\n*Length\r\nm 1\r\n");
        base table[MAXBASE];
        cfgstate* f = loadchanged(path, table);
        long at = 0;
        if (failing) {
            auto first = std::find(trace.begin(), trace.end(), "fsync");
            ASSERT_NE(first, trace.end());
            at = std::find(first + 1, trace.end(), "fsync") - trace.begin() + 1;  // the folder's, after the file's
            ASSERT_LE(at, (long)trace.size());
        }
        sysreset(at, EIO);
        savenote note;
        bool kept = keepunsaved(f, table, &note);
        if (!failing)
            trace.assign(sysfault.trace, sysfault.trace + std::min(sysfault.calls, (long)MAXTRACE));
        sysreset();
        EXPECT_TRUE(kept) << note.why;
        std::vector<std::string> found;
        for (const std::string& where : {dir, state})
            for (auto& n : entries(where))
                if (n.find(".rescue-") != std::string::npos)
                    found.push_back(where + "/" + n);
        ASSERT_EQ(found.size(), 1u) << (failing ? "folder sync failed: " : "") << note.why;
        EXPECT_NE(std::string(note.why).find(found[0]), std::string::npos) << note.why;
        (void)!system(("rm -rf " + dir + " " + state + "/*.rescue-*").c_str());
    }
}

// A run's table kept without a save holds the end signals as a save does:
// with note.hold, until what it did is said and releaseends lets them go.
TEST(Unsaved, EndSignalsWaitUntilTheKeepIsSaid)
{
    char d[] = "/tmp/kestrum-hold-XXXXXX";
    ASSERT_TRUE(mkdtemp(d));
    std::string dir = d, path = dir + "/convert.cfg", state = std::string(getenv("XDG_STATE_HOME")) + "/kestrum";
    writefile(path, "My notes\r\n*Length\r\nm 1\r\n");
    base table[MAXBASE];
    cfgstate* f = loadchanged(path, table);
    savenote note;
    note.hold = true;
    EXPECT_TRUE(keepunsaved(f, table, &note)) << note.why;
    sigset_t now;
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGINT), 1) << "an end signal could act before the note is said";
    releaseends(&note.signals);
    sigprocmask(SIG_BLOCK, nullptr, &now);
    EXPECT_EQ(sigismember(&now, SIGINT), 0);
    (void)!system(("rm -rf " + dir + " " + state + "/*.rescue-*").c_str());
}

}  // namespace
