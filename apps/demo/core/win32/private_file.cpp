// Windows: the whole-file save of the INI and user files.
//
// Who may read the file: the temporary file is made without a security
// descriptor of its own, so it takes the inherited access of its folder, and
// a rename on the same volume keeps it. In the roaming application-data folder
// that is the user (with SYSTEM and the administrators) only, which is the
// profile's default; "settings.ini" beside the program file holds no secret
// and gets what that folder grants.
#include <windows.h>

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
    std::wstring suffix = L".tmp-";
    for (unsigned char byte : random) suffix += L"0123456789abcdef"[byte >> 4], suffix += L"0123456789abcdef"[byte & 15];
    auto name = path;
    name += suffix;
    return name;
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a 32-bit count; our files are small, but never wrap.
        const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

bool EnsureFolder(const std::filesystem::path& folder) {
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error)) return true;
    return std::filesystem::create_directories(folder, error);
}

}  // namespace

bool SavePrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    if (!EnsureFolder(path.parent_path())) return false;
    const auto temporary = TemporaryNameFor(path);
    // CREATE_NEW: never opens what is already there (a planted file or link);
    // no sharing: nobody else opens it while it is being written.
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteAll(file, bytes) && FlushFileBuffers(file);
    const bool closed = CloseHandle(file);
    if (written && closed &&
        MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace corvex::demo
