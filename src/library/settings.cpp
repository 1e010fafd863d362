// Settings: all kept in the engine, converted between the host's forms (wide
// text, 32-bit numbers) and the engine's (raw key bytes, 8-bit texts, an 8-bit
// SOCKS version).
#include "crypto/base64.h"
#include "engine/mill.h"
#include "foundation/secret.h"
#include "library/comma_text.h"
#include "library/sock_lib.h"
#include "platform/text.h"

namespace corvex {

std::int32_t CSockLib::SecurityMode() const { return mill_->Settings.SecurityMode; }
void CSockLib::SetSecurityMode(std::int32_t mode) { mill_->Settings.SecurityMode = mode; }

// Key texts are Base64 of the raw key bytes; the raw bytes often hold a 0x00
// byte, so they stay counted byte strings throughout.
std::u16string CSockLib::PublicKey() const { return platform::CodePageToWide(Base64Encode(mill_->Settings.PublicKey)); }
void CSockLib::SetPublicKey(const std::u16string& text) {
    mill_->Settings.PublicKey = Base64Decode(platform::WideToCodePage(text));
}

// The private key's forms on the way in and out are wiped here; what the host
// passes in or receives is the host's to wipe.
std::u16string CSockLib::PrivateKey() const {
    std::string text = Base64Encode(mill_->Settings.PrivateKey);
    std::u16string wide = platform::CodePageToWide(text);
    WipeString(text);
    return wide;
}
void CSockLib::SetPrivateKey(const std::u16string& text) {
    std::string narrow = platform::WideToCodePage(text);
    std::string raw = Base64Decode(narrow);
    mill_->Settings.PrivateKey = raw;
    WipeString(narrow);
    WipeString(raw);
}

std::u16string CSockLib::SecretKey() const { return mill_->GetSecretKey(); }
void CSockLib::SetSecretKey(const std::u16string& text) { mill_->SetSecretKey(text); }
bool CSockLib::SecretKeyExact() const { return mill_->SecretKeyExact(); }

std::u16string CSockLib::Fingerprints() const {
    std::vector<std::u16string> entries;
    entries.reserve(mill_->Settings.Fingerprints.size());
    for (const std::string& entry : mill_->Settings.Fingerprints) entries.push_back(platform::CodePageToWide(entry));
    return JoinCommaText(entries);
}

void CSockLib::SetFingerprints(const std::u16string& text) {
    mill_->Settings.Fingerprints.clear();
    for (const std::u16string& entry : SplitCommaText(text)) {
        mill_->Settings.Fingerprints.push_back(platform::WideToCodePage(entry));
    }
}

std::u16string CSockLib::LocalIPList() const { return platform::CodePageToWide(mill_->LocalIPList()); }

std::u16string CSockLib::ClientAddress() const { return mill_->Settings.ClientAddress; }
void CSockLib::SetClientAddress(const std::u16string& address) { mill_->Settings.ClientAddress = address; }

std::u16string CSockLib::ServerAddress() const { return mill_->Settings.ServerAddress; }
void CSockLib::SetServerAddress(const std::u16string& address) { mill_->Settings.ServerAddress = address; }

std::u16string CSockLib::SocksServer() const { return mill_->Settings.SocksServer; }
void CSockLib::SetSocksServer(const std::u16string& host) { mill_->Settings.SocksServer = host; }

std::int32_t CSockLib::SocksPort() const { return mill_->Settings.SocksPort; }
void CSockLib::SetSocksPort(std::int32_t port) { mill_->Settings.SocksPort = port; }

std::u16string CSockLib::SocksUsername() const { return mill_->Settings.SocksUsername; }
void CSockLib::SetSocksUsername(const std::u16string& name) { mill_->Settings.SocksUsername = name; }

std::u16string CSockLib::SocksPassword() const { return std::u16string(mill_->Settings.SocksPassword.view()); }
void CSockLib::SetSocksPassword(const std::u16string& password) { mill_->Settings.SocksPassword = password; }

std::int32_t CSockLib::SocksVersion() const { return mill_->Settings.SocksVersion; }
void CSockLib::SetSocksVersion(std::int32_t version) {
    mill_->Settings.SocksVersion = static_cast<std::uint8_t>(static_cast<std::uint32_t>(version) & 0xFF);
}

}  // namespace corvex
