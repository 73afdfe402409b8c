// The program: command-line modes first, then one session on the terminal.
// Exit status 0; 1 when a save failed or was refused (the table then went
// to a rescue file), or when --check found a fault; 2 when there is no
// usable terminal or the command line is wrong; 128 + n when signal n
// ended the program.
#include <climits>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"
#include "screen/console.h"
#include "screen/term.h"
#include "util/msg.h"

// After a save into a file the person did not name: the shipped table's
// stand-in, their own, or a file found in (or made in) the current folder,
// which anyone who may write there could have put there. named is the file
// the command line named, or null (options alone name none).
static void tellwhere(const char* named)
{
    char name[PATH_MAX * 4];
    if (saveto)
        errline(stderr, "saved the table in %s, your own table (the shipped one is never written)",
                safetext(saveto, name, sizeof name));
    else if (!named && !strcmp(configname, DEFAULTCONFIG))
        errline(stderr, "saved the table in %s, in the current folder",
                safetext(configname, name, sizeof name));
}

int main(int argc, char** argv)
{
    int status = cli(argc, argv);
    if (status >= 0)
        return status;

    char why[8192];  // room for a long path and the system's reason
    // Said before the screen takes the terminal, so that it stays readable.
    if (leftbackup(savedest(chosenconfig(argc, argv)), why, sizeof why))
        errline(stderr, "%s", why);
    if (termstart(why, sizeof why) != 0) {
        errline(stderr, "%s", why);
        return 2;
    }
    setbackend(&termbackend);
    savenote note;
    // A signal during the save acts only once what the save did is said.
    note.hold = true;
    sessionend end = session(argc, argv, &note);
    termstop();
    if (end == SAVEFAILED)
        fprintf(stderr, "%s\n", note.why);
    if (note.told[0])
        errline(stderr, "%s", note.told);
    if (note.saved)
        tellwhere(argc < 2 ? nullptr : argv[1]);
    releasesave(&note);
    // Leaving at the too-small notice saves nothing, as Esc without a
    // change does.
    return end == SAVEFAILED ? 1 : 0;
}
