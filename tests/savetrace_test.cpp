// The save watched from outside by strace, on both of its paths: the calls
// the kernel sees are the calls the failure seam counts; each real call
// failing once still leaves the old file or the new one, says so, and
// rescues the table; a hangup or termination at any call waits for the
// save; a kill at any call leaves a whole file or the old table in a
// backup. Skips where strace is missing.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/tablefile.h"

namespace {

const std::string OLD = "My notes\r\n*Length\r\nm 1\r\n";

struct call {
    std::string name;
    int nth;  // which call of that name in the whole run, from 1
};

// The two ways a save goes: a new file renamed over the old one, and, for a
// file with a second name, the rewrite in place through a backup.
const bool PATHS[] = {false, true};
const char* pathname(bool linked) { return linked ? "in place" : "by rename"; }

struct Trace : ::testing::Test {
    std::string dir, path, fresh;
    bool linked = false;  // the file has a second name: the save goes in place
    std::string old = OLD;  // the old file; in place, with a tail the save cuts off
    std::string env;        // variables for the save tool
    void SetUp() override
    {
        if (system("command -v strace >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "strace is not installed";
        char d[] = "/tmp/kestrum-trace-XXXXXX";
        ASSERT_TRUE(mkdtemp(d));
        dir = d;
        path = dir + "/convert.cfg";
        writefile(path, OLD);
        ASSERT_EQ(tool(""), 0);
        fresh = readfile(path);
        ASSERT_NE(fresh, OLD);
    }
    void TearDown() override
    {
        if (!dir.empty())
            (void)!system(("rm -rf " + dir).c_str());
    }
    // Puts the old file back, with a second name when the save is to go in
    // place.
    void reset()
    {
        unlink((dir + "/other.cfg").c_str());
        old = linked ? OLD + std::string(5000, 'x') : OLD;
        writefile(path, old);
        if (linked) {
            EXPECT_EQ(link(path.c_str(), (dir + "/other.cfg").c_str()), 0);
        }
    }
    // Runs the save tool on the file under strace with the given options;
    // returns its exit status, -1 when it was killed.
    int tool(const std::string& strace)
    {
        // LeakSanitizer cannot work under strace's ptrace.
        std::string cmd = env + "ASAN_OPTIONS=detect_leaks=0 XDG_STATE_HOME=" + dir + "/state " +
                          (strace.empty() ? "" : "strace -qq " + strace + " ") + KESTRUM_SAVETOOL + " " + path +
                          " >" + dir + "/out 2>" + dir + "/err";
        int s = system(cmd.c_str());
        if (WIFEXITED(s) && WEXITSTATUS(s) < 128)
            return WEXITSTATUS(s);
        return -1;  // the shell says 128 + the signal
    }
    // Names in the folder besides the file, its second name, the tool's
    // output and the rescue files, which rescued() takes out.
    std::vector<std::string> strays()
    {
        std::vector<std::string> v;
        FILE* p = popen(("ls -A " + dir).c_str(), "r");
        char line[4096];
        while (p && fgets(line, sizeof line, p)) {
            std::string n(line, strlen(line) - 1);
            if (n != "convert.cfg" && n != "other.cfg" && n != "out" && n != "err" && n != "log" && n != "state" &&
                n.find(".rescue-") == std::string::npos)
                v.push_back(n);
        }
        if (p)
            pclose(p);
        return v;
    }
    // The rescue file's content, beside the file or in the state folder
    // (removing it), or "" when there is none.
    std::string rescued()
    {
        std::string s;
        for (std::string where : {dir, dir + "/state/kestrum"}) {
            FILE* p = popen(("ls -A " + where + " 2>/dev/null").c_str(), "r");
            char line[4096];
            while (p && fgets(line, sizeof line, p)) {
                std::string n(line, strlen(line) - 1);
                if (n.find(".rescue-") != std::string::npos) {
                    s = readfile(where + "/" + n);
                    unlink((where + "/" + n).c_str());
                }
            }
            if (p)
                pclose(p);
        }
        return s;
    }
    // Where a backup of the rewrite in place stands: beside the file, or,
    // for a file with two names, in the state folder; "" when none does.
    std::string backupat()
    {
        std::string beside = dir + "/.convert.cfg.kestrum-backup";
        if (access(beside.c_str(), F_OK) == 0)
            return beside;
        FILE* p = popen(("ls -d " + dir + "/state/kestrum/backup-* 2>/dev/null").c_str(), "r");
        char line[4096] = "";
        std::string found = p && fgets(line, sizeof line, p) ? std::string(line, strlen(line) - 1) : "";
        if (p)
            pclose(p);
        return found;
    }
    // Runs the save from the old file with strace injecting what (an error
    // or a signal) at call c; returns its status, and in where a label for
    // the run's findings.
    int inject(const call& c, const std::string& what, std::string* where)
    {
        reset();
        *where = std::string(pathname(linked)) + ", " + c.name + " #" + std::to_string(c.nth) + ", " + what;
        return tool("-o /dev/null -e inject=" + c.name + ":" + what + ":when=" + std::to_string(c.nth));
    }
    // The system calls of the save as strace saw them, between the
    // markers, leaving out memory management, the umask and the signal mask.
    std::vector<call> savecalls()
    {
        reset();
        EXPECT_EQ(tool("-o " + dir + "/log"), 0);
        std::vector<call> v;
        std::map<std::string, int> seen;
        std::istringstream log(readfile(dir + "/log"));
        std::string line;
        int marks = 0;
        while (std::getline(log, line)) {
            size_t p = line.find('(');
            if (p == std::string::npos || line[0] == '-' || line[0] == '+')
                continue;
            std::string name = line.substr(0, p);
            int nth = ++seen[name];
            if (name == "getppid") {
                marks++;
                continue;
            }
            if (marks == 1 && name != "mmap" && name != "munmap" && name != "brk" && name != "umask" &&
                name != "rt_sigprocmask" && name != "rt_sigaction")
                v.push_back({name, nth});
        }
        reset();
        return v;
    }
};

TEST_F(Trace, KernelSeesTheCallsTheSeamCounts)
{
    for (bool l : PATHS) {
        linked = l;
        std::vector<call> calls = savecalls();
        std::vector<std::string> kernel, seam;
        for (auto& c : calls)
            kernel.push_back(c.name);
        std::istringstream out(readfile(dir + "/out"));
        std::string name;
        while (std::getline(out, name))
            seam.push_back(name);
        EXPECT_EQ(kernel, seam) << pathname(l);
        EXPECT_GE(kernel.size(), 15u) << pathname(l);
    }
}

TEST_F(Trace, EveryRealCallFailsOnce)
{
    for (bool l : PATHS) {
        linked = l;
        std::vector<call> calls = savecalls();
        int torn = 0, unreported = 0, left = 0, kept = 0;
        for (auto& c : calls) {
            std::string where;
            int status = inject(c, "error=EIO", &where);
            std::string now = readfile(path);
            if (now != old && now != fresh) {
                torn++;
                ADD_FAILURE() << where << ": the file is neither old nor new";
            }
            if (now != fresh && status != 1) {
                unreported++;
                ADD_FAILURE() << where << ": the save failed and said nothing";
            }
            std::string rescue = rescued();
            if (status == 1) {
                std::string err = readfile(dir + "/err");
                EXPECT_NE(err.find("***Could not"), std::string::npos) << where;
                if (now != fresh) {
                    EXPECT_EQ(rescue, fresh) << where << ": the table was not rescued: " << err;
                    kept += rescue == fresh;
                }
            }
            std::vector<std::string> s = strays();
            if (!s.empty() && readfile(dir + "/err").find(s[0]) == std::string::npos) {
                left++;
                ADD_FAILURE() << where << ": left " << s[0] << " and did not say so";
            }
            for (auto& n : s)  // said or not, so that the next run starts clean
                unlink((dir + "/" + n).c_str());
        }
        printf("strace, %s, each call failing once with EIO: %zu runs, files torn: %d, failures unreported: %d, "
               "temporary files left: %d, tables rescued: %d\n",
               pathname(l), calls.size(), torn, unreported, left, kept);
    }
}

// A catchable signal at any call waits until the save is over: the new
// file is whole, nothing temporary is left, and then the signal ends the
// program.
TEST_F(Trace, SignalAtEveryCallWaitsForTheSave)
{
    for (const char* sig : {"HUP", "TERM"}) {
        for (bool l : PATHS) {
            linked = l;
            std::vector<call> calls = savecalls();
            int torn = 0, left = 0, unreported = 0, saved = 0;
            for (auto& c : calls) {
                std::string where;
                int status = inject(c, std::string("signal=") + sig, &where);
                EXPECT_EQ(status, -1) << where << ": the signal did not end the program";
                std::string now = readfile(path);
                if (now == fresh)
                    saved++;
                else if (now != old) {
                    torn++;
                    ADD_FAILURE() << where << ": the file is neither old nor new";
                } else {
                    unreported++;
                    ADD_FAILURE() << where << ": the save did not finish";
                }
                std::vector<std::string> s = strays();
                if (!s.empty() || !rescued().empty()) {
                    left++;
                    ADD_FAILURE() << where << ": left " << (s.empty() ? "a rescue file" : s[0]);
                    for (auto& n : s)
                        unlink((dir + "/" + n).c_str());
                }
            }
            printf("strace, SIG%s at each call, %s: %zu runs, saved whole: %d, files torn: %d, temporary files "
                   "left: %d, unreported: %d\n",
                   sig, pathname(l), calls.size(), saved, torn, left, unreported);
        }
    }
}

// Another program changes the file at each call of the rename path in
// turn (signal 40, which the save tool answers by running it), by a rename
// over it as sed -i and mv do, or by appending to it: its version is never
// lost. It is the file (the save refused, or came first), or the save went
// through and kept it apart in a file that it names.
TEST_F(Trace, OutsideChangeAtEveryCallIsKept)
{
    struct change {
        const char* what;
        std::string script;  // run in the file's folder
        const char* mark;    // what it leaves in its version
    };
    const change CHANGES[] = {
        {"replaced by a rename", "printf 'My notes\\r\\n*Length\\r\\nm 1\\r\\nmv 9\\r\\n' >.sed && mv .sed convert.cfg",
         "mv 9"},
        {"appended to", "printf 'late 1\\r\\n' >>convert.cfg", "late 1"},
    };
    linked = false;
    std::vector<call> calls = savecalls();
    ASSERT_EQ(system(("mkdir -p " + dir + "/state").c_str()), 0);
    for (const change& ch : CHANGES) {
        writefile(dir + "/state/change.sh", "cd " + dir + " && " + ch.script + "\n");
        env = "KESTRUM_CHANGE='sh " + dir + "/state/change.sh' ";
        int infile = 0, apart = 0, lost = 0;
        for (auto& c : calls) {
            std::string where;
            int status = inject(c, "signal=40", &where);
            where += std::string(", ") + ch.what;
            std::string now = readfile(path), err = readfile(dir + "/err");
            size_t at = err.find(".theirs-");
            if (now.find(ch.mark) != std::string::npos) {
                infile++;
            } else if (at != std::string::npos) {
                size_t from = err.rfind(' ', at) + 1, to = err.find(')', at);
                EXPECT_NE(readfile(err.substr(from, to - from)).find(ch.mark), std::string::npos) << where;
                EXPECT_EQ(status, 1) << where << ": kept apart and said nothing";
                apart++;
            } else {
                lost++;
                ADD_FAILURE() << where << ": the other program's version is lost: " << err;
            }
            EXPECT_TRUE(now == fresh || now.find(ch.mark) != std::string::npos) << where << ": " << now;
            (void)!system(("rm -f " + dir + "/*.theirs-* " + dir + "/state/kestrum/*.theirs-*").c_str());
            rescued();
            for (auto& n : strays())
                unlink((dir + "/" + n).c_str());
        }
        printf("strace, another program's change (%s) at each call, by rename: %zu runs, in the file: %d, kept "
               "apart and named: %d, lost: %d\n",
               ch.what, calls.size(), infile, apart, lost);
    }
    env.clear();
}

// A kill leaves the old file or the new one, whole, or, in place, the file
// and a backup from which the old table comes back; what a killed save left
// behind is never read as the table.
TEST_F(Trace, KillAtEveryCall)
{
    base oldtable[MAXBASE], newtable[MAXBASE];
    readfrom(OLD, oldtable);
    readfrom(fresh, newtable);
    const size_t keep = OLD.find('*') + 1;
    for (bool l : PATHS) {
        linked = l;
        std::vector<call> calls = savecalls();
        int torn = 0, olds = 0, news = 0, left = 0, restorable = 0;
        // A temporary name stands from the link of the new file to the
        // removal of the old one that the exchange took out of the name.
        size_t named = 0, gone = 0;
        for (size_t i = 0; i < calls.size(); i++) {
            if (calls[i].name == "linkat")
                named = i;
            if (calls[i].name == "unlinkat" && named && !gone)
                gone = i;
        }
        for (size_t i = 0; i < calls.size(); i++) {
            const call& c = calls[i];
            std::string where;
            int status = inject(c, "signal=KILL", &where);
            EXPECT_EQ(status, -1) << where << ": not killed";
            std::string now = readfile(path), backup = backupat();
            bool hasbackup = !backup.empty();
            if (now == old) {
                olds++;
            } else if (now == fresh) {
                news++;
            } else if (l && hasbackup && now.substr(0, keep) + readfile(backup) == old) {
                restorable++;
            } else {
                torn++;
                ADD_FAILURE() << where << ": the file is neither old nor new, and no backup holds the old";
            }
            if (now == old || now == fresh) {
                char prog[] = "kestrum";
                char* argv[] = {prog, path.data(), nullptr};
                base table[MAXBASE];
                FILE* f = loadargs(table, 2, argv)->file;
                ASSERT_NE(f, nullptr);
                fclose(f);
                EXPECT_EQ(dump(table), dump(now == old ? oldtable : newtable)) << where;
            }
            if (hasbackup) {
                // Found at the next start through either name, with the
                // state folder the save had.
                std::string was = getenv("XDG_STATE_HOME");
                setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
                for (const std::string& name : {path, dir + "/other.cfg"}) {
                    char said[WHYLEN] = "";
                    EXPECT_TRUE(leftbackup(name.c_str(), said, sizeof said)) << where << ", through " << name;
                    EXPECT_NE(std::string(said).find(backup), std::string::npos) << where << ": " << said;
                }
                setenv("XDG_STATE_HOME", was.c_str(), 1);
                unlink(backup.c_str());
            }
            // What a kill left is found at the next start, named, and kept
            // as a rescue file.
            std::vector<std::string> s = strays();
            if (!s.empty()) {
                left++;
                EXPECT_TRUE(!l && i > named && i <= gone) << where << ": left " << s[0];
                char said[WHYLEN] = "";
                EXPECT_TRUE(leftbackup(path.c_str(), said, sizeof said)) << where;
                EXPECT_NE(std::string(said).find(s[0]), std::string::npos) << where << ": not named: " << said;
                EXPECT_NE(std::string(said).find(".rescue-"), std::string::npos) << where << ": " << said;
                std::string kept = rescued();
                EXPECT_TRUE(kept == old || kept == fresh) << where << ": the rescue file holds " << kept;
                EXPECT_TRUE(strays().empty()) << where << ": still there";
                for (auto& n : strays())
                    unlink((dir + "/" + n).c_str());
            }
        }
        printf("strace, killed at each call, %s: %zu runs, old file: %d, new file: %d, old in the backup: %d, "
               "files torn: %d, temporary files left (killed between naming the new file and removing the old), each kept "
               "at the next start: %d\n",
               pathname(l), calls.size(), olds, news, restorable, torn, left);
    }
}

}  // namespace
