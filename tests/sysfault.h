// The tests' version of the save path's system calls (table/sysio.h): the
// same calls behind a failure plan, so that a test can make any one of them
// fail and see what the save does then. Only the test programs link it.
#pragma once

#include "table/sysio.h"

constexpr int MAXTRACE = 256;  // calls whose names a save keeps

// The failure plan. Calls are counted from 1 since the plan was last reset;
// call number at, and with sticky every later one too, fails with err
// instead of being made. at 0 fails nothing.
struct sysplan {
    long at = 0;
    int err = 0;
    bool sticky = false;
    bool notmpfile = false;  // behave as a file system without unnamed files
    bool noexchange = false; // behave as a file system that refuses to exchange two names
    // An openat of this very path (as given) fails with failerr: a folder
    // that cannot be had, whatever the call's number.
    const char* failpath = nullptr;
    int failerr = 0;
    long calls = 0;          // calls counted so far
    // Run just before call number hookat (0: every call) is made: what
    // another program does at that moment.
    void (*hook)() = nullptr;
    long hookat = 0;
    const char* trace[MAXTRACE] = {};  // the system call name of each
};
extern sysplan sysfault;

// Starts a new count with the given plan.
void sysreset(long at = 0, int err = 0, bool sticky = false);
