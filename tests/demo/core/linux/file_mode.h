// The permission bits of a file or folder itself (a link is not followed).
#pragma once
#include <sys/stat.h>

#include <filesystem>

namespace corvex::demo::testing {

inline unsigned ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0xFFFFFFFFu;
}

}  // namespace corvex::demo::testing
