// Paths taken apart as text (see path.h).
#include "util/path.h"

#include <cstdio>
#include <cstring>

const char* lastpart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void procfd(int fd, char* out, size_t size) { snprintf(out, size, "/proc/self/fd/%d", fd); }
