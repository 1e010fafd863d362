#include "cli/users.h"

#include "cli/secrets.h"
#include "platform/text.h"

namespace corvex::cli {
namespace {

// Letters compared without case: ASCII and the Latin-1 letters, which is what
// user names in the 8-bit code page can hold.
char16_t FoldCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 32);
    return c;
}

bool SameName(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

std::u16string Trim(const std::u16string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && text[first] <= u' ') ++first;
    while (last > first && text[last - 1] <= u' ') --last;
    return text.substr(first, last - first);
}

}  // namespace

bool UserList::Load(const std::string& path, std::string& error) {
    SecretFile file(path);
    if (!file.IsOpen()) {
        error = "cannot read users file " + path;
        return false;
    }
    TSecretBytes line;
    for (int number = 1; file.ReadLine(line); ++number) {
        if (!line.empty() && line[line.size() - 1] == '\r') line.resize(line.size() - 1);
        if (line.empty()) continue;
        const std::string_view text = line.view();
        // A line that is skipped silently would lock out a user the file
        // seems to name, or admit one the user meant to change.
        const auto equals = text.find('=');
        if (equals == std::string_view::npos || Trim(platform::Utf8ToWide(text.substr(0, equals))).empty()) {
            error = path + " line " + std::to_string(number) + ": expected name=password";
            return false;
        }
        std::u16string password = platform::Utf8ToWide(text.substr(equals + 1));  // one buffer
        Add(platform::Utf8ToWide(text.substr(0, equals)), password);
        WipeString(password);
    }
    return true;
}

void UserList::Add(std::u16string name, std::u16string_view password) {
    entries_.emplace_back(std::move(name), TSecretText16(password));
}

TSecretText16 UserList::PasswordOf(const std::u16string& name) const {
    const std::u16string wanted = Trim(name);
    for (const auto& [entry, password] : entries_)
        if (SameName(entry, wanted)) return password;
    return {};
}

}  // namespace corvex::cli
