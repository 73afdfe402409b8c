// The program: command-line modes first, then one session on the terminal.
// Exit status 0; 1 when a save failed or was refused (the table then went
// to a rescue file) or had to keep another program's version apart (see
// savestatus), or when --check found a fault, or when a run left without
// a save could not keep its edits; 2 when there is no usable terminal or
// the command line is wrong; 128 + n when signal n ended the program (a
// hangup, SIGTERM or SIGQUIT after the edits are kept in a rescue file).
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/cli.h"
#include "driver/driver.h"
#include "screen/console.h"
#include "screen/term.h"
#include "util/msg.h"

// After a save into a file the person did not name: the shipped table's
// stand-in, their own, or a file found in (or made in) the current folder,
// which anyone who may write there could have put there. named is the file
// the command line named, or null (options alone name none).
static void tellwhere(const cfgstate* cf, const char* named)
{
    char name[SAFEPATHLEN];
    if (cf->saveto)
        errline(stderr, "saved the table in %s, your own table (the shipped one is never written)",
                safetext(cf->saveto, name, sizeof name));
    else if (!named && !strcmp(cf->name, DEFAULTCONFIG))
        errline(stderr, "saved the table in %s, in the current folder",
                safetext(cf->name, name, sizeof name));
}

int main(int argc, char** argv)
{
    request r = cli(argc, argv);
    if (r.what != climode::screen)
        return exitstatus(r.result);
    // The screen program reads the file the command line named, or makes
    // the default choice when it names none.
    char* screenargv[] = {argv[0], (char*)r.file, nullptr};
    argc = 2;
    argv = screenargv;

    char why[WHYLEN];  // room for a long path and the system's reason
    cfgstate cf;
    chooseconfig(argc, argv, &cf);
    // Said before the screen takes the terminal, so that it stays readable.
    if (leftbackup(savepath(&cf), why, sizeof why))
        errline(stderr, "%s", why);
    bool usable = termusable(why, sizeof why) == 0;
    if (usable && leftunsaved(&cf, why, sizeof why))
        errline(stderr, "%s", why);
    if (!usable || termstart(why, sizeof why) != 0) {
        errline(stderr, "%s", why);
        return 2;
    }
    setbackend(&termbackend);
    savenote note;
    // A signal during the save acts only once what the save did is said.
    note.hold = true;
    sessionend end = session(&cf, &note);
    termstop();
    int status = savestatus(end.saved);
    if (status != 0)
        fprintf(stderr, "%s\n", note.why);
    if (note.told[0])
        errline(stderr, "%s", note.told);
    if (note.saved)
        tellwhere(&cf, argc < 2 ? nullptr : argv[1]);
    if (end.kept != apartkept::NOTHING)
        errline(stderr, "%s", note.why);
    releaseends(&note.signals);
    // A signal (or a terminal gone) ended the run: once the edits are kept,
    // the program ends by it, as the shell expects.
    if (int sig = termended()) {
        signal(sig, SIG_DFL);
        raise(sig);
        return 128 + sig;
    }
    // Leaving at the too-small notice saved nothing (end.saved is NONE):
    // status 0, as Esc without a change, unless the edits were lost.
    return end.kept == apartkept::LOST ? 1 : status;
}
