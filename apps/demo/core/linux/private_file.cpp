// POSIX: the private whole-file save of the INI and user files.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "demo/core/ini_file.h"
#include "platform/random.h"

namespace corvex::demo {
namespace {

// A fresh name beside the target; random so two programs saving at once, or
// a name planted in advance, cannot make the save write through someone
// else's file.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& path) {
    unsigned char random[8];
    platform::SecureRandomBytes(random, sizeof random);
    std::string suffix = ".tmp-";
    for (unsigned char byte : random) suffix += "0123456789abcdef"[byte >> 4], suffix += "0123456789abcdef"[byte & 15];
    auto name = path;
    name += suffix;
    return name;
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The folder of the program's files holds secrets (protected, but still
// nobody else's business): a folder we create is the user's alone.
bool EnsureFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error)) return true;
    if (!std::filesystem::create_directories(folder, error)) return false;
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return true;
}

}  // namespace

bool SavePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    if (!EnsureFolder(path.parent_path())) return false;
    const auto temporary = TemporaryNameFor(path);
    // 0600 from creation on: a mode changed after opening would leave a
    // window in which another user could open the file and keep reading it.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool written = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (written && closed && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

}  // namespace corvex::demo
