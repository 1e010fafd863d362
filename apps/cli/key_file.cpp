#include "cli/key_file.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "cli/paths.h"

namespace corvex::cli {
namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return text;
}

bool IsBase64Text(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                        c == '/' || c == '=';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

std::string FormatKeyFile(const KeyPairTexts& keys, const std::string& fingerprint) {
    std::string text = "# corvex key pair: keep this file private\n";
    text += "fingerprint: " + fingerprint + "\n";
    text += "public-key: " + keys.publicKey + "\n";
    if (!keys.privateKey.empty()) text += "private-key: " + keys.privateKey + "\n";
    return text;
}

bool ParseKeyFile(const std::string& text, KeyPairTexts& keys, std::string& error) {
    keys = {};
    std::istringstream lines(text);
    std::string raw;
    int keyLines = 0;
    std::string bare;
    while (std::getline(lines, raw)) {
        const std::string_view line = Trim(raw);
        if (line.empty() || line.front() == '#') continue;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) {
            if (!bare.empty() || !IsBase64Text(line)) {
                error = "not a key file: unexpected line";
                return false;
            }
            bare = std::string(line);
            continue;
        }
        const std::string_view name = Trim(line.substr(0, colon));
        const std::string_view value = Trim(line.substr(colon + 1));
        std::string* target = name == "public-key" ? &keys.publicKey : name == "private-key" ? &keys.privateKey : nullptr;
        if (name == "fingerprint") continue;
        if (target == nullptr || !IsBase64Text(value)) {
            error = "not a key file: bad line '" + std::string(name) + "'";
            return false;
        }
        *target = std::string(value);
        ++keyLines;
    }
    if (keyLines == 0 && !bare.empty()) keys.publicKey = bare;
    if (keys.publicKey.empty()) {
        error = "no public key in the file";
        return false;
    }
    return true;
}

bool ReadKeyFile(const std::string& path, KeyPairTexts& keys, std::string& error) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in) {
        error = "cannot read key file " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!ParseKeyFile(text.str(), keys, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

}  // namespace corvex::cli
