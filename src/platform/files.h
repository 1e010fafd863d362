// Files whose names come from outside the program (a peer): made only where
// nothing is, never through a symbolic link, and moved to their final name
// only where nothing is, so an existing file is never replaced or emptied.
//
// Paths are UTF-8. Thread: any; the calls keep no state. Failure: nullptr or
// false with `error` holding the system's reason, and `taken` true exactly
// when the failure is that something already exists at the target name.
#pragma once
#include <cstdio>
#include <string>

namespace corvex::platform {

// A new file at `path`, open for writing in binary mode; the caller closes it
// with std::fclose. Fails when anything exists there, a symbolic link
// included (it is not followed).
std::FILE* CreateNewFile(const std::string& path, bool& taken, std::string& error);

// Renames the file `from` to `to` in one step when nothing exists at `to`.
bool RenameToNewName(const std::string& from, const std::string& to, bool& taken, std::string& error);

// True when users other than the owner may read the file at `path` (group or
// other read permission on POSIX), so a secret in it is not private. False
// when it is private, cannot be examined, or the system (Windows) keeps access
// in lists this check does not read.
bool ReadableByOthers(const std::string& path);

}  // namespace corvex::platform
