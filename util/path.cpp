// Paths taken apart as text (see path.h).
#include "util/path.h"

#include <cstring>

const char* lastpart(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}
