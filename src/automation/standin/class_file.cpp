// The folder is opened once and everything below goes through its
// descriptor, so the folder that was checked is the folder that is read or
// written even if a path component is swapped meanwhile.
#include "automation/standin/class_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace corvex::standin {
namespace {

constexpr const char* kFileName = "classes.ini";
constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(-1); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    void reset(int fd) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }

private:
    int fd_;
};

bool IsAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

// The environment is ignored in set-user-ID programs (secure_getenv), where
// it belongs to the caller, not to the account whose classes are loaded.
std::string DataHome() {
    if (const char* xdg = secure_getenv("XDG_DATA_HOME"); IsAbsolute(xdg)) return xdg;
    if (const char* home = secure_getenv("HOME"); IsAbsolute(home)) return std::string(home) + "/.local/share";
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (getpwuid_r(geteuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir))
        return std::string(found->pw_dir) + "/.local/share";
    return {};
}

std::string ClassFolderPath() {
    const std::string home = DataHome();
    return home.empty() ? std::string() : home + "/corvex";
}

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// Empty when the folder or file may be trusted to name code to load.
std::string Distrust(const struct stat& status, const std::string& what) {
    if (status.st_uid != geteuid()) return what + " is not owned by the current user";
    if (status.st_mode & (S_IWGRP | S_IWOTH)) return what + " is writable by group or others";
    return {};
}

ClassFileState OpenFolder(const std::string& folder, Descriptor& out, std::string& problem) {
    Descriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return ClassFileState::kMissing;
        problem = SystemError("cannot open " + folder);
        return ClassFileState::kRefused;
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        problem = SystemError("cannot inspect " + folder);
        return ClassFileState::kRefused;
    }
    problem = Distrust(status, "the folder " + folder);
    if (!problem.empty()) return ClassFileState::kRefused;
    out.reset(fd.release());
    return ClassFileState::kRead;
}

ClassFileState ReadText(int folder, const std::string& path, std::string& text, std::string& problem) {
    // O_NONBLOCK: a FIFO planted in place of the file must not hang the host.
    Descriptor fd(openat(folder, kFileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT) return ClassFileState::kMissing;
        problem = errno == ELOOP ? path + " is a symbolic link" : SystemError("cannot open " + path);
        return ClassFileState::kRefused;
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        problem = path + " is not a regular file";
        return ClassFileState::kRefused;
    }
    problem = Distrust(status, path);
    if (!problem.empty()) return ClassFileState::kRefused;
    text.assign(kMaxClassFileBytes + 1, '\0');
    std::size_t used = 0;
    while (used < text.size()) {
        const ssize_t got = read(fd.get(), text.data() + used, text.size() - used);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            problem = SystemError("cannot read " + path);
            return ClassFileState::kRefused;
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
    }
    if (used > kMaxClassFileBytes) {
        problem = path + " is larger than 1 MiB";
        return ClassFileState::kRefused;
    }
    text.resize(used);
    return ClassFileState::kRead;
}

// Creates each missing folder of the path with owner-only access; existing
// folders are left as they are.
void MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1); ; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), kFolderMode);
        if (slash == std::string::npos) return;
    }
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Writes a temporary file beside the class file and renames it over it, so
// a reader sees the old file or the new one, never a part.
bool ReplaceText(int folder, const std::string& path, const std::string& text, std::string& problem) {
    const std::string temporary = ".classes.ini." + std::to_string(getpid()) + ".tmp";
    unlinkat(folder, temporary.c_str(), 0);  // left over by a crash of this process id; the folder is locked
    Descriptor fd(openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (!fd.valid()) {
        problem = SystemError("cannot create a temporary file beside " + path);
        return false;
    }
    const bool written = WriteAll(fd.get(), text) && fsync(fd.get()) == 0;
    if (!written || renameat(folder, temporary.c_str(), folder, kFileName) != 0) {
        problem = SystemError("cannot write " + path);
        unlinkat(folder, temporary.c_str(), 0);
        return false;
    }
    return true;
}

}  // namespace

std::string ClassFilePath() {
    const std::string folder = ClassFolderPath();
    return folder.empty() ? std::string() : folder + "/" + kFileName;
}

ClassFileState ReadClassFile(std::vector<ClassRecord>& records, std::string& problem) {
    records.clear();
    const std::string folderPath = ClassFolderPath();
    if (folderPath.empty()) {
        problem = "no home folder for the class file";
        return ClassFileState::kRefused;
    }
    Descriptor folder(-1);
    ClassFileState state = OpenFolder(folderPath, folder, problem);
    if (state != ClassFileState::kRead) return state;
    std::string text;
    state = ReadText(folder.get(), ClassFilePath(), text, problem);
    if (state == ClassFileState::kRead) records = ParseClassFile(text);
    return state;
}

HRESULT UpdateClassFile(const std::function<void(std::vector<ClassRecord>&)>& change, std::string& problem) {
    const std::string folderPath = ClassFolderPath();
    if (folderPath.empty()) {
        problem = "no home folder for the class file";
        return REGDB_E_WRITEREGDB;
    }
    MakeFolders(folderPath);
    Descriptor folder(-1);
    if (OpenFolder(folderPath, folder, problem) != ClassFileState::kRead) {
        if (problem.empty()) problem = SystemError("cannot create " + folderPath);
        return REGDB_E_WRITEREGDB;
    }
    if (flock(folder.get(), LOCK_EX) != 0) {
        problem = SystemError("cannot lock " + folderPath);
        return REGDB_E_WRITEREGDB;
    }
    std::string text;
    const std::string path = ClassFilePath();
    if (ReadText(folder.get(), path, text, problem) == ClassFileState::kRefused) return REGDB_E_WRITEREGDB;
    std::vector<ClassRecord> records = ParseClassFile(text);
    change(records);
    return ReplaceText(folder.get(), path, FormatClassFile(records), problem) ? S_OK : REGDB_E_WRITEREGDB;
}

}  // namespace corvex::standin
