// The table's two globals (the change flag and the file's name), the
// operations on its records, where a file's table starts, the digest of
// the bytes a save replaces, and whether a file had settled.
#include "table/table.h"

#include <cstdio>
#include <cstring>

int isEdited = 0;
const char* configname = DEFAULTCONFIG;

size_t firstmark(const void* p, size_t n)
{
    const void* star = memchr(p, '*', n);
    size_t upto = star ? (const char*)star - (const char*)p : n;
    const void* z = memchr(p, CTRLZ, upto);
    return z ? (const char*)z - (const char*)p : upto;
}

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

// The sum: within each block of STRIPES stripes (1 KiB), every 8-byte lane
// of a stripe keeps a running sum of its words and a sum of those sums
// (Fletcher's checksum, which sees a word's place as well as its value)
// with adds alone, so that summing
// keeps up with reading; at the end of each block the two are folded into
// the lane's chain by a multiply, so that blocks count in their order. Not
// a defence against an attacker, only against a change nobody meant to
// lose.
#ifdef __SSE2__
#include <emmintrin.h>
#endif

static uint64_t fold(uint64_t chain, uint64_t a, uint64_t b)
{
    uint64_t h = (chain ^ a) * 0x9E3779B97F4A7C15 + b;
    h ^= h >> 31;
    return h * 0xBF58476D1CE4E5B9;
}

// Mixes count whole stripes from p into the sum. The sums stay in local
// variables through the loop: the bytes may alias the record, as the
// compiler must assume, and reloading it at every stripe would be slow.
static void mix(tailsum* t, const unsigned char* p, size_t count)
{
    int j = t->nstripe;
#ifdef __SSE2__
    // Four pairs of registers, named, so that the compiler keeps them so.
    __m128i a0, a1, a2, a3, b0, b1, b2, b3;
    memcpy(&a0, t->a, 16), memcpy(&a1, t->a + 2, 16), memcpy(&a2, t->a + 4, 16), memcpy(&a3, t->a + 6, 16);
    memcpy(&b0, t->b, 16), memcpy(&b1, t->b + 2, 16), memcpy(&b2, t->b + 4, 16), memcpy(&b3, t->b + 6, 16);
    for (; count > 0; count--, p += tailsum::STRIPE) {
        a0 = _mm_add_epi64(a0, _mm_loadu_si128((const __m128i*)p));
        a1 = _mm_add_epi64(a1, _mm_loadu_si128((const __m128i*)(p + 16)));
        a2 = _mm_add_epi64(a2, _mm_loadu_si128((const __m128i*)(p + 32)));
        a3 = _mm_add_epi64(a3, _mm_loadu_si128((const __m128i*)(p + 48)));
        b0 = _mm_add_epi64(b0, a0);
        b1 = _mm_add_epi64(b1, a1);
        b2 = _mm_add_epi64(b2, a2);
        b3 = _mm_add_epi64(b3, a3);
        if (++j == tailsum::STRIPES) {
            memcpy(t->a, &a0, 16), memcpy(t->a + 2, &a1, 16), memcpy(t->a + 4, &a2, 16), memcpy(t->a + 6, &a3, 16);
            memcpy(t->b, &b0, 16), memcpy(t->b + 2, &b1, 16), memcpy(t->b + 4, &b2, 16), memcpy(t->b + 6, &b3, 16);
            for (int k = 0; k < 8; k++)
                t->lane[k] = fold(t->lane[k], t->a[k], t->b[k]);
            a0 = a1 = a2 = a3 = b0 = b1 = b2 = b3 = _mm_setzero_si128();
            j = 0;
        }
    }
    memcpy(t->a, &a0, 16), memcpy(t->a + 2, &a1, 16), memcpy(t->a + 4, &a2, 16), memcpy(t->a + 6, &a3, 16);
    memcpy(t->b, &b0, 16), memcpy(t->b + 2, &b1, 16), memcpy(t->b + 4, &b2, 16), memcpy(t->b + 6, &b3, 16);
#else
    for (; count > 0; count--, p += tailsum::STRIPE) {
        uint64_t d[8];
        memcpy(d, p, sizeof d);
        for (int i = 0; i < 8; i++) {
            t->a[i] += d[i];
            t->b[i] += t->a[i];
        }
        if (++j == tailsum::STRIPES) {
            for (int k = 0; k < 8; k++) {
                t->lane[k] = fold(t->lane[k], t->a[k], t->b[k]);
                t->a[k] = t->b[k] = 0;
            }
            j = 0;
        }
    }
#endif
    t->nstripe = j;
}

void tailsum::add(const void* data, size_t n)
{
    const unsigned char* p = (const unsigned char*)data;
    if (!started) {
        size_t at = firstmark(p, n);
        if (at == n)
            return;
        started = true;
        at += p[at] == '*';
        n -= at;
        p += at;
    }
    len += n;
    if (npart) {
        size_t k = n < (size_t)(STRIPE - npart) ? n : STRIPE - npart;
        memcpy(part + npart, p, k);
        npart += (int)k;
        p += k;
        n -= k;
        if (npart < STRIPE)
            return;
        mix(this, part, 1);
        npart = 0;
    }
    mix(this, p, n / STRIPE);
    p += n / STRIPE * STRIPE;
    n %= STRIPE;
    memcpy(part, p, n);
    npart = (int)n;
}

uint64_t tailsum::value() const
{
    tailsum t = *this;
    unsigned char last[STRIPE] = {};
    memcpy(last, part, npart);
    mix(&t, last, 1);
    uint64_t h = len * 0x9E3779B97F4A7C15 ^ (started ? 1 : 0);
    for (int k = 0; k < 8; k++)
        h = fold(h, fold(t.lane[k], t.a[k], t.b[k]), (uint64_t)t.nstripe);
    return h;
}

bool hassettled(const struct stat& st)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return st.st_mtim.tv_sec + 2 < now.tv_sec && st.st_ctim.tv_sec + 2 < now.tv_sec;
}
