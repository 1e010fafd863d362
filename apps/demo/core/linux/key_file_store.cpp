// Linux: the protection key in a file of the user's own.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "demo/core/linux/key_store.h"

namespace corvex::demo {
namespace {

// Must run before any other call can change errno, or it reports the wrong reason.
std::string SystemReason() { return std::strerror(errno); }

// Anyone else who can read the key can open every protected value; anyone
// who can write it can make us seal new values with a key they know.
std::string UnsafeReason(const struct stat& status) {
    // An empty result means usable. The checks run in this order, so the first that fails names
    // the reason. The size must be exactly kKeySize (32): a 31- or 33-byte file is refused rather
    // than read in part.
    if (!S_ISREG(status.st_mode)) return "is not a regular file";
    if (status.st_uid != ::geteuid()) return "belongs to another user";
    if ((status.st_mode & (S_IRWXG | S_IRWXO)) != 0) return "may be read or changed by other users";
    if (status.st_size != static_cast<off_t>(kKeySize)) return "does not hold a key";
    return {};
}

// Loops over short reads and retries on EINTR. An end of file before `size` bytes (got == 0)
// counts as failure.
bool ReadExactly(int fd, unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

// A write returning 0 counts as failure, so the loop cannot spin forever.
bool WriteExactly(int fd, const unsigned char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd, data + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

class TKeyFileStore final : public TKeyStore {
public:
    explicit TKeyFileStore(std::filesystem::path file) : file_(std::move(file)) {}

    // Missing only when the file does not exist. Any other open failure, unsafe status or short
    // read is Refused, so no new key is ever made over a file that is there. O_NONBLOCK keeps a
    // FIFO at this path from blocking the open; the regular-file check then refuses it.
    TKeyLookup Find(unsigned char* key, std::string& error) override {
        // O_NOFOLLOW: a link planted in our folder must not choose our key.
        const int fd = ::open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0 && errno == ENOENT) return TKeyLookup::Missing;
        if (fd < 0) {
            error = Named(errno == ELOOP ? "is a symbolic link" : SystemReason());
            return TKeyLookup::Refused;
        }
        struct stat status {};
        // fstat on the open descriptor checks the very file that is then read, not one swapped in
        // at the path afterwards.
        std::string unsafe = ::fstat(fd, &status) == 0 ? UnsafeReason(status) : SystemReason();
        if (unsafe.empty() && !ReadExactly(fd, key, kKeySize)) unsafe = "cannot be read";
        ::close(fd);
        if (unsafe.empty()) return TKeyLookup::Found;
        error = Named(unsafe);
        return TKeyLookup::Refused;
    }

    // O_EXCL fails when a file has appeared since Find, so an existing key is never overwritten.
    // fsync runs before success is reported. On failure the partial file is unlinked, so a later
    // Find sees Missing rather than refusing a short file.
    bool Create(const unsigned char* key, std::string& error) override {
        if (!EnsureFolder(error)) return false;
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = Named(SystemReason());
            return false;
        }
        const bool written = WriteExactly(fd, key, kKeySize) && ::fsync(fd) == 0;
        if (::close(fd) == 0 && written) return true;
        error = Named("cannot be written");
        ::unlink(file_.c_str());
        return false;
    }

private:
    std::string Named(const std::string& reason) const { return "The key file " + file_.string() + " " + reason; }

    // An existing folder is used with whatever permissions it has; only a folder made here is set
    // to owner-only access.
    bool EnsureFolder(std::string& error) const {
        const auto folder = file_.parent_path();
        std::error_code failure;
        if (std::filesystem::is_directory(folder, failure)) return true;
        if (std::filesystem::create_directories(folder, failure)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all, failure);
            return true;
        }
        error = "The folder " + folder.string() + " cannot be made: " + failure.message();
        return false;
    }

    std::filesystem::path file_;
};

}  // namespace

std::unique_ptr<TKeyStore> MakeKeyFileStore(std::filesystem::path file) {
    return std::make_unique<TKeyFileStore>(std::move(file));
}

}  // namespace corvex::demo
