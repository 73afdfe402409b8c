// Access and attributes: the new file that takes the old one's place gets
// its owner, its mode and its extended attributes (ACLs among them, and no
// others), so that a save neither widens nor narrows who may read or write
// the table. Where that cannot be given here, a rename would change it, and
// the save rewrites the file in place instead.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "table/save.h"
#include "table/sysio.h"

namespace {

constexpr size_t XATTRLEN = 65536;  // the kernel's most for a list of attribute names, or for one value

char attrnames[XATTRLEN];  // the old file's attribute names
char newnames[XATTRLEN];   // the same, of the new file
char attrvalue[XATTRLEN];  // one value

bool listed(const char* names, ssize_t n, const char* a)
{
    for (const char* p = names; p < names + n; p += strlen(p) + 1)
        if (!strcmp(p, a))
            return true;
    return false;
}

// Copies every extended attribute of the file from onto the file to, and
// removes from to every one that from lacks (an ACL inherited from its
// folder's default ACL), so that to grants exactly what from grants.
// Returns DONE, FAILED with f filled, or NORENAME when one cannot be set or
// taken here: a rename would then widen or lose access, so the save goes in
// place.
step copyattrs(int from, int to, failure* f)
{
    ssize_t n = sysflistxattr(from, attrnames, sizeof attrnames);
    if (n < 0) {
        if (errno != ENOTSUP)
            return fail(f, CANNOTWRITE, errno);
        n = 0;
    }
    for (const char* a = attrnames; a < attrnames + n; a += strlen(a) + 1) {
        ssize_t v = sysfgetxattr(from, a, attrvalue, sizeof attrvalue);
        if (v < 0)
            return errno == ENODATA ? fail(f, CANNOTWRITE, "an attribute changed while it was copied")
                                    : fail(f, CANNOTWRITE, errno);
        if (sysfsetxattr(to, a, attrvalue, v) < 0)
            return step::NORENAME;
    }
    ssize_t m = sysflistxattr(to, newnames, sizeof newnames);
    if (m < 0)
        return errno == ENOTSUP ? step::DONE : fail(f, CANNOTWRITE, errno);
    for (const char* a = newnames; a < newnames + m; a += strlen(a) + 1)
        if (!listed(attrnames, n, a) && sysfremovexattr(to, a) < 0)
            return step::NORENAME;
    return step::DONE;
}

}  // namespace

step takeaccess(target* t, failure* f)
{
    if (t->from >= 0) {
        if (sysfstat(t->from, &t->st) < 0)
            return fail(f, CANNOTWRITE, errno);
        t->mode = t->st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        t->mode = 0666 & ~mask;
    }
    return step::DONE;
}

step giveaccess(const target* t, int fd, failure* f)
{
    if (t->from >= 0) {
        if (sysfchown(fd, t->st.st_uid, t->st.st_gid) < 0) {
            if (errno != EPERM)
                return fail(f, CANNOTWRITE, errno);
            return t->canplace ? step::NORENAME : fail(f, CANNOTWRITE, "cannot give the new file the old one's owner");
        }
        step r = copyattrs(t->from, fd, f);
        if (r == step::NORENAME && !t->canplace)
            return fail(f, CANNOTWRITE, "cannot give the new file the old one's access");
        if (r != step::DONE)
            return r;
    }
    if (sysfchmod(fd, t->mode) < 0)
        return fail(f, CANNOTWRITE, errno);
    return step::DONE;
}
