// The program: command-line modes first, then one session on the terminal.
// Exit status 0; 1 when a save failed or was refused (the table then went
// to a rescue file), or when --check found a fault; 2 when there is no
// usable terminal or the command line is wrong; 128 + n when signal n
// ended the program.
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
    // Said before the screen takes the terminal, so that it stays readable.
    if (leftbackup(savename(cfgname(argc, argv)), why, sizeof why))
        fprintf(stderr, "kestrum: %s\n", why);
    if (termstart(why, sizeof why) != 0) {
        fprintf(stderr, "kestrum: %s\n", why);
        return 2;
    }
    setbackend(&termbackend);
    savenote note;
    status = session(argc, argv, &note);
    termstop();
    if (status == 1) {
        fprintf(stderr, "%s\n", note.why);
        return 1;
    }
    return 0;
}
