#pragma once

// A folder only one user can enter, reached one step at a time: each step is
// opened below the one before (openat with O_NOFOLLOW) and checked on the
// open descriptor, and a missing step is made (mkdirat) below a checked one.
// Every folder on the way must belong to root or the user and be closed to
// other writers (a sticky folder such as /tmp counts as closed: nobody can
// move our entries in it), so that once checked no other user can swap any
// step for a link of their own before the folder is used.

#include <sys/types.h>

#include <string>

namespace rovelin {

// Why the absolute `path` is not a private folder of `owner`; empty when it
// is one. The folder itself must be a real folder (never a symbolic link) of
// `owner` with no rights for group or others. A symbolic link on the way is
// followed only when root or `owner` made it; its target is walked the same
// way. `create`: make missing folders, 0700.
std::string privateFolderProblem(const std::string& path, uid_t owner, bool create);

} // namespace rovelin
