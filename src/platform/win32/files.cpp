/*
 * Windows file steps that never overwrite an existing name. Each reports through `taken` whether a
 * failure was caused by the name being in use, and through `error` a system error number.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <string>

namespace corvex::platform {
namespace {

std::wstring WidePath(const std::string& utf8) {
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (count > 0) ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

// Both codes appear for an existing name, depending on the call.
bool NameTaken(DWORD code) { return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS; }

std::string ErrorText(DWORD code) { return "system error " + std::to_string(code); }

}  // namespace

// On success the returned stream owns the handle, so closing it with fclose also closes the
// handle.
std::FILE* CreateNewFile(const std::string& path, bool& taken, std::string& error) {
    // CREATE_NEW fails on any existing name, a symbolic link included.
    const std::wstring wide = WidePath(path);
    const HANDLE handle =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        taken = NameTaken(code);
        error = ErrorText(code);
        return nullptr;
    }
    taken = false;
    // On success the descriptor takes ownership of the handle.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        ::DeleteFileW(wide.c_str());
        error = "cannot open a descriptor for the file";
        return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
        ::_close(fd);
        ::DeleteFileW(wide.c_str());
        error = "cannot open a stream for the file";
    }
    return file;
}

bool RenameToNewName(const std::string& from, const std::string& to, bool& taken, std::string& error) {
    // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
    if (::MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(), MOVEFILE_WRITE_THROUGH) != 0) {
        taken = false;
        return true;
    }
    const DWORD code = ::GetLastError();
    taken = NameTaken(code);
    error = ErrorText(code);
    return false;
}

// On this platform every path is reported as not readable by others.
bool ReadableByOthers(const std::string&) { return false; }

}  // namespace corvex::platform
