// libFuzzer target for the configuration reader: any bytes give a table
// whose invariants hold (counts 0 to 14, every slot at or beyond a count
// empty), without a crash or a stray access. Run with a memory limit to
// hold the reader to memory that does not grow with the input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "table/table.h"

namespace {

struct input {
    const uint8_t* data;
    size_t size, pos;
};

ssize_t readinput(void* cookie, char* buf, size_t n)
{
    input* in = (input*)cookie;
    size_t k = in->size - in->pos < n ? in->size - in->pos : n;
    memcpy(buf, in->data + in->pos, k);
    in->pos += k;
    return (ssize_t)k;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input in = {data, size, 0};
    cookie_io_functions_t io = {readinput, nullptr, nullptr, nullptr};
    FILE* f = fopencookie(&in, "r", io);
    if (!f)
        return 0;
    base table[MAXBASE];
    memset(table, 0x5A, sizeof table);  // the reader must empty what it does not fill
    readtable(f, table);
    fclose(f);
    static const xform empty = {};
    for (int i = 0; i < MAXBASE; i++) {
        if (table[i].count < 0 || table[i].count > MAXXFORM)
            abort();
        for (int j = table[i].count; j < MAXXFORM; j++)
            if (memcmp(&table[i].xforms[j], &empty, sizeof empty) != 0)
                abort();
    }
    return 0;
}
