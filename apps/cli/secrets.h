// Where secrets come from: a file named on the command line (its first line),
// an environment variable, or a prompt on the terminal, in this order. The
// command line itself never carries a secret. Nothing here prints a secret.
#pragma once
#include <string>
#include <string_view>

namespace corvex::cli {

enum class SecretOutcome { Found, Missing, Unreadable };

// The source owns its prompt: callers build prompts from the user name, and a
// view of such a temporary would dangle by the time the terminal is asked.
struct SecretSource {
    std::string file;               // empty: no file given
    const char* environment;        // variable name
    std::string prompt;             // empty: never prompt
};

// The secret as UTF-8 without its line end. Unreadable (with `error`) when the
// named file cannot be read; Missing when no source gave one.
SecretOutcome ReadSecret(const SecretSource& source, std::string& secret, std::string& error);

// The first line of a file, without CR/LF. False with `error` when the file
// cannot be read.
bool ReadFirstLine(const std::string& path, std::string& line, std::string& error);

}  // namespace corvex::cli
