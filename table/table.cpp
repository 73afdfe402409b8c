// The table's globals and the operations every part shares.
#include "table/table.h"

#include <cstring>

int isEdited = 0;
const char* configname = CFGNAME;
readstate asread;

void clearbase(base* b) { memset(b, 0, sizeof *b); }

bool isemptybase(const base* b)
{
    if (b->count != 0)
        return false;
    for (int i = 0; i < NAMELEN; i++)
        if (b->name[i])
            return false;
    return true;
}

// Four lanes of multiply-and-mix over 8-byte words, so that summing keeps
// up with reading; not a defence against an attacker, only against a
// change nobody meant to lose.
static void mix(uint64_t* lane, const unsigned char* p)
{
    for (int i = 0; i < 4; i++) {
        uint64_t w;
        memcpy(&w, p + 8 * i, 8);
        uint64_t h = (lane[i] ^ w) * 0x9E3779B97F4A7C15;
        lane[i] = h ^ (h >> 29);
    }
}

void tailsum::add(const void* data, size_t n)
{
    const unsigned char* p = (const unsigned char*)data;
    if (!started) {
        const void* star = memchr(p, '*', n);
        if (!star)
            return;
        started = true;
        n -= (const unsigned char*)star - p + 1;
        p = (const unsigned char*)star + 1;
    }
    len += n;
    if (npart) {
        size_t k = n < (size_t)(32 - npart) ? n : 32 - npart;
        memcpy(part + npart, p, k);
        npart += (int)k;
        p += k;
        n -= k;
        if (npart < 32)
            return;
        mix(lane, part);
        npart = 0;
    }
    for (; n >= 32; p += 32, n -= 32)
        mix(lane, p);
    memcpy(part, p, n);
    npart = (int)n;
}

uint64_t tailsum::value() const
{
    uint64_t v[4];
    memcpy(v, lane, sizeof v);
    unsigned char last[32] = {};
    memcpy(last, part, npart);
    mix(v, last);
    uint64_t h = len * 0x9E3779B97F4A7C15 ^ (started ? 1 : 0);
    for (uint64_t x : v)
        h = (h ^ x) * 0xFF51AFD7ED558CCD, h ^= h >> 33;
    return h;
}
