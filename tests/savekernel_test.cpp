// The save on real file systems in the states a person's file can be in: a
// full disk, no free inodes, immutable files and folders, a read-only
// mount, a folder or file the user may not write, links, odd modes, a large
// preamble. Each case runs in a child process, so that it can have its own
// mounts and user; cases that need root or a capability skip without it.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sysfault.h"
#include "tests/tablefile.h"
#include "tests/testutil.h"

namespace {

const std::string OLD = "My notes\r\n*Length\r\nm 1\r\n";
constexpr uid_t NOBODY = 65534;
constexpr uid_t VICTIM = 65533;  // a second unprivileged user, by number alone

// What a save through the given name did.
struct outcome {
    saveresult result;
    std::string why;
    bool read;  // the file opened and its table was read
};

// Reads the table through name as the program does, adds a transform, and
// saves it; between the two, meanwhile() does what another program does.
outcome saveat(const std::string& name, void (*meanwhile)(const std::string&) = nullptr, savenote* note = nullptr)
{
    char prog[] = "kestrum";
    std::string arg = name;
    char* argv[] = {prog, arg.data(), nullptr};
    base table[MAXBASE];
    cfgstate* f = loadargs(table, 2, argv);
    if (f->file == nullptr)  // as the program: an unreadable file gives an empty table
        setname(table[0].name, "Length");
    addxform(&table[0], "km", 0.001);
    if (meanwhile)
        meanwhile(name);
    savenote why;
    outcome o;
    o.read = f->file != nullptr;
    o.result = savecfg(f, table, &why);
    o.why = why.why;
    if (note)
        *note = why;
    return o;
}

// What a save through saveat writes behind the notes: the Length group of
// OLD with the km that saveat adds, each name NUL-padded to 17 bytes and
// each factor in 18 columns, then the 19 empty bases.
std::string fresh(const std::string& notes = "My notes\r\n")
{
    std::string s = notes + "*Length" + std::string(11, '\0') + "\r\n" +
                    "m" + std::string(16, '\0') + "       1.000000000\r\n" +
                    "km" + std::string(15, '\0') + "       0.001000000\r\n";
    for (int i = 1; i < MAXBASE; i++)
        s += std::string(NAMELEN, '\0') + "\r\n";
    return s;
}

int reportfd = -1;  // the case's line to the test, in the child

// A new folder for the case; the test removes it when the case is over.
std::string newdir()
{
    char d[] = "/tmp/kestrum-kernel-XXXXXX";
    if (!mkdtemp(d))
        return "";
    std::string line = "dir " + std::string(d) + "\n";
    (void)!write(reportfd, line.data(), line.size());
    return d;
}

// The old table at path with this mode, given to another user when the
// test runs as root, so that a save must keep an owner it is not.
bool oldfile(const std::string& path, mode_t mode)
{
    writefile(path, OLD);
    chmod(path.c_str(), mode);
    return geteuid() != 0 || chown(path.c_str(), NOBODY, NOBODY) == 0;
}

// Names in dir other than the given ones: temporary files left behind.
std::string strays(const std::string& dir, std::initializer_list<std::string> known)
{
    std::string s;
    std::string cmd = "ls -A " + dir;
    FILE* p = popen(cmd.c_str(), "r");
    char line[4096];
    while (p && fgets(line, sizeof line, p)) {
        std::string n(line);
        n.pop_back();
        bool k = false;
        for (auto& x : known)
            k = k || n == x;
        if (!k)
            s += n + " ";
    }
    if (p)
        pclose(p);
    return s;
}

int setflag(const std::string& path, int flag, bool on)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    int flags = 0;
    int r = ioctl(fd, FS_IOC_GETFLAGS, &flags);
    if (r == 0) {
        flags = on ? flags | flag : flags & ~flag;
        r = ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    int e = errno;
    close(fd);
    errno = e;
    return r;
}

// A private mount namespace, so that the case's mounts vanish with it.
std::string privatemounts()
{
    if (unshare(CLONE_NEWNS) != 0)
        return "skip: cannot make a mount namespace (" + std::string(strerror(errno)) + "; needs CAP_SYS_ADMIN)";
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return "skip: cannot make the mounts private (" + std::string(strerror(errno)) + ")";
    return "";
}

// Becomes an unprivileged user, nobody unless told, with a state folder
// of that user's own.
std::string becomenobody(uid_t who = NOBODY)
{
    std::string state = newdir();
    if (chown(state.c_str(), who, who) == 0)
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (setgroups(0, nullptr) != 0 || setgid(who) != 0 || setuid(who) != 0)
        return "skip: cannot become an unprivileged user (" + std::string(strerror(errno)) + "; needs root)";
    return "";
}

// Ends a case with its failure and the reason the save gave, from the
// case's outcome o.
#define CHECK(cond, text)                                         \
    do {                                                          \
        if (!(cond))                                              \
            return std::string("FAIL: ") + (text) + "; " + o.why; \
    } while (0)

// The two ends a case can have: the new table saved, or the save refused
// with its message and the file as it was.
std::string saved(const std::string& path, const outcome& o, const std::string& want)
{
    CHECK(o.result == saveresult::SAVED, "the save failed");
    CHECK(readfile(path) == want, "the file does not hold the new table");
    return "";
}

std::string refused(const std::string& path, const outcome& o, const std::string& old, const char* message)
{
    CHECK(o.result != saveresult::SAVED, "the save did not fail");
    CHECK(o.why.find(message) != std::string::npos, std::string("not the message ") + message);
    CHECK(readfile(path) == old, "the file changed");
    CHECK(o.why.find("; the table is kept in ") != std::string::npos, "the table was not rescued");
    return "";
}

// Fills a small tmpfs to the last block, or takes its last free inode.
void fillblocks(const std::string& d)
{
    int fd = open((d + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    char block[4096] = {};
    while (write(fd, block, sizeof block) > 0) {
    }
    while (write(fd, block, 1) > 0) {
    }
    close(fd);
}

void fillinodes(const std::string& d)
{
    for (int i = 0;; i++) {
        int fd = open((d + "/f" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
        if (fd < 0)
            break;
        close(fd);
    }
}

// A tmpfs mounted with options and then filled: the save is refused, the
// file kept, the table rescued (in the state folder) and nothing left.
std::string fulltmpfs(const char* options, void (*fill)(const std::string&))
{
    std::string s = privatemounts();
    if (!s.empty())
        return s;
    std::string d = newdir(), path = d + "/convert.cfg";
    if (mount("tmpfs", d.c_str(), "tmpfs", 0, options) != 0)
        return "skip: cannot mount a tmpfs (" + std::string(strerror(errno)) + ")";
    writefile(path, OLD);
    std::string before = strays(d, {});
    fill(d);
    std::string filled = strays(d, {});
    outcome o = saveat(path);
    s = refused(path, o, OLD, "Could not write file");
    if (s.empty())
        CHECK(strays(d, {}) == filled, "a temporary file was left");
    return s.empty() ? "refused: " + o.why : s;
}

// A file system whose time stamps keep whole seconds (ext4 with small
// inodes), and another program that rewrites the table, size and all,
// within the second the file was read in (while the new one is written,
// or before the save begins): its status does not move, so only the sum
// can tell, and the save must be refused.
std::string coarsepath;
void rewritesamesize()
{
    const char* call = sysfault.trace[sysfault.calls - 1];
    static bool done;
    if (!done && (!strcmp(call, "write") || !strcmp(call, "pwrite64"))) {
        done = true;
        writefile(coarsepath, "My notes\r\n*Length\r\nm 2\r\n");
    }
}
std::string coarsetimes(bool beforesave)
{
    std::string s = privatemounts();
    if (!s.empty())
        return s;
    std::string d = newdir(), img = d + "/fs.img", mnt = d + "/mnt";
    mkdir(mnt.c_str(), 0755);
    writefile(img, "");
    if (truncate(img.c_str(), 8 << 20) != 0 ||
        system(("mkfs.ext4 -q -F -I 128 '" + img + "' >/dev/null 2>&1").c_str()) != 0)
        return "skip: cannot make an ext4 file system (no mkfs.ext4?)";
    if (system(("mount -o loop '" + img + "' '" + mnt + "' 2>/dev/null").c_str()) != 0)
        return "skip: cannot mount a loop device (needs root and /dev/loop*)";
    coarsepath = mnt + "/convert.cfg";
    // Early in a second (past the ticks by which a file system's clock
    // lags), so that the reading, the save and the other program's write
    // all fall within it.
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    timespec wait = {0, 1050000000L - now.tv_nsec};
    if (wait.tv_nsec >= 1000000000L)
        wait.tv_nsec -= 1000000000L;
    nanosleep(&wait, nullptr);
    writefile(coarsepath, OLD);
    struct stat st;
    stat(coarsepath.c_str(), &st);
    if (st.st_mtim.tv_nsec != 0)
        return "skip: the file system keeps time stamps finer than a second";
    static bool before;
    before = beforesave;
    outcome o = saveat(coarsepath, [](const std::string&) {
        // The edit takes a moment: the save starts well after the file's
        // times, yet within their second.
        timespec edit = {0, 300000000};
        nanosleep(&edit, nullptr);
        sysreset();
        if (before)
            writefile(coarsepath, "My notes\r\n*Length\r\nm 2\r\n");
        else
            sysfault.hook = rewritesamesize;
    });
    sysfault.hook = nullptr;
    s = refused(coarsepath, o, "My notes\r\n*Length\r\nm 2\r\n", "was changed by another program");
    umount(mnt.c_str());  // the loop device goes with it
    return s.empty() ? "refused: " + o.why : s;
}

std::string immutabledir()
{
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    writefile(path, OLD);
    struct stat before, after;
    stat(path.c_str(), &before);
    if (setflag(d, FS_IMMUTABLE_FL, true) != 0)
        return "skip: cannot make a folder immutable (" + std::string(strerror(errno)) +
               "; needs CAP_LINUX_IMMUTABLE)";
    outcome o = saveat(path);
    setflag(d, FS_IMMUTABLE_FL, false);
    std::string s = saved(path, o, want);
    stat(path.c_str(), &after);
    if (s.empty())
        CHECK(after.st_ino == before.st_ino, "not written in place");
    return s.empty() ? "saved in place" : s;
}

std::string immutablefile()
{
    std::string d = newdir(), path = d + "/convert.cfg";
    writefile(path, OLD);
    if (setflag(path, FS_IMMUTABLE_FL, true) != 0)
        return "skip: cannot make a file immutable (" + std::string(strerror(errno)) + "; needs CAP_LINUX_IMMUTABLE)";
    outcome o = saveat(path);
    setflag(path, FS_IMMUTABLE_FL, false);
    std::string s = refused(path, o, OLD, "Could not write file");
    return s.empty() ? "refused: " + o.why : s;
}

std::string readonlymount()
{
    std::string s = privatemounts();
    if (!s.empty())
        return s;
    std::string d = newdir(), path = d + "/convert.cfg";
    writefile(path, OLD);
    if (mount(d.c_str(), d.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, d.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        return "skip: cannot bind-mount read-only (" + std::string(strerror(errno)) + ")";
    outcome o = saveat(path);
    s = refused(path, o, OLD, "Could not write file");
    return s.empty() ? "refused: " + o.why : s;
}

std::string unwritabledir()
{
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    writefile(path, OLD);
    chmod(d.c_str(), 0755);
    if (chown(path.c_str(), NOBODY, NOBODY) != 0)
        return "skip: cannot give the file to another user (" + std::string(strerror(errno)) + "; needs root)";
    struct stat before, after;
    stat(path.c_str(), &before);
    std::string s = becomenobody();
    if (!s.empty())
        return s;
    outcome o = saveat(path);
    s = saved(path, o, want);
    stat(path.c_str(), &after);
    if (s.empty())
        CHECK(after.st_ino == before.st_ino && after.st_uid == NOBODY, "not written in place");
    return s.empty() ? "saved in place" : s;
}

// A folder that may be searched and written but not read: opened only to
// reach names (O_PATH), which cannot be synced after a rename, so the
// file is rewritten in place and its backup waits in the state folder.
std::string unreadabledir()
{
    std::string d = newdir(), sub = d + "/locked", path = sub + "/convert.cfg", want = fresh();
    chmod(d.c_str(), 0755);
    if (mkdir(sub.c_str(), 0700) != 0)
        return "FAIL: mkdir";
    writefile(path, OLD);
    if (chown(sub.c_str(), NOBODY, NOBODY) != 0 || chown(path.c_str(), NOBODY, NOBODY) != 0)
        return "skip: cannot give the folder to another user (" + std::string(strerror(errno)) + "; needs root)";
    chmod(sub.c_str(), 0300);
    struct stat before, after;
    stat(path.c_str(), &before);
    std::string s = becomenobody();
    if (!s.empty())
        return s;
    outcome o = saveat(path);
    s = saved(path, o, want);
    stat(path.c_str(), &after);
    chmod(sub.c_str(), 0700);
    if (s.empty()) {
        CHECK(after.st_ino == before.st_ino, "not written in place");
        CHECK(strays(sub, {"convert.cfg"}).empty(), "something was left beside it");
    }
    return s.empty() ? "saved in place through a folder opened only to reach names" : s;
}

// A run ended without a save, its file in a folder opened only to reach
// names and no state folder to be had: the rescue cannot be synced beside
// the file, so it goes to $TMPDIR and nothing is left in the folder.
std::string unsavedunreadabledir()
{
    std::string d = newdir(), sub = d + "/locked", path = sub + "/convert.cfg", tmp = d + "/tmp";
    chmod(d.c_str(), 0755);
    if (mkdir(sub.c_str(), 0700) != 0 || mkdir(tmp.c_str(), 0700) != 0)
        return "FAIL: mkdir";
    writefile(path, OLD);
    if (chown(sub.c_str(), NOBODY, NOBODY) != 0 || chown(path.c_str(), NOBODY, NOBODY) != 0 ||
        chown(tmp.c_str(), NOBODY, NOBODY) != 0)
        return "skip: cannot give the folder to another user (" + std::string(strerror(errno)) + "; needs root)";
    chmod(sub.c_str(), 0300);
    std::string s = becomenobody();
    if (!s.empty())
        return s;
    setenv("XDG_STATE_HOME", "/dev/null/state", 1);
    setenv("TMPDIR", tmp.c_str(), 1);
    char prog[] = "kestrum";
    std::string arg = path;
    char* argv[] = {prog, arg.data(), nullptr};
    base table[MAXBASE];
    cfgstate* f = loadargs(table, 2, argv);
    addxform(&table[0], "km", 0.001);
    savenote note;
    outcome o = {saveresult::FAILED, "", f->file != nullptr};
    bool kept = keepunsaved(f, table, &note);
    o.why = note.why;
    chmod(sub.c_str(), 0700);
    CHECK(kept, "not kept");
    CHECK(o.why.find(tmp + "/convert.cfg.rescue-") != std::string::npos, "not kept in $TMPDIR");
    CHECK(strays(sub, {"convert.cfg"}).empty(), "a rescue file was left in the folder: " + strays(sub, {"convert.cfg"}));
    return "kept in $TMPDIR, nothing left in a folder opened only to reach names";
}

std::string otherowner()
{
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    writefile(path, OLD);
    chmod(path.c_str(), 0666);
    if (chown(d.c_str(), NOBODY, NOBODY) != 0)
        return "skip: cannot give the folder to another user (" + std::string(strerror(errno)) + "; needs root)";
    struct stat before, after;
    stat(path.c_str(), &before);
    std::string s = becomenobody();
    if (!s.empty())
        return s;
    outcome o = saveat(path);
    s = saved(path, o, want);
    stat(path.c_str(), &after);
    if (s.empty()) {
        CHECK(after.st_ino == before.st_ino && after.st_uid == 0, "not written in place, or the owner changed");
        CHECK(strays(d, {"convert.cfg"}).empty(), "a temporary file was left");
    }
    return s.empty() ? "saved in place, owner root kept" : s;
}

std::string readonlyfile(bool asroot)
{
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    writefile(path, OLD);
    chmod(path.c_str(), 0444);
    if (!asroot) {
        if (chown(d.c_str(), NOBODY, NOBODY) != 0 || chown(path.c_str(), NOBODY, NOBODY) != 0)
            return "skip: cannot give the file to another user (" + std::string(strerror(errno)) + "; needs root)";
        std::string s = becomenobody();
        if (!s.empty())
            return s;
        outcome o = saveat(path);
        s = refused(path, o, OLD, "Could not write file");
        if (s.empty())
            CHECK(o.read, "a file that can be read but not written gave no table");
        return s.empty() ? "refused: " + o.why : s;
    }
    if (geteuid() != 0)
        return "skip: needs root, whose own save writes a 0444 file";
    outcome o = saveat(path);
    std::string s = saved(path, o, want);
    struct stat st;
    stat(path.c_str(), &st);
    if (s.empty())
        CHECK((st.st_mode & 07777) == 0444, "the mode changed");
    return s.empty() ? "saved, mode 0444 kept" : s;
}

std::string symlinked()
{
    std::string a = newdir(), b = newdir(), want = fresh();
    std::string real = b + "/real.cfg", link = a + "/convert.cfg";
    writefile(real, OLD);
    std::string target = "../" + b.substr(5) + "/real.cfg";
    if (symlink(target.c_str(), link.c_str()) != 0)
        return "FAIL: symlink";
    outcome o = saveat(link);
    std::string s = saved(real, o, want);
    char buf[4096] = "";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    if (s.empty()) {
        CHECK(n > 0 && std::string(buf, n) == target, "the link is no longer the same link");
        CHECK(strays(a, {"convert.cfg"}).empty() && strays(b, {"real.cfg"}).empty(), "a temporary file was left");
    }
    return s.empty() ? "saved through the link, link kept" : s;
}

// A link to a file that does not exist yet: the save creates that file and
// the link stays. A loop of links: refused, the links left, the table kept.
std::string danglinglink()
{
    std::string d = newdir(), link = d + "/convert.cfg", real = d + "/missing.cfg";
    if (symlink("missing.cfg", link.c_str()) != 0)
        return "FAIL: symlink";
    outcome o = saveat(link);
    base table[MAXBASE];
    readfrom(readfile(real), table);
    char buf[64] = "";
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    CHECK(o.result == saveresult::SAVED, "the save failed");
    CHECK(dump(table) == "Length|km=0.001", "the file the link names does not hold the table");
    CHECK(n > 0 && std::string(buf, n) == "missing.cfg", "the link is no longer the same link");
    return "created the file the link names, link kept";
}

std::string linkloop()
{
    std::string d = newdir(), a = d + "/convert.cfg", b = d + "/other.cfg";
    if (symlink("other.cfg", a.c_str()) != 0 || symlink("convert.cfg", b.c_str()) != 0)
        return "FAIL: symlink";
    outcome o = saveat(a);
    CHECK(o.result != saveresult::SAVED, "the save did not fail");
    CHECK(o.why.find("(Too many levels of symbolic links); the table is kept in ") != std::string::npos,
          "not the message");
    struct stat st;
    CHECK(lstat(a.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && lstat(b.c_str(), &st) == 0 && S_ISLNK(st.st_mode),
          "the links were not left alone");
    CHECK(strays(d, {"convert.cfg", "other.cfg"}).empty(), "something was left beside the links");
    return "refused: " + o.why;
}

// What getfacl and getfattr say about path.
std::string access(const std::string& path)
{
    std::string s;
    FILE* p = popen(("getfacl -cp '" + path + "' 2>&1; getfattr -d -m user. --absolute-names '" + path + "' 2>&1 | tail -n +2").c_str(), "r");
    char line[4096];
    while (p && fgets(line, sizeof line, p))
        s += line;
    if (p)
        pclose(p);
    return s;
}

// A file whose ACL gives one user access and takes it from the group, and
// which carries a user attribute: the save keeps both. When an attribute
// cannot be set on the new file (refused once through the seam), the save
// goes in place instead, so access stays as it was.
std::string aclkept(bool refuse)
{
    if (system("command -v setfacl >/dev/null && command -v getfattr >/dev/null") != 0)
        return "skip: setfacl or getfattr is missing (packages acl, attr)";
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    writefile(path, OLD);
    chmod(path.c_str(), 0660);
    std::string set = "setfacl -m u:nobody:rw-,g::---,m::rw- '" + path + "' && setfattr -n user.note -v mine '" + path + "'";
    if (system((set + " 2>/dev/null").c_str()) != 0)
        return "skip: this file system takes no ACLs or user attributes";
    std::string before = access(path);
    struct stat st1, st2;
    stat(path.c_str(), &st1);
    long at = 0;
    if (refuse) {
        std::string probe = d + "/probe.cfg";
        writefile(probe, OLD);
        (void)!system(("setfattr -n user.note -v x '" + probe + "'").c_str());
        sysreset();
        saveat(probe);
        for (long i = 0; i < sysfault.calls && i < MAXTRACE; i++)
            if (!at && !strcmp(sysfault.trace[i], "fsetxattr"))
                at = i + 1;
        unlink(probe.c_str());
        if (!at)
            return "FAIL: the save set no attribute";
    }
    sysreset(at, EPERM);
    outcome o = saveat(path);
    sysreset();
    std::string s = saved(path, o, want);
    stat(path.c_str(), &st2);
    if (s.empty()) {
        CHECK(access(path) == before, "access changed: " + before + " became " + access(path));
        CHECK(before.find("user:nobody:rw-") != std::string::npos && before.find("user.note=\"mine\"") != std::string::npos,
              "the file had no ACL or attribute to keep: " + before);
        CHECK((st1.st_ino == st2.st_ino) == refuse, refuse ? "not written in place" : "not replaced by a new file");
        CHECK(strays(d, {"convert.cfg"}).empty(), "something was left");
    }
    return s.empty() ? (refuse ? "attribute refused, saved in place, ACL and attribute kept"
                               : "saved by rename, ACL and attribute kept")
                     : s;
}

std::string hardlinked()
{
    std::string d = newdir(), path = d + "/convert.cfg", other = d + "/other.cfg", want = fresh();
    writefile(path, OLD);
    if (link(path.c_str(), other.c_str()) != 0)
        return "FAIL: link";
    outcome o = saveat(path);
    std::string s = saved(path, o, want);
    struct stat st1, st2;
    stat(path.c_str(), &st1);
    stat(other.c_str(), &st2);
    if (s.empty())
        CHECK(readfile(other) == want && st1.st_ino == st2.st_ino, "the other name does not see the new table");
    return s.empty() ? "saved in place, both names see it" : s;
}

std::string modeandowner()
{
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    if (!oldfile(path, 0640))
        return "FAIL: chown";
    bool root = geteuid() == 0;
    outcome o = saveat(path);
    std::string s = saved(path, o, want);
    struct stat st;
    stat(path.c_str(), &st);
    if (s.empty()) {
        CHECK((st.st_mode & 07777) == 0640, "the mode changed");
        CHECK(!root || (st.st_uid == NOBODY && st.st_gid == NOBODY), "the owner changed");
        CHECK(strays(d, {"convert.cfg"}).empty(), "a temporary file was left");
    }
    return s.empty() ? root ? "saved, mode 0640 and owner nobody kept" : "saved, mode 0640 kept" : s;
}

std::string bigpreamble()
{
    std::string pre;
    unsigned r = 1;
    while (pre.size() < (1 << 20)) {
        r = r * 1103515245 + 12345;
        char c = (char)(r >> 16);
        if (c != '*' && c != 26)
            pre += c;
    }
    std::string old = pre + OLD, want = fresh(pre + "My notes\r\n"), d = newdir(), path = d + "/convert.cfg";
    writefile(path, old);
    outcome o = saveat(path);
    std::string s = saved(path, o, want);
    if (s.empty())
        CHECK(want.compare(0, pre.size() + 11, old, 0, pre.size() + 11) == 0, "the preamble changed");
    return s.empty() ? "saved, 1 MiB preamble kept" : s;
}

std::string nomarker()
{
    std::string old = "just notes\r\nkm 1\r\n", d = newdir(), path = d + "/convert.cfg";
    writefile(path, old);
    outcome o = saveat(path);
    std::string now = readfile(path);
    CHECK(o.result == saveresult::SAVED, "the save failed");
    CHECK(now.compare(0, old.size() + 1, old + "*") == 0, "the notes or the new marker are not there");
    return "saved, notes kept, \"*\" added";
}

std::string notregular()
{
    std::string d = newdir(), fifo = d + "/fifo.cfg", sub = d + "/dir.cfg";
    if (mkfifo(fifo.c_str(), 0644) != 0 || mkdir(sub.c_str(), 0755) != 0)
        return "FAIL: mkfifo or mkdir";
    base table[MAXBASE];
    emptytable(table);
    savenote w1, w2;
    cfgstate c1 = notloaded(fifo.c_str()), c2 = notloaded(sub.c_str());
    saveresult r1 = savecfg(&c1, table, &w1);
    saveresult r2 = savecfg(&c2, table, &w2);
    struct stat st1, st2;
    stat(fifo.c_str(), &st1);
    stat(sub.c_str(), &st2);
    outcome o = {r1, std::string(w1.why) + " / " + w2.why, false};  // both saves' reasons
    CHECK(r1 != saveresult::SAVED && r2 != saveresult::SAVED, "a save went through");
    CHECK(S_ISFIFO(st1.st_mode) && S_ISDIR(st2.st_mode), "not left alone");
    std::string left = strays(d, {"fifo.cfg", "dir.cfg"});
    CHECK(left.find("fifo.cfg.rescue-") != std::string::npos && left.find("dir.cfg.rescue-") != std::string::npos,
          "the table was not rescued");
    CHECK(left.find("kestrum-tmp") == std::string::npos, "a temporary file was left");
    return "refused, left alone: " + o.why;
}


// Another user's link in a sticky, world-writable folder: the save goes
// where the kernel lets this user's own open(O_WRONLY|O_CREAT) of the name
// go, and nowhere else (with fs.protected_symlinks on, nowhere: refused with
// the kernel's reason, the table rescued). As root and as a plain user.
std::string stickylink(bool asroot)
{
    if (geteuid() != 0)
        return "skip: needs root to plant another user's link";
    std::string shared = newdir(), aim = newdir(), link = shared + "/units.cfg", pwned = aim + "/PWNED";
    chmod(shared.c_str(), 01777);
    if (symlink(pwned.c_str(), link.c_str()) != 0 || lchown(link.c_str(), NOBODY, NOBODY) != 0)
        return "FAIL: cannot plant the link";
    if (!asroot) {
        if (chown(aim.c_str(), VICTIM, VICTIM) != 0)
            return "FAIL: chown";
        std::string s = becomenobody(VICTIM);
        if (!s.empty())
            return s;
    }
    outcome o = saveat(link);
    std::string why = o.why;
    bool made = ::access(pwned.c_str(), F_OK) == 0;
    unlink(pwned.c_str());
    int fd = open(link.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool kernel = fd >= 0;
    if (fd >= 0)
        close(fd);
    unlink(pwned.c_str());
    CHECK(made == kernel, made ? "the save wrote through a link the kernel does not follow"
                               : "the save refused a link the kernel follows");
    if (!made) {
        CHECK(o.result != saveresult::SAVED && o.why.find("(Permission denied); the table is kept in ") != std::string::npos,
              "not refused with the kernel's reason and a rescue file");
        CHECK(o.why.find("/tmp/") == o.why.rfind("/tmp/") || o.why.find(shared + "/units.cfg.rescue") == std::string::npos,
              "the rescue went into the shared folder");
    }
    return made ? "the kernel follows such links here (fs.protected_symlinks=0), so did the save"
                : "refused as the kernel refuses: " + o.why;
}

// The file removed between the reading and the save: it is written anew
// with its notes, mode, owner and ACL, and the note says so.
std::string removedfile()
{
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    if (!oldfile(path, 0600))
        return "FAIL: chown";
    bool root = geteuid() == 0;
    bool acl = system(("setfacl -m u:daemon:r-- '" + path + "' 2>/dev/null").c_str()) == 0;
    std::string before = access(path);
    struct stat was, st;
    stat(path.c_str(), &was);
    savenote note;
    outcome o = saveat(path, [](const std::string& p) { unlink(p.c_str()); }, &note);
    std::string why = o.why;
    CHECK(o.result == saveresult::SAVED && stat(path.c_str(), &st) == 0, "the save failed");
    CHECK(readfile(path) == want, "the file does not hold the notes and the new table");
    CHECK(st.st_mode == was.st_mode && st.st_uid == was.st_uid && st.st_gid == was.st_gid, "mode or owner not kept");
    CHECK(access(path) == before, "access changed: " + before + " became " + access(path));
    CHECK(std::string(note.told).find("had been removed") != std::string::npos, "nothing said");
    return std::string("written anew, notes, mode") + (root ? ", owner" : "") + (acl ? ", ACL" : "") + " kept: " +
           note.told;
}

// A folder whose default ACL gives another user access: the new file would
// inherit it, but after the save the 0640 file grants what it granted.
std::string defaultacl()
{
    if (system("command -v setfacl >/dev/null") != 0)
        return "skip: setfacl is missing (package acl)";
    std::string d = newdir(), path = d + "/convert.cfg", want = fresh();
    if (system(("setfacl -d -m u:nobody:rwx '" + d + "' 2>/dev/null").c_str()) != 0)
        return "skip: this file system takes no ACLs";
    writefile(path, OLD);
    if (system(("setfacl -b '" + path + "'").c_str()) != 0)
        return "FAIL: setfacl -b";
    chmod(path.c_str(), 0640);
    std::string before = access(path);
    outcome o = saveat(path);
    std::string s = saved(path, o, want), why = o.why;
    if (s.empty()) {
        CHECK(access(path) == before, "access widened: " + before + " became " + access(path));
        CHECK(before.find("nobody") == std::string::npos, "the old file had the entry: " + before);
    }
    return s.empty() ? "saved, the inherited entries taken off, access as before" : s;
}

// The file replaced by a link to /dev/null: the save follows no link,
// nothing goes into /dev, the link stays and the table is rescued.
std::string devnull()
{
    std::string d = newdir(), path = d + "/convert.cfg";
    writefile(path, OLD);
    outcome o = saveat(path, [](const std::string& p) {
        unlink(p.c_str());
        (void)!symlink("/dev/null", p.c_str());
    });
    std::string why = o.why;
    struct stat st;
    CHECK(system("ls /dev/null.rescue-* >/dev/null 2>&1") != 0, "a rescue file went into /dev");
    CHECK(o.result == saveresult::REFUSED, "not refused");
    CHECK(lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode), "the link was not left alone");
    CHECK(why.find("it was replaced by a symbolic link since it was read") != std::string::npos,
          "not said what changed");
    CHECK(why.find("; the table is kept in ") != std::string::npos, "the table was not rescued");
    return "refused: " + why;
}

// Another user owns the folder of the file that root edits, and during the
// session plants a link where the file was, or swaps the folder itself for
// a link: the save writes through none of them, and says what changed.
std::string victimdir;  // root's folder that the links lead into
std::string planted;    // the file the attack would have the save write
void asnobody(void (*act)(const std::string&), const std::string& path)
{
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(1);
        act(path);
        _exit(0);
    }
    waitpid(pid, nullptr, 0);
}

struct attack {
    const char* what;
    void (*act)(const std::string& path);  // what the other user does, as that user
    const char* said;                       // what the refusal says
    bool nested;                            // the file sits in a folder of that user's folder
};

const attack ATTACKS[] = {
    {"dangling link to root's folder",
     [](const std::string& p) {
         unlink(p.c_str());
         (void)!symlink(planted.c_str(), p.c_str());
     },
     "it was replaced by a symbolic link since it was read", false},
    {"link to a root-only file",
     [](const std::string& p) {
         unlink(p.c_str());
         (void)!symlink((victimdir + "/secret").c_str(), p.c_str());
     },
     "it was replaced by a symbolic link since it was read", false},
    {"folder renamed away, a link in its place",
     [](const std::string& p) {
         std::string sub = p.substr(0, p.rfind('/'));
         (void)!rename(sub.c_str(), (sub + ".away").c_str());
         (void)!symlink(victimdir.c_str(), sub.c_str());
     },
     "its folder was moved or replaced since it was read", true},
    {"folder renamed away, a copy in its place",
     [](const std::string& p) {
         std::string sub = p.substr(0, p.rfind('/'));
         (void)!rename(sub.c_str(), (sub + ".away").c_str());
         (void)!mkdir(sub.c_str(), 0755);
         writefile(sub + "/convert.cfg", OLD);
     },
     "its folder was moved or replaced since it was read", true},
};

std::string hostilefolder(const attack& a)
{
    if (geteuid() != 0)
        return "skip: needs root to be the second user's victim";
    std::string theirs = newdir(), mine = newdir();
    victimdir = mine;
    planted = mine + "/profile.sh";
    const std::string secret = "root only\n";
    writefile(mine + "/secret", secret);
    chmod((mine + "/secret").c_str(), 0600);
    std::string folder = a.nested ? theirs + "/sub" : theirs;
    if (a.nested && mkdir(folder.c_str(), 0755) != 0)
        return "FAIL: mkdir";
    std::string path = folder + "/convert.cfg";
    writefile(path, OLD);
    chmod(path.c_str(), 0644);
    if (chown(theirs.c_str(), NOBODY, NOBODY) != 0 || chown(folder.c_str(), NOBODY, NOBODY) != 0 ||
        chown(path.c_str(), NOBODY, NOBODY) != 0)
        return "FAIL: chown";
    static const attack* now;
    now = &a;
    outcome o = saveat(path, [](const std::string& p) { asnobody(now->act, p); });
    std::string why = o.why;
    CHECK(o.result == saveresult::REFUSED, "not refused");
    CHECK(why.find(a.said) != std::string::npos, std::string("not said: ") + a.said);
    CHECK(why.find("; the table is kept in ") != std::string::npos, "the table was not rescued");
    CHECK(::access(planted.c_str(), F_OK) != 0, "the save made the file the link names");
    CHECK(readfile(mine + "/secret") == secret, "the save wrote into root's file");
    CHECK(strays(mine, {"secret"}).empty(), "the save wrote into root's folder: " + strays(mine, {"secret"}));
    if (a.nested)
        CHECK(why.find(folder + "/convert.cfg.rescue") == std::string::npos, "the rescue is named by a path that moved");
    return "refused: " + why;
}

// What stands where the backup of a rewrite in place goes, planted by
// another user (a link) or left empty by a kill: said once at start-up for
// what it is, left alone, and the save goes on.
std::string strangebackup(bool link)
{
    std::string d = newdir(), path = d + "/convert.cfg", other = d + "/other.cfg", want = fresh();
    std::string bk = d + "/.convert.cfg.kestrum-backup";
    writefile(path, OLD);
    if (::link(path.c_str(), other.c_str()) != 0)
        return "FAIL: link";
    if (link) {
        if (symlink("/nonexistent", bk.c_str()) != 0)
            return "FAIL: symlink";
        if (geteuid() == 0)
            (void)!lchown(bk.c_str(), NOBODY, NOBODY);
    } else {
        writefile(bk, "");
    }
    char said[8192] = "";
    bool told = leftbackup(path.c_str(), said, sizeof said);
    std::string why = said;
    if (!told || why.find(link ? "is a symbolic link" : "is empty") == std::string::npos ||
        why.find("left alone") == std::string::npos)
        return "FAIL: not said for what it is; " + why;
    outcome o = saveat(path);
    std::string s = saved(path, o, want);
    struct stat st;
    if (s.empty())
        CHECK(lstat(bk.c_str(), &st) == 0 && (link ? S_ISLNK(st.st_mode) : st.st_size == 0), "not left alone");
    return s.empty() ? "said once (" + std::string(said) + "), left alone, saved" : s;
}

// A file that could not be read at start-up is never called changed by
// another program.
std::string neverread()
{
    std::string d = newdir(), path = d + "/convert.cfg";
    writefile(path, OLD);
    chmod(path.c_str(), 0200);
    if (chown(d.c_str(), NOBODY, NOBODY) != 0 || chown(path.c_str(), NOBODY, NOBODY) != 0)
        return "skip: cannot give the file to another user (" + std::string(strerror(errno)) + "; needs root)";
    std::string s = becomenobody();
    if (!s.empty())
        return s;
    outcome o = saveat(path, [](const std::string& p) { chmod(p.c_str(), 0600); });
    std::string why = o.why;
    CHECK(!o.read, "the file was read");
    s = refused(path, o, OLD, "was not read at start-up: not saved");
    if (s.empty())
        CHECK(o.why.find("changed by another program") == std::string::npos, "called changed");
    return s.empty() ? "refused: " + o.why : s;
}

// Two instances reach one file through hard links in two folders and save
// at once, the first held up at its first write: they take turns on the
// file's lock, and the second is refused because the first changed the
// file, never with an error that names another cause.
void slowwrite()
{
    const char* call = sysfault.trace[sysfault.calls - 1];
    static bool held;
    if (!held && (!strcmp(call, "pwrite64") || !strcmp(call, "write"))) {
        held = true;
        usleep(300000);
    }
}
std::string hardlinkpair()
{
    std::string a = newdir(), b = newdir(), pa = a + "/convert.cfg", pb = b + "/convert.cfg";
    writefile(pa, OLD);
    if (link(pa.c_str(), pb.c_str()) != 0)
        return "FAIL: link";
    int go[2], done[2];
    if (pipe(go) != 0 || pipe(done) != 0)
        return "FAIL: pipe";
    pid_t kids[2];
    for (int i = 0; i < 2; i++) {
        kids[i] = fork();
        if (kids[i] == 0) {
            std::string me = i == 0 ? pa : pb;
            char prog[] = "kestrum";
            char* argv[] = {prog, me.data(), nullptr};
            base table[MAXBASE];
            cfgstate* f = loadargs(table, 2, argv);
            addxform(&table[0], i == 0 ? "first" : "second", 1);
            char c;
            (void)!write(done[1], "r", 1);
            (void)!read(go[0], &c, 1);
            if (i == 1)
                usleep(100000);
            sysreset();
            if (i == 0)
                sysfault.hook = slowwrite;
            savenote note;
            int r = savecfg(f, table, &note) == saveresult::SAVED ? 0 : 1;
            std::string line = std::to_string(r) + " " + note.why + "\n";
            (void)!write(done[1], line.data(), line.size());
            _exit(0);
        }
    }
    char c;
    for (int i = 0; i < 2; i++)
        (void)!read(done[0], &c, 1);
    (void)!write(go[1], "gg", 2);
    for (pid_t k : kids)
        waitpid(k, nullptr, 0);
    close(done[1]);
    std::string said;
    char buf[4096];
    ssize_t n;
    while ((n = read(done[0], buf, sizeof buf)) > 0)
        said.append(buf, n);
    base table[MAXBASE];
    readfrom(readfile(pa), table);
    if (said.find("0 \n") == std::string::npos)
        return "FAIL: the first save did not go through; " + said;
    if (said.find("1 ***" + pb + " was changed by another program: not saved.*** (") == std::string::npos)
        return "FAIL: the second was not refused for the change; " + said;
    if (dump(table) != "Length|m=1|first=1")
        return "FAIL: the file does not hold the first save: " + dump(table) + "; " + said;
    return "serialised; the second refused: " + said.substr(said.find("1 ***") + 2, 80) + "...";
}

struct kcase {
    const char* name;
    std::string (*run)();
};

const kcase CASES[] = {
    {"FullTmpfs", [] { return fulltmpfs("size=64k", fillblocks); }},
    {"TmpfsWithoutFreeInodes", [] { return fulltmpfs("size=1m,nr_inodes=8", fillinodes); }},
    {"ImmutableFolder", immutabledir},
    {"ImmutableFile", immutablefile},
    {"ReadOnlyBindMount", readonlymount},
    {"FolderTheUserCannotWrite", unwritabledir},
    {"AnotherUsersWritableFile", otherowner},
    {"FolderThatCannotBeRead", unreadabledir},
    {"UnsavedTableInAFolderThatCannotBeRead", unsavedunreadabledir},
    {"ReadOnlyFileUnprivileged", [] { return readonlyfile(false); }},
    {"ReadOnlyFileAsRoot", [] { return readonlyfile(true); }},
    {"SymbolicLink", symlinked},
    {"DanglingSymbolicLink", danglinglink},
    {"SymbolicLinkLoop", linkloop},
    {"AclAndAttributeKept", [] { return aclkept(false); }},
    {"AttributeThatCannotBeCopied", [] { return aclkept(true); }},
    {"TwoHardLinks", hardlinked},
    {"Mode0640AndOwner", modeandowner},
    {"OneMebibytePreamble", bigpreamble},
    {"FileWithoutMarker", nomarker},
    {"NotARegularFile", notregular},
    {"AnotherUsersLinkInAStickyFolderAsRoot", [] { return stickylink(true); }},
    {"AnotherUsersLinkInAStickyFolder", [] { return stickylink(false); }},
    {"FileRemovedSinceReading", removedfile},
    {"FolderWithDefaultAcl", defaultacl},
    {"FileReplacedByLinkToDevNull", devnull},
    {"BackupNameIsAnotherUsersLink", [] { return strangebackup(true); }},
    {"EmptyBackupLeftByAKill", [] { return strangebackup(false); }},
    {"FileNeverRead", neverread},
    {"HardLinksInTwoFoldersSaveAtOnce", hardlinkpair},
    {"SameSizeChangeWithinASecondOfTimeStamps", [] { return coarsetimes(false); }},
    {"SameSizeChangeBeforeTheSaveWithinASecondOfTimeStamps", [] { return coarsetimes(true); }},
    {"OtherUserPlantsADanglingLink", [] { return hostilefolder(ATTACKS[0]); }},
    {"OtherUserPlantsALinkToARootFile", [] { return hostilefolder(ATTACKS[1]); }},
    {"OtherUserSwapsTheFolderForALink", [] { return hostilefolder(ATTACKS[2]); }},
    {"OtherUserSwapsTheFolderForACopy", [] { return hostilefolder(ATTACKS[3]); }},
};

void PrintTo(const kcase& c, std::ostream* os) { *os << c.name; }

class SaveKernel : public ::testing::TestWithParam<kcase> {};

// Runs the case in a child and reads back its one line.
TEST_P(SaveKernel, Case)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    fflush(stdout);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(p[0]);
        reportfd = p[1];
        std::string s = "result " + GetParam().run();
        if (write(p[1], s.data(), s.size()) < 0)
            _exit(3);
        _exit(0);
    }
    close(p[1]);
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0)
        s.append(buf, n);
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // The folders the case made; their mounts went with its namespace.
    size_t at;
    while (s.rfind("dir ", 0) == 0 && (at = s.find('\n')) != std::string::npos) {
        std::string d = s.substr(4, at - 4);
        s.erase(0, at + 1);
        std::string cmd = "chattr -R -i " + d + " >/dev/null 2>&1; rm -rf " + d;
        (void)!system(cmd.c_str());
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the case's process died";
    ASSERT_EQ(s.rfind("result ", 0), 0u) << s;
    s.erase(0, 7);
    printf("%-26s %s\n", GetParam().name, s.c_str());
    if (s.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << s.substr(6);
    EXPECT_EQ(s.rfind("FAIL", 0), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveKernel, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<kcase>& i) { return std::string(i.param.name); });

}  // namespace
