// The scripted backend: keys from a list, for tests and benchmarks, which
// set it themselves. Nothing is shown; tests read con directly.
#include "screen/script.h"

#include <cstdio>
#include <cstdlib>

static const int* script;
static int scriptlen, scriptpos, overrun;

void scriptkeys(const int* keys, int n)
{
    script = keys;
    scriptlen = n;
    scriptpos = 0;
    overrun = 0;
    con.left = false;  // a new script is a new run
}

int scriptleft() { return scriptlen - scriptpos; }
int scriptoverrun() { return overrun; }

static void show() {}

static int key()
{
    if (scriptpos < scriptlen)
        return script[scriptpos++];
    // Esc ends every area and editor; a run that still wants keys after
    // many of them would hang, so stop it.
    if (overrun++ == 0)
        fprintf(stderr, "key script ran out after %d keys\n", scriptlen);
    if (overrun > 64) {
        fprintf(stderr, "key script ran out and the program keeps reading\n");
        abort();
    }
    return K_ESC;
}

const backend scriptbackend = {show, key, nullptr};
