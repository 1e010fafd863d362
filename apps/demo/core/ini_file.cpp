/*
 * Implements the in-memory INI model and the whole-file helpers it shares. Open reads at most
 * kMaxFileSize bytes through ReadSmallFile, splits them with TextFileLines and builds ordered
 * sections of entries. The Read methods search those by case-folded name, and the Write methods
 * change only the model. Save serializes the model through TextFileBytes and SavePrivateFile.
 * Sections and keys keep their first-seen spelling and order, and a repeated section header
 * reopens the earlier section.
 */
#include "demo/core/ini_file.h"

#include <charconv>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/text.h"

namespace corvex::demo {
namespace {

// Section and key names are ours and ASCII; a letter-case fold of ASCII is
// all their comparison needs.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    return true;
}

bool IsBlankChar(char16_t c) { return c == u' ' || c == u'\t'; }

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && IsBlankChar(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlankChar(text.back())) text.remove_suffix(1);
    return text;
}

// A value is kept on one line: what follows a line break would otherwise be
// read back as lines of its own (a forged key or section).
std::u16string_view FirstLine(std::u16string_view value) {
    const auto end = value.find_first_of(u"\r\n");
    return end == std::u16string_view::npos ? value : value.substr(0, end);
}

}  // namespace

std::vector<std::u16string> TextFileLines(std::string_view bytes) {
    // The UTF-8 byte order mark is dropped so it does not become part of the first line's text.
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
    std::vector<std::u16string> lines;
    while (!bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // Only one CR before the LF is removed. "a\r\nb" gives the lines "a" and "b", and a text
        // ending in "\n" yields no empty last line.
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(platform::Utf8ToWide(line));
        if (end == std::string_view::npos) break;
        bytes.remove_prefix(end + 1);
    }
    return lines;
}

std::string TextFileBytes(const std::vector<std::u16string>& lines) {
    std::string bytes;
    for (const auto& line : lines) bytes += platform::WideToUtf8(line) + "\r\n";
    return bytes;
}

bool ReadSmallFile(const std::filesystem::path& path, std::uintmax_t limit, std::string& bytes, bool& missing) {
    bytes.clear();
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    // missing is set before any failure return. This lets Open tell an absent file (success,
    // empty) from one that exists but cannot be read.
    missing = status.type() == std::filesystem::file_type::not_found;
    if (error || !std::filesystem::is_regular_file(status)) return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    // Read one byte past the limit instead of trusting the size seen above:
    // the file may grow between the look and the read.
    bytes.resize(static_cast<std::size_t>(limit) + 1);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A file shorter than the buffer sets eof and fail but not bad; gcount then gives the bytes
    // actually read.
    if (file.bad()) return false;
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    // With a 1 MiB limit the buffer holds 1,048,577 bytes. Filling it completely means the file is
    // over the limit and the result is false.
    return bytes.size() <= limit;
}

bool TIniFile::Open(const std::filesystem::path& path) {
    path_ = path;
    sections_.clear();
    std::string bytes;
    bool missing = false;
    // A missing file returns true with no sections, so Save creates it later. Any other read
    // failure returns false with sections_ already cleared.
    if (!ReadSmallFile(path, kMaxFileSize, bytes, missing)) return missing;
    Section* current = nullptr;  // lines before the first section belong to none and are dropped
    for (const auto& line : TextFileLines(bytes)) {
        const auto text = Trimmed(line);
        if (text.size() >= 2 && text.front() == u'[' && text.back() == u']') {
            const auto name = Trimmed(text.substr(1, text.size() - 2));
            current = nullptr;
            for (auto& section : sections_)
                if (SameName(section.name, name)) current = &section;
            if (current == nullptr) current = &sections_.emplace_back(Section{std::u16string(name), {}});
            continue;
        }
        // The "=" is found in the untrimmed line, so the key is trimmed but the value keeps its
        // blanks: " a = b " gives key "a" and value " b ".
        const auto equals = line.find(u'=');
        if (current == nullptr || equals == std::u16string::npos) continue;
        const auto key = Trimmed(std::u16string_view(line).substr(0, equals));
        bool known = false;  // the first of repeated keys is the one read, so it is the one kept
        for (const auto& entry : current->entries) known = known || SameName(entry.key, key);
        if (!known) current->entries.push_back(Entry{std::u16string(key), line.substr(equals + 1)});
    }
    return true;
}

bool TIniFile::ValueExists(std::u16string_view section, std::u16string_view key) const {
    for (const auto& s : sections_) {
        if (!SameName(s.name, section)) continue;
        for (const auto& entry : s.entries)
            if (SameName(entry.key, key)) return true;
    }
    return false;
}

std::u16string TIniFile::ReadString(std::u16string_view section, std::u16string_view key,
                                    std::u16string_view fallback) const {
    for (const auto& s : sections_) {
        if (!SameName(s.name, section)) continue;
        for (const auto& entry : s.entries)
            if (SameName(entry.key, key)) return entry.value;
    }
    return std::u16string(fallback);
}

int TIniFile::ReadInteger(std::u16string_view section, std::u16string_view key, int fallback) const {
    const std::u16string value = ReadString(section, key, u"");
    const auto text = Trimmed(value);
    std::string ascii;
    for (char16_t c : text) {
        if (c > 0x7F) return fallback;
        ascii += static_cast<char>(c);
    }
    const char* first = ascii.data();
    // Examples: "+5" skips the '+' and reads 5, and "-5" goes to from_chars unchanged. "+-5" is
    // cleared and so gives the fallback, as does a value out of int range.
    if (ascii.starts_with("+-")) ascii.clear();  // one sign at most
    if (ascii.starts_with('+')) ++first;  // from_chars takes "-" only
    int number = 0;
    const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), number);
    // The whole trimmed text must be consumed: "12x" gives the fallback, as does an empty or
    // missing value.
    if (ascii.empty() || error != std::errc() || end != ascii.data() + ascii.size()) return fallback;
    return number;
}

bool TIniFile::ReadBool(std::u16string_view section, std::u16string_view key, bool fallback) const {
    // Two distinct fallbacks tell "not a number" from any number.
    const int first = ReadInteger(section, key, 0);
    const int second = ReadInteger(section, key, 1);
    // For "abc" the two reads give 0 and 1, which differ, so the fallback is used. For "2" both
    // give 2, which is true.
    if (first != second) return fallback;
    return first != 0;
}

void TIniFile::WriteString(std::u16string_view section, std::u16string_view key, std::u16string_view value) {
    // The value is cut before any lookup, so "a\nb" is stored as "a".
    const auto line = std::u16string(FirstLine(value));
    Section* target = nullptr;
    for (auto& s : sections_)
        if (SameName(s.name, section)) target = &s;
    if (target == nullptr) target = &sections_.emplace_back(Section{std::u16string(section), {}});
    for (auto& entry : target->entries) {
        if (SameName(entry.key, key)) {
            entry.value = line;
            return;
        }
    }
    target->entries.push_back(Entry{std::u16string(key), line});
}

void TIniFile::WriteInteger(std::u16string_view section, std::u16string_view key, int value) {
    const std::string digits = std::to_string(value);
    WriteString(section, key, std::u16string(digits.begin(), digits.end()));
}

void TIniFile::WriteBool(std::u16string_view section, std::u16string_view key, bool value) {
    WriteString(section, key, value ? u"1" : u"0");
}

bool TIniFile::Save() {
    if (path_.empty()) return false;
    std::vector<std::u16string> lines;
    for (const auto& section : sections_) {
        // A blank line separates sections and none precedes the first, so an empty model writes an
        // empty file.
        if (!lines.empty()) lines.emplace_back();
        lines.push_back(u"[" + section.name + u"]");
        for (const auto& entry : section.entries) lines.push_back(entry.key + u"=" + entry.value);
    }
    return SavePrivateFile(path_, TextFileBytes(lines));
}

}  // namespace corvex::demo
