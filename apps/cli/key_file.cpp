/*
 * Writes and reads the text form of a key pair. FormatKeyFile produces a comment line, a
 * fingerprint line and base64 key lines. ParseKeyFile accepts that form, or a file whose only
 * content is one bare base64 line, taken as the public key. The fingerprint line is skipped on
 * reading. ReadKeyFile opens the file through SecretFile, parses it, and puts the path in front of
 * any parse error.
 */
#include "cli/key_file.h"

#include <cerrno>
#include <cstring>

#include "cli/secrets.h"

namespace corvex::cli {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool IsBase64Text(std::string_view text) {
    // Only checks the alphabet and that the length is a multiple of four; '=' is accepted in any
    // position.
    if (text.empty() || text.size() % 4 != 0) return false;
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

TSecretBytes FormatKeyFile(const KeyPairTexts& keys, const std::string& fingerprint) {
    TSecretBytes text("# corvex key pair: keep this file private\n");
    text += "fingerprint: " + fingerprint + "\n";
    text += "public-key: " + keys.publicKey + "\n";
    // The private-key line is written only when a private key exists, so a public-only file simply
    // lacks it.
    if (!keys.privateKey.empty()) {
        text += "private-key: ";
        text += keys.privateKey;
        text += "\n";
    }
    return text;
}

bool ParseKeyFile(std::string_view text, KeyPairTexts& keys, std::string& error) {
    keys = {};
    int keyLines = 0;
    std::string bare;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = Trim(text.substr(0, end));
        // npos means the last line had no newline, so the whole rest is consumed and the loop
        // ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.empty() || line.front() == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            // At most one bare line is allowed; a second one, or a bare line that isn't base64,
            // rejects the file.
            if (!bare.empty() || !IsBase64Text(line)) {
                error = "not a key file: unexpected line";
                return false;
            }
            bare = std::string(line);
            continue;
        }
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        if (name == "fingerprint") continue;
        if ((name != "public-key" && name != "private-key") || !IsBase64Text(value)) {
            error = "not a key file: bad line '" + std::string(name) + "'";
            return false;
        }
        if (name == "public-key") keys.publicKey = std::string(value);
        else keys.privateKey = value;
        ++keyLines;
    }
    // The bare line is used only when no named key line appeared; for example, a file holding just
    // "AAAA" yields the public key "AAAA".
    if (keyLines == 0 && !bare.empty()) keys.publicKey = bare;
    if (keys.publicKey.empty()) {
        error = "no public key in the file";
        return false;
    }
    return true;
}

bool ReadKeyFile(const std::string& path, KeyPairTexts& keys, std::string& error) {
    // errno is cleared first so that a value left over from an earlier call is not reported as
    // this failure's reason.
    errno = 0;
    SecretFile file(path);
    if (!file.IsOpen()) {
        // The system's reason (missing, not permitted, a folder) is what the
        // user needs to act on.
        error = "cannot read key file " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "");
        return false;
    }
    TSecretBytes text;
    file.ReadRest(text);
    if (!ParseKeyFile(text, keys, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace corvex::cli
