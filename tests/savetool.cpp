// A save without the screen, for tests that watch the save path's system
// calls from outside (strace): reads FILE, changes its table so that the
// save has something new to write, saves it, and exits 0 when the save
// went through, 1 with the reason on standard error when it did not.
// getppid() marks where the save begins and ends in a trace, and the
// save's own count of its calls goes to standard output, one name a line.
// With KESTRUM_CHANGE set, signal CHANGESIG (which a tracer sends at the
// call it chooses) runs that shell command to its end, as another program
// changing the file at that moment.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/sysfault.h"
#include "table/table.h"

namespace {

constexpr int CHANGESIG = 40;  // a real-time signal, which the save does not hold back
const char* change;

void runchange(int)
{
    pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", change, (char*)nullptr);
        _exit(127);
    }
    if (pid > 0)
        waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    change = getenv("KESTRUM_CHANGE");
    if (change) {
        struct sigaction sa = {};
        sa.sa_handler = runchange;
        sa.sa_flags = SA_RESTART;
        sigaction(CHANGESIG, &sa, nullptr);
    }
    if (argc != 2) {
        fprintf(stderr, "usage: kestrum_savetool FILE\n");
        return 2;
    }
    base table[MAXBASE];
    cfgstate cf;
    chooseconfig(argc, argv, &cf);
    loadconfig(table, &cf);
    base* b = &table[0];
    if (b->count < MAXXFORM) {
        memcpy(b->xforms[b->count].name, "added", 5);
        b->xforms[b->count++].factor = 1.0 / 3;
    }
    savenote why;
    getppid();
    sysreset();
    saveresult r = savecfg(&cf, table, &why);
    getppid();
    for (long i = 0; i < sysfault.calls && i < MAXTRACE; i++)
        printf("%s\n", sysfault.trace[i]);
    if (r == saveresult::SAVED)
        return 0;
    fprintf(stderr, "%s\n", why.why);
    return 1;
}
