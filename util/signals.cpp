// The signals held back during a save (see signals.h).
#include "util/signals.h"

sigset_t endsignals()
{
    sigset_t s;
    sigemptyset(&s);
    static const int ends[] = {SIGHUP,  SIGINT,  SIGTERM, SIGQUIT, SIGTSTP,
                               SIGPIPE, SIGXCPU, SIGUSR1, SIGUSR2, SIGALRM};
    for (int sig : ends)
        sigaddset(&s, sig);
    return s;
}

void holdends(heldends* h, struct sigaction* xfsz)
{
    sigset_t hold = endsignals();
    sigprocmask(SIG_BLOCK, &hold, &h->was);
    h->held = true;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, xfsz);
}

void restorexfsz(const struct sigaction* xfsz) { sigaction(SIGXFSZ, xfsz, nullptr); }

void releaseends(heldends* h)
{
    if (!h->held)
        return;
    h->held = false;
    sigprocmask(SIG_SETMASK, &h->was, nullptr);
}
