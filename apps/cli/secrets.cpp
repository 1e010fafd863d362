/*
 * Reads secrets so that their bytes end up only in TSecretBytes or in wiped strings. SecretFile
 * reads a file through a buffer it owns; ReadFirstLine uses it to keep a file's first line without
 * its line ending. ReadSecret tries a named file first, then the environment variable, then a
 * hidden terminal prompt.
 */
#include "cli/secrets.h"

#include "common/paths.h"
#include "platform/console.h"

namespace corvex::cli {

using apps::PathFromUtf8;
namespace {

constexpr std::size_t kFileBufferBytes = 4096;

}  // namespace

// The buffer is handed to the file before it is opened (the only moment a
// file buffer takes one), so every byte read from the file passes through
// memory that is wiped when the SecretFile goes.
SecretFile::SecretFile(const std::string& path) : stream_(&file_) {
    buffer_.resize(kFileBufferBytes);
    file_.pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    if (file_.open(PathFromUtf8(path), std::ios::in | std::ios::binary) == nullptr) stream_.setstate(std::ios::failbit);
}

bool SecretFile::IsOpen() const { return file_.is_open(); }

bool SecretFile::ReadLine(TSecretBytes& line) {
    line.clear();
    char c;
    bool any = false;
    while (stream_.get(c)) {
        any = true;
        if (c == '\n') break;
        line.push_back(c);
    }
    return any;
}

void SecretFile::ReadRest(TSecretBytes& text) {
    text.clear();
    char c;
    while (stream_.get(c)) text.push_back(c);
}

bool ReadFirstLine(const std::string& path, TSecretBytes& line, std::string& error) {
    SecretFile file(path);
    if (!file.IsOpen()) {
        error = "cannot read " + path;
        return false;
    }
    file.ReadLine(line);
    // ReadLine already drops the '\n', and this loop also trims a trailing '\r', so 'abc\r\n'
    // gives 'abc'. An empty file gives an empty line and still returns true.
    while (!line.empty() && (line[line.size() - 1] == '\r' || line[line.size() - 1] == '\n'))
        line.resize(line.size() - 1);
    return true;
}

SecretOutcome ReadSecret(const SecretSource& source, TSecretBytes& secret, std::string& error) {
    secret.clear();
    std::string value;
    const bool inEnvironment = platform::TakeEnvironmentSecret(source.environment, value);
    if (inEnvironment) secret = value;
    WipeString(value);
    // The environment is read even when a file is named, but the file then wins: its result
    // replaces the environment value, and a file that cannot be opened gives Unreadable instead of
    // falling back.
    if (!source.file.empty()) {
        secret.clear();
        return ReadFirstLine(source.file, secret, error) ? SecretOutcome::Found : SecretOutcome::Unreadable;
    }
    if (inEnvironment) return SecretOutcome::Found;
    std::string line;
    // An empty prompt skips the terminal and gives Missing.
    const bool typed = !source.prompt.empty() && platform::ReadHiddenLine(source.prompt, line);
    if (typed) secret = line;
    WipeString(line);
    return typed ? SecretOutcome::Found : SecretOutcome::Missing;
}

}  // namespace corvex::cli
