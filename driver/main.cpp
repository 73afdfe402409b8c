// The program: command-line modes first, then one session on the terminal.
// Exit status 0; 1 when saving failed; 2 when there is no usable terminal.
#include <cstdio>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/term.h"

int main(int argc, char** argv)
{
    int status = cli(argc, argv);
    if (status >= 0)
        return status;

    char why[8192];  // room for a long path and the system's reason
    if (termstart(why, sizeof why) != 0) {
        fprintf(stderr, "kestrum: %s\n", why);
        return 2;
    }
    setbackend(&termbackend);
    status = session(argc, argv, why, sizeof why);
    termstop();
    if (status == 1) {
        fprintf(stderr, "%s\n", why);
        return 1;
    }
    return 0;
}
