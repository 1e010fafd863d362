// The diagnostic trace writer. Callers must never pass a password, a secret
// key or a private key in a message.
#pragma once
#include <string_view>

namespace corvex {

// Appends one line to the file at path (created when missing): the local time,
// "/", the last four digits of the millisecond tick count, ": ", the message and
// CR LF. The file is opened, written, flushed and closed each time; every
// failure is swallowed.
void WriteLogLine(std::string_view path, std::string_view message);

}  // namespace corvex
