// The save watched from outside by strace: the calls the kernel sees are the
// calls the failure seam counts, each real call failing once still leaves
// the old file or the new one and says so, and a kill at any call leaves a
// whole file. Skips where strace is missing.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "tests/tablefile.h"

namespace {

const std::string OLD = "My notes\r\n*Length\r\nm 1\r\n";

struct call {
    std::string name;
    int nth;  // which call of that name in the whole run, from 1
};

struct Trace : ::testing::Test {
    std::string dir, path, fresh;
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
    // Runs the save tool on the file under strace with the given options;
    // returns its exit status, -1 when it was killed.
    int tool(const std::string& strace)
    {
        // LeakSanitizer cannot work under strace's ptrace.
        std::string cmd = "ASAN_OPTIONS=detect_leaks=0 " + (strace.empty() ? "" : "strace -qq " + strace + " ") +
                          KESTRUM_SAVETOOL + " " + path +
                          " >" + dir + "/out 2>" + dir + "/err";
        int s = system(cmd.c_str());
        if (WIFEXITED(s) && WEXITSTATUS(s) < 128)
            return WEXITSTATUS(s);
        return -1;  // the shell says 128 + the signal
    }
    // Names in the folder besides the file and the tool's output.
    std::vector<std::string> strays()
    {
        std::vector<std::string> v;
        FILE* p = popen(("ls -A " + dir).c_str(), "r");
        char line[4096];
        while (p && fgets(line, sizeof line, p)) {
            std::string n(line, strlen(line) - 1);
            if (n != "convert.cfg" && n != "out" && n != "err" && n != "log")
                v.push_back(n);
        }
        if (p)
            pclose(p);
        return v;
    }
    // The system calls of the save as strace saw them, between the
    // markers, leaving out memory management and the umask.
    std::vector<call> savecalls()
    {
        writefile(path, OLD);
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
            if (marks == 1 && name != "mmap" && name != "munmap" && name != "brk" && name != "umask")
                v.push_back({name, nth});
        }
        writefile(path, OLD);
        return v;
    }
};

TEST_F(Trace, KernelSeesTheCallsTheSeamCounts)
{
    std::vector<call> calls = savecalls();
    std::vector<std::string> kernel, seam;
    for (auto& c : calls)
        kernel.push_back(c.name);
    std::istringstream out(readfile(dir + "/out"));
    std::string name;
    while (std::getline(out, name))
        seam.push_back(name);
    EXPECT_EQ(kernel, seam);
    EXPECT_GE(kernel.size(), 15u);
}

TEST_F(Trace, EveryRealCallFailsOnce)
{
    std::vector<call> calls = savecalls();
    int torn = 0, unreported = 0, left = 0;
    for (auto& c : calls) {
        writefile(path, OLD);
        std::string where = c.name + " #" + std::to_string(c.nth);
        int status = tool("-o /dev/null -e inject=" + c.name + ":error=EIO:when=" + std::to_string(c.nth));
        std::string now = readfile(path);
        if (now != OLD && now != fresh) {
            torn++;
            ADD_FAILURE() << where << ": the file is neither old nor new";
        }
        if (now != fresh && status != 1) {
            unreported++;
            ADD_FAILURE() << where << ": the save failed and said nothing";
        }
        if (status == 1) {
            EXPECT_NE(readfile(dir + "/err").find("***Could not"), std::string::npos) << where;
        }
        if (!strays().empty()) {
            left++;
            ADD_FAILURE() << where << ": left " << strays()[0];
        }
    }
    printf("strace, each call failing once with EIO: %zu calls, files torn: %d, failures unreported: %d, "
           "temporary files left: %d\n",
           calls.size(), torn, unreported, left);
}

// A kill leaves the old file or the new one, whole, and what a killed save
// left behind is never read as the table.
TEST_F(Trace, KillAtEveryCall)
{
    std::vector<call> calls = savecalls();
    base oldtable[MAXBASE], newtable[MAXBASE];
    readfrom(OLD, oldtable);
    readfrom(fresh, newtable);
    int torn = 0, olds = 0, news = 0, left = 0;
    for (auto& c : calls) {
        writefile(path, OLD);
        std::string where = c.name + " #" + std::to_string(c.nth);
        int status = tool("-o /dev/null -e inject=" + c.name + ":signal=KILL:when=" + std::to_string(c.nth));
        EXPECT_EQ(status, -1) << where << ": not killed";
        std::string now = readfile(path);
        if (now == OLD)
            olds++;
        else if (now == fresh)
            news++;
        else {
            torn++;
            ADD_FAILURE() << where << ": the file is neither old nor new";
        }
        char prog[] = "kestrum";
        char* argv[] = {prog, path.data(), nullptr};
        base table[MAXBASE];
        FILE* f = loadconfig(table, 2, argv);
        ASSERT_NE(f, nullptr);
        fclose(f);
        EXPECT_EQ(dump(table), dump(now == OLD ? oldtable : newtable)) << where;
        std::vector<std::string> s = strays();
        if (!s.empty()) {
            left++;
            EXPECT_EQ(c.name, "renameat") << where << ": left " << s[0];
            for (auto& n : s)
                unlink((dir + "/" + n).c_str());
        }
    }
    printf("strace, killed at each call: %zu calls, old file: %d, new file: %d, files torn: %d, temporary files "
           "left (killed between naming and renaming): %d\n",
           calls.size(), olds, news, torn, left);
}

}  // namespace
