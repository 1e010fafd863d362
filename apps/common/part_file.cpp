/*
 * Streams a received file into a randomly named temporary file inside the target folder, then
 * renames it to the first free numbered form of the offered name. Create comes first, Write
 * appends, and Commit or Discard ends the file. Both clear path_, so the destructor's Discard
 * removes only a file that was never committed.
 */
#include "common/part_file.h"

#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "platform/files.h"
#include "platform/random.h"

namespace corvex::apps {
namespace {

// Free names tried before giving up: a folder holding a thousand copies of a
// name is being filled on purpose.
constexpr int kMaxNumberedNames = 1000;
// Create tries a fresh random name only when the previous one was taken; any other failure ends
// the loop at once.
constexpr int kMaxPartAttempts = 16;

std::string PartName() {
    const platform::Guid guid = platform::NewGuidV4();
    std::string name = ".corvex-";
    // The GUID's first 8 bytes become 16 lowercase hex digits, two per byte, with the high nibble
    // first.
    for (std::size_t i = 0; i < 8; ++i) {
        name += "0123456789abcdef"[guid[i] >> 4];
        name += "0123456789abcdef"[guid[i] & 15];
    }
    return name + ".part";
}

std::string Join(const std::string& folder, const std::string& name) {
    return PathToUtf8(PathFromUtf8(folder) / PathFromUtf8(name));
}

}  // namespace

std::string NumberedName(const std::string& name, int n) {
    if (n == 0) return name;
    const std::filesystem::path path = PathFromUtf8(name);
    // For "archive.tar.gz" and n = 1, the stem is "archive.tar" and the extension is ".gz", which
    // gives "archive.tar (1).gz".
    return PathToUtf8(path.stem()) + " (" + std::to_string(n) + ")" + PathToUtf8(path.extension());
}

bool PartFile::Create(const std::string& folder, std::string& error) {
    // Discarding first means a second Create on the same object removes the earlier temporary file
    // instead of leaving it behind.
    Discard();
    folder_ = folder;
    for (int attempt = 0; attempt < kMaxPartAttempts; ++attempt) {
        path_ = Join(folder, PartName());
        bool taken = false;
        file_ = platform::CreateNewFile(path_, taken, error);
        if (file_ != nullptr) return true;
        if (!taken) break;
    }
    path_.clear();
    return false;
}

bool PartFile::Write(const std::uint8_t* data, std::size_t size) {
    // An empty piece may come without any memory behind it (null data).
    if (file_ == nullptr) return false;
    return size == 0 || std::fwrite(data, 1, size, file_) == size;
}

bool PartFile::Commit(const std::string& name, std::string& stored, std::string& error) {
    if (file_ == nullptr) {
        error = "no file is open";
        return false;
    }
    // A failed fclose can mean buffered bytes never reached the disk, so the file is discarded
    // rather than renamed.
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed) {
        error = "Error writing";
        Discard();
        return false;
    }
    bool taken = true;
    // The loop stops at the first rename that fails for a reason other than a taken name, and
    // keeps that error; after 1000 taken names it ends with taken still true.
    for (int n = 0; taken && n < kMaxNumberedNames; ++n) {
        stored = NumberedName(name, n);
        if (platform::RenameToNewName(path_, Join(folder_, stored), taken, error)) {
            path_.clear();
            return true;
        }
    }
    if (taken) error = "no free name for " + name;
    Discard();
    return false;
}

void PartFile::Discard() {
    // After a successful Commit path_ is empty, so the committed file stays; a failed removal is
    // ignored.
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(PathFromUtf8(path_), ignored);
    path_.clear();
}

}  // namespace corvex::apps
