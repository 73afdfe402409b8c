// The signals held back during a save, or while the table of a run ended
// without one is kept: those that would end the program in the middle of
// it wait until it is over, and until what it did is said.
#pragma once

#include <csignal>

// The signals that would end the program in the middle of a save; the
// screen's terminal catches them too.
sigset_t endsignals();

// Signals held back, and the mask to put back when they go.
struct heldends {
    bool held = false;  // the signals are held; was is the mask to restore
    sigset_t was;
};

// Holds the end signals back (SIGXFSZ is ignored meanwhile, so that a write
// past the size limit fails with EFBIG instead of ending the program).
void holdends(heldends* h, struct sigaction* xfsz);

// Puts SIGXFSZ back as holdends found it; the end signals stay held until
// releaseends.
void restorexfsz(const struct sigaction* xfsz);

// Lets the held signals go: a pending one acts now. Nothing when none are
// held.
void releaseends(heldends* h);
