// Standard streams, the terminal and private files, for command-line programs.
//
// Contract: call from the program's main thread before other threads use the
// standard streams. Nothing here logs or keeps what it reads.
#pragma once
#include <string>
#include <string_view>

namespace corvex::platform {

enum class StandardStream { Input, Output, Error };

// True when the stream is an interactive terminal (console on Windows).
bool IsTerminal(StandardStream stream);

// Writes `prompt` to the standard error stream and reads one line from a
// terminal on standard input without echoing it. False (line empty) when
// standard input is no terminal or ends before a line.
bool ReadHiddenLine(std::string_view prompt, std::string& line);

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
