#include "cli/secrets.h"

#include <cstdlib>
#include <fstream>

#include "cli/paths.h"
#include "platform/console.h"

namespace corvex::cli {

bool ReadFirstLine(const std::string& path, std::string& line, std::string& error) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    line.clear();
    std::getline(in, line);
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    return true;
}

SecretOutcome ReadSecret(const SecretSource& source, std::string& secret, std::string& error) {
    secret.clear();
    if (!source.file.empty())
        return ReadFirstLine(source.file, secret, error) ? SecretOutcome::Found : SecretOutcome::Unreadable;
    if (const char* value = std::getenv(source.environment); value != nullptr) {
        secret = value;
        return SecretOutcome::Found;
    }
    if (!source.prompt.empty() && platform::ReadHiddenLine(source.prompt, secret)) return SecretOutcome::Found;
    return SecretOutcome::Missing;
}

}  // namespace corvex::cli
