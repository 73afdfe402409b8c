// Paths taken apart and made as text: where the last part of a path
// begins, and the name of an open file under /proc. Nothing here touches
// the file system.
#pragma once

#include <cstddef>

// The last part of path: just after its last slash, or path itself when it
// has none. The folder that holds it is then the text before that slash
// ("" for a part right under the root).
const char* lastpart(const char* path);
inline char* lastpart(char* path) { return const_cast<char*>(lastpart(const_cast<const char*>(path))); }

constexpr int PROCFDLEN = 64;  // "/proc/self/fd/N"
// The name of the open file fd under /proc, through which the kernel
// reaches the file itself.
void procfd(int fd, char* out, size_t size);
