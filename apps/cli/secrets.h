// Where secrets come from: a file named on the command line (its first line),
// an environment variable, or a prompt on the terminal, in this order. The
// command line itself never carries a secret. Nothing here prints a secret.
//
// Secrets are read into TSecretBytes, through file buffers that are wiped, and
// the strings other interfaces hand over on the way are wiped once copied. The
// environment variable is taken out of the environment (its value wiped) when
// it is looked at, whether it gave the secret or a file came first, so it
// never outlives the reading.
#pragma once
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

#include "library/secrets.h"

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
SecretOutcome ReadSecret(const SecretSource& source, TSecretBytes& secret, std::string& error);

// A text file whose contents are secret, read through a stream buffer that is
// wiped when the file is closed.
class SecretFile {
public:
    explicit SecretFile(const std::string& path);
    bool IsOpen() const;
    // The next line without its LF (a CR before it stays); false at the end
    // of the file when nothing was read.
    bool ReadLine(TSecretBytes& line);
    // Everything left, lines and line ends as they are.
    void ReadRest(TSecretBytes& text);

private:
    TSecretBytes buffer_;  // the stream's buffer: before stream_, which uses it
    std::filebuf file_;
    std::istream stream_;
};

// The first line of a file, without CR/LF. False with `error` when the file
// cannot be read.
bool ReadFirstLine(const std::string& path, TSecretBytes& line, std::string& error);

}  // namespace corvex::cli
