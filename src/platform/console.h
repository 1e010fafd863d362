// Standard streams, the terminal and private files, for command-line programs.
//
// Contract: call from the program's main thread before other threads use the
// standard streams. Nothing here logs or keeps what it reads.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace corvex::platform {

enum class StandardStream { Input, Output, Error };

// True when the stream is an interactive terminal (console on Windows).
bool IsTerminal(StandardStream stream);

// Writes `prompt` to the standard error stream and reads one line from a
// terminal on standard input without echoing it. False (line empty) when
// standard input is no terminal or ends before a line. The line is read into
// room for kHiddenLineRoom characters made beforehand, so a line of up to that
// length is never reallocated: the caller wipes the one buffer it has.
inline constexpr std::size_t kHiddenLineRoom = 1024;
bool ReadHiddenLine(std::string_view prompt, std::string& line);

// Takes a variable that holds a secret out of the process environment. False
// (value empty) when it is not set. Otherwise its value goes to `value` (one
// allocation, for the caller to wipe), the environment's copy of the value is
// overwritten with zeros, and the variable is removed, so nothing that reads
// the environment later (this process or a child) sees it. On Windows the
// C runtime's copy is wiped and the variable removed from both the runtime's
// and the process's environment; the system's own copy of the original block
// is beyond reach.
bool TakeEnvironmentSecret(const char* name, std::string& value);

// Standard input and output carry bytes unchanged (Windows translates line
// ends in text mode; POSIX never does).
void UseBinaryStandardStreams();

// Writes `bytes` to a new file at the UTF-8 path that only the owner may read
// or write: mode 0600 on POSIX, set when the file is created, so no other user
// can open it in between. On Windows the file gets the default security of its
// folder (the user's profile folders admit only their owner). With `replace`
// an existing file is removed first; without it an existing file is a failure.
// On failure nothing is left at the path and `error` says why.
bool WriteOwnerOnlyFile(const std::string& path, std::string_view bytes, bool replace, std::string& error);

}  // namespace corvex::platform
