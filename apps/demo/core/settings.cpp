/*
 * Reads and writes the settings file's Security, Options and Proxy sections, and turns lists into
 * comma text and back. Load and save use the same section and key names, so a saved file loads
 * back into the same fields. The private key, secret key and SOCKS password go through the
 * protector in both directions. LoadSettingsFile starts from a fresh TSettings, so any key the
 * file lacks falls back to its designed default rather than the caller's current value.
 */
#include "demo/core/settings.h"

#include <charconv>
#include <string>

namespace corvex::demo {
namespace {

// Section names shared by LoadSettings and SaveSettings so both always address the same sections.
constexpr std::u16string_view kSecurity = u"Security";
constexpr std::u16string_view kOptions = u"Options";
constexpr std::u16string_view kProxy = u"Proxy";

// What the comma text treats as a blank: every control character and the space.
bool IsCommaBlank(char16_t c) { return c <= u' '; }

// An empty item needs no quotes, so in a list of two or more it is written as nothing between
// commas.
bool NeedsQuotes(std::u16string_view item) {
    for (char16_t c : item)
        if (IsCommaBlank(c) || c == u',' || c == u'"') return true;
    return false;
}

// For example, a"b becomes "a""b", with the inner quote doubled and the whole item enclosed.
std::u16string Quoted(std::u16string_view item) {
    std::u16string text = u"\"";
    for (char16_t c : item) {
        if (c == u'"') text += u'"';
        text += c;
    }
    return text + u"\"";
}

// A quoted item from the opening quote at text[at]: doubled quotes stand for
// one, and a missing closing quote ends the item at the end of the text.
std::u16string ReadQuoted(std::u16string_view text, std::size_t& at) {
    std::u16string item;
    // Starts one past the opening quote.
    for (++at; at < text.size(); ++at) {
        if (text[at] != u'"') {
            item += text[at];
        } else if (at + 1 < text.size() && text[at + 1] == u'"') {
            item += u'"';
            ++at;
        } else {
            // Steps past the closing quote so the caller resumes after the item.
            ++at;
            break;
        }
    }
    return item;
}

void SkipBlanks(std::u16string_view text, std::size_t& at) {
    while (at < text.size() && IsCommaBlank(text[at])) ++at;
}

// A missing key leaves `value` as it was, so it keeps its role as the default.
void ReadProtected(const TIniFile& file, TProtector& protector, std::u16string_view section,
                   std::u16string_view key, std::u16string& value) {
    if (file.ValueExists(section, key)) value = LoadProtected(protector, file.ReadString(section, key, u""));
}

bool WriteProtected(TIniFile& file, TProtector& protector, std::u16string_view section, std::u16string_view key,
                    std::u16string_view value) {
    // An empty value skips the protector entirely, so clearing a secret always succeeds.
    if (value.empty()) {
        file.WriteString(section, key, u"");
        return true;
    }
    const std::u16string sealed = protector.Protect(value);
    // An empty result means the protector failed; the key is left untouched and false reaches the
    // caller.
    if (sealed.empty()) return false;
    file.WriteString(section, key, sealed);
    return true;
}

}  // namespace

void LoadSettings(const TIniFile& file, TProtector& protector, TSettings& settings) {
    // An out-of-range value such as 5 is ignored and the current mode stays.
    const int mode = file.ReadInteger(kSecurity, u"Mode", settings.mode);
    if (mode >= 0 && mode <= 2) settings.mode = mode;
    settings.publicKey = file.ReadString(kSecurity, u"PublicKey", settings.publicKey);
    ReadProtected(file, protector, kSecurity, u"PrivateKey", settings.privateKey);
    // The list is replaced only when the key exists; an existing but empty value gives an empty
    // list.
    if (file.ValueExists(kSecurity, u"RemoteFingerprints"))
        settings.remoteFingerprints = SplitCommaText(file.ReadString(kSecurity, u"RemoteFingerprints", u""));
    settings.localFingerprint = file.ReadString(kSecurity, u"LocalFingerprint", settings.localFingerprint);
    ReadProtected(file, protector, kSecurity, u"SecretKey", settings.secretKey);

    settings.clientAddress = file.ReadString(kOptions, u"ClientAddress", settings.clientAddress);
    settings.port = file.ReadString(kOptions, u"Port", settings.port);
    settings.serverAddress = file.ReadString(kOptions, u"ServerAddress", settings.serverAddress);
    settings.allowGuests = file.ReadBool(kOptions, u"AllowGuests", settings.allowGuests);

    settings.socks5 = file.ReadBool(kProxy, u"Socks5", settings.socks5);
    settings.socksServer = file.ReadString(kProxy, u"SocksServer", settings.socksServer);
    settings.socksPort = file.ReadString(kProxy, u"SocksPort", settings.socksPort);
    settings.socksUser = file.ReadString(kProxy, u"SocksUser", settings.socksUser);
    ReadProtected(file, protector, kProxy, u"SocksPass", settings.socksPass);
}

bool LoadSettingsFile(const std::filesystem::path& path, TProtector& protector, TSettings& settings) {
    TIniFile file;
    if (!file.Open(path)) return false;
    // A fresh TSettings supplies the designed defaults for every key the file lacks; only the mode
    // is carried over from the caller.
    TSettings loaded;
    loaded.mode = settings.mode;
    LoadSettings(file, protector, loaded);
    settings = loaded;
    return true;
}

bool SaveSettings(const TSettings& settings, TProtector& protector, TIniFile& file) {
    // The flag is combined with &= so every key is still written after one fails.
    bool allProtected = true;
    file.WriteInteger(kSecurity, u"Mode", settings.mode);
    file.WriteString(kSecurity, u"PublicKey", settings.publicKey);
    allProtected &= WriteProtected(file, protector, kSecurity, u"PrivateKey", settings.privateKey);
    file.WriteString(kSecurity, u"RemoteFingerprints", JoinCommaText(settings.remoteFingerprints));
    file.WriteString(kSecurity, u"LocalFingerprint", settings.localFingerprint);
    allProtected &= WriteProtected(file, protector, kSecurity, u"SecretKey", settings.secretKey);

    file.WriteString(kOptions, u"ClientAddress", settings.clientAddress);
    file.WriteString(kOptions, u"Port", settings.port);
    file.WriteString(kOptions, u"ServerAddress", settings.serverAddress);
    file.WriteBool(kOptions, u"AllowGuests", settings.allowGuests);

    file.WriteBool(kProxy, u"Socks5", settings.socks5);
    file.WriteString(kProxy, u"SocksServer", settings.socksServer);
    file.WriteString(kProxy, u"SocksPort", settings.socksPort);
    file.WriteString(kProxy, u"SocksUser", settings.socksUser);
    allProtected &= WriteProtected(file, protector, kProxy, u"SocksPass", settings.socksPass);
    return allProtected;
}

std::u16string JoinCommaText(const std::vector<std::u16string>& items) {
    // A lone empty item is quoted, or it would read back as no item at all.
    if (items.size() == 1 && items.front().empty()) return u"\"\"";
    std::u16string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += u',';
        // {"", "a"} gives ",a" and {"a", ""} gives "a,", and both split back the same.
        text += NeedsQuotes(items[i]) ? Quoted(items[i]) : items[i];
    }
    return text;
}

// Unquoted blanks end an item as commas do; a comma right at the end adds an
// empty item; a text of blanks only holds no item.
std::vector<std::u16string> SplitCommaText(std::u16string_view text) {
    std::vector<std::u16string> items;
    std::size_t at = 0;
    SkipBlanks(text, at);
    while (at < text.size()) {
        if (text[at] == u'"') {
            items.push_back(ReadQuoted(text, at));
        } else {
            const std::size_t start = at;
            while (at < text.size() && !IsCommaBlank(text[at]) && text[at] != u',') ++at;
            items.emplace_back(text.substr(start, at - start));
        }
        // A comma after an item is optional, so "a b" splits into two items.
        SkipBlanks(text, at);
        if (at < text.size() && text[at] == u',') {
            // Without this, "a," would lose its last empty item; with it, the result is {"a", ""}.
            if (at + 1 == text.size()) items.emplace_back();
            ++at;
            SkipBlanks(text, at);
        }
    }
    return items;
}

int FieldNumber(std::u16string_view text) {
    while (!text.empty() && text.front() <= u' ') text.remove_prefix(1);
    while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
    std::string ascii;
    for (char16_t c : text) {
        // Any character above 0x7F makes the whole field 0.
        if (c > 0x7F) return 0;
        ascii += static_cast<char>(c);
    }
    const char* first = ascii.data();
    // from_chars accepts a leading '-' but not '+', so a '+' is skipped by hand. "+-5" is cleared
    // here, because after the skip "-5" would otherwise parse as -5.
    if (ascii.starts_with("+-")) ascii.clear();  // one sign at most
    if (ascii.starts_with('+')) ++first;
    int number = 0;
    const auto [end, error] = std::from_chars(first, ascii.data() + ascii.size(), number);
    // The whole text must be consumed and must not overflow: " +2222 " gives 2222, while "22x", ""
    // and "99999999999" all give 0.
    return error == std::errc() && end == ascii.data() + ascii.size() && !ascii.empty() ? number : 0;
}

}  // namespace corvex::demo
