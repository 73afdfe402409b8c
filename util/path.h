// Paths taken apart as text: where the last part of a path begins. Nothing
// here touches the file system.
#pragma once

// The last part of path: just after its last slash, or path itself when it
// has none. The folder that holds it is then the text before that slash
// ("" for a part right under the root).
const char* lastpart(const char* path);
inline char* lastpart(char* path) { return const_cast<char*>(lastpart(const_cast<const char*>(path))); }
