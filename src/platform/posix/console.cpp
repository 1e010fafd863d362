/*
 * Implements the console contract on POSIX with file descriptors, termios and the C environment;
 * standard streams need no binary mode here, and on failure the hidden read and the owner-only
 * file put back or remove what they changed.
 */
#include "platform/console.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace corvex::platform {

bool IsTerminal(StandardStream stream) {
    switch (stream) {
        case StandardStream::Input: return ::isatty(STDIN_FILENO) == 1;
        case StandardStream::Output: return ::isatty(STDOUT_FILENO) == 1;
        case StandardStream::Error: return ::isatty(STDERR_FILENO) == 1;
    }
    return false;
}

bool ReadHiddenLine(std::string_view prompt, std::string& line) {
    line.clear();
    if (!IsTerminal(StandardStream::Input)) return false;
    // Reserving first lets getline fill this one buffer for lines up to kHiddenLineRoom, as the
    // header promises the caller who wipes it.
    line.reserve(kHiddenLineRoom);
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool haveMode = ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (haveMode) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        // ECHONL still echoes the newline, so the cursor moves on after the hidden input.
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    // The saved mode is put back whether or not the read succeeded.
    if (haveMode) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Drops a carriage return left by CRLF line ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return read;
}

bool TakeEnvironmentSecret(const char* name, std::string& value) {
    value.clear();
    char* text = std::getenv(name);
    if (text == nullptr) return false;
    const std::size_t length = std::strlen(text);
    value.assign(text, length);
    // The environment's strings are the process's own writable memory.
    volatile char* wipe = text;
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing as dead
    // stores.
    for (std::size_t i = 0; i < length; ++i) wipe[i] = 0;
    ::unsetenv(name);
    return true;
}

void UseBinaryStandardStreams() {}

bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, bool replace, std::string& error) {
    // A missing file is no failure when replacing; any other unlink error stops before anything is
    // created.
    if (replace && ::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    // O_EXCL: the file is ours from its creation, with its final mode.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        // A write interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    // fsync comes before close so that success means the bytes reached storage; if either call
    // fails, the file is removed.
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        error = std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

}  // namespace corvex::platform
