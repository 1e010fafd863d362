/*
 * Console and file helpers for Windows. They check whether a standard stream is a console and read
 * a line with echo turned off. They also take an environment variable and blank its stored copies,
 * switch stdin and stdout to binary mode, and write a whole file or remove it again on failure.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <iostream>

namespace corvex::platform {
namespace {

// The fallback after the switch covers values outside the enumeration.
DWORD HandleNumber(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input: return STD_INPUT_HANDLE;
        case StandardStream::Output: return STD_OUTPUT_HANDLE;
        case StandardStream::Error: return STD_ERROR_HANDLE;
    }
    return STD_INPUT_HANDLE;
}

// The first call only counts the wide characters; a count of zero, as for empty or invalid input,
// gives an empty string.
std::wstring WidePath(const std::string& utf8) {
    const int count = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(count), L'\0');
    if (count > 0)
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), count);
    return wide;
}

std::string LastErrorText() {
    return "system error " + std::to_string(::GetLastError());
}

}  // namespace

bool IsTerminal(StandardStream stream) {
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(HandleNumber(stream)), &mode) != 0;
}

// Returns false without prompting when input is not a console. The original mode is put back right
// after the read, whether or not the read succeeded.
bool ReadHiddenLine(std::string_view prompt, std::string& line) {
    line.clear();
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD saved = 0;
    if (::GetConsoleMode(input, &saved) == 0) return false;
    // Reserving space up front keeps lines up to that size from reallocating, which would leave
    // copies of the text in freed memory.
    line.reserve(kHiddenLineRoom);
    std::cerr << prompt << std::flush;
    ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    ::SetConsoleMode(input, saved);
    std::cerr << '\n';
    // Strips the carriage return that the console leaves before the newline.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return read;
}

// The value is copied out before the runtime's copy is zeroed, and then the variable is removed.
bool TakeEnvironmentSecret(const char* name, std::string& value) {
    value.clear();
    char* text = std::getenv(name);
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    value.assign(text, length);
    volatile char* wipe = text;  // the C runtime's copy
    for (std::size_t i = 0; i < length; ++i) wipe[i] = 0;
    ::_putenv_s(name, "");                    // removes it from the runtime's environment
    ::SetEnvironmentVariableA(name, nullptr);  // and from the process's
    return true;
}

void UseBinaryStandardStreams() {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
}

// Creates the file with no sharing, replacing an existing file only when asked to, and writes all
// the bytes.
bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, bool replace, std::string& error) {
    const std::wstring wide = WidePath(path);
    const HANDLE file = ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, replace ? CREATE_ALWAYS : CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error = LastErrorText();
        return false;
    }
    std::size_t written = 0;
    bool ok = true;
    while (ok && written < bytes.size()) {
        DWORD moved = 0;
        // Writes at most 1 MiB (1 << 20 bytes) per call, since WriteFile takes a DWORD length.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 20));
        // A write that moves zero bytes counts as failure, so the loop cannot spin forever.
        ok = ::WriteFile(file, bytes.data() + written, chunk, &moved, nullptr) != 0 && moved > 0;
        written += moved;
    }
    if (ok) ok = ::FlushFileBuffers(file) != 0;
    // The error text is read before CloseHandle and DeleteFileW, which could change the last
    // error.
    if (!ok) error = LastErrorText();
    ::CloseHandle(file);
    // On any failure the partly written file is removed, so no truncated file is left behind.
    if (!ok) ::DeleteFileW(wide.c_str());
    return ok;
}

}  // namespace corvex::platform
