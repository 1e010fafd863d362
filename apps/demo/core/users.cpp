/*
 * Loads, saves and looks up the user list, one name=password line per user. Load splits each line
 * at its first "=" and unprotects the password part. Save first checks every name and protects
 * every non-empty password, and writes nothing if any step fails. GetPassword trims the asked name
 * and compares it with each stored name through FoldCase, one UTF-16 unit at a time.
 */
#include "demo/core/users.h"

#include "demo/core/ini_file.h"

namespace corvex::demo {
namespace {

// The user file is a few lines; a larger one is not ours.
constexpr std::uintmax_t kMaxUserFileSize = 1024 * 1024;

// Simple one-to-one case folding for the scripts user names are most often
// written in; other characters compare as they are.
char16_t FoldCase(char16_t c) {
    // For example, 'A' (0x41) becomes 'a' (0x61).
    if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
    // 0xD7 lies inside this range but is left out and compares as itself.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 0x20);  // Latin-1 capitals
    // In this range each even code is a capital and the next odd code is its small form, for
    // example 0x100 becomes 0x101.
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return static_cast<char16_t>(c + 1);  // Latin Extended-A pairs
    // Here the pairs start on odd codes, so odd codes are the capitals.
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return static_cast<char16_t>(c + 1);
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return static_cast<char16_t>(c + 1);
    if (c == 0x178) return 0xFF;
    if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return static_cast<char16_t>(c + 1);
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return static_cast<char16_t>(c + 0x20);  // Greek capitals
    if (c >= 0x410 && c <= 0x42F) return static_cast<char16_t>(c + 0x20);  // Cyrillic capitals
    // For example, 0x401 becomes 0x451.
    if (c >= 0x400 && c <= 0x40F) return static_cast<char16_t>(c + 0x50);
    return c;
}

bool IsBlankChar(char16_t c) { return c <= u' '; }

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlankChar(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankChar(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

bool IsBlank(std::u16string_view text) { return Trimmed(text).empty(); }

bool IsStorableUserName(std::u16string_view name) { return name.find_first_of(u"=\r\n") == std::u16string_view::npos; }

bool SameUserName(std::u16string_view a, std::u16string_view b) {
    // Folding maps one unit to one unit, so names of different lengths never match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool TUserList::Load(const std::filesystem::path& file, TProtector& protector) {
    // The list is emptied first, so a failed read leaves it empty.
    users_.clear();
    std::string bytes;
    bool missing = false;
    if (!ReadSmallFile(file, kMaxUserFileSize, bytes, missing)) return false;
    for (const auto& line : TextFileLines(bytes)) {
        const auto equals = line.find(u'=');
        if (equals == std::u16string::npos) continue;  // no user: a line without a name
        // The name is kept untrimmed. The password is everything after the first "=", so it may
        // itself contain "=".
        users_.push_back(TUser{line.substr(0, equals), LoadProtected(protector, std::u16string_view(line).substr(equals + 1))});
    }
    return true;
}

bool TUserList::Save(const std::filesystem::path& file, TProtector& protector) const {
    std::vector<std::u16string> lines;
    for (const auto& user : users_) {
        // One bad name abandons the whole save and nothing is written.
        if (!IsStorableUserName(user.name)) return false;
        std::u16string sealed;
        // An empty password is stored as "name=" without the protector.
        if (!user.password.empty()) {
            sealed = protector.Protect(user.password);
            if (sealed.empty()) return false;
        }
        lines.push_back(user.name + u"=" + sealed);
    }
    return SavePrivateFile(file, TextFileBytes(lines));
}

std::u16string TUserList::GetPassword(std::u16string_view name) const {
    // Only the asked name is trimmed; stored names are compared exactly as they were loaded.
    const auto asked = Trimmed(name);
    for (const auto& user : users_)
        if (SameUserName(user.name, asked)) return user.password;
    return {};
}

}  // namespace corvex::demo
