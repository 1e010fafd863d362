// The settings of the demonstration program as stored in its configuration
// file: what the settings dialog edits and the main window copies into the
// library before it listens or connects.
//
// File layout (INI; protected values as the protector's Base64 text):
//   [Security] Mode=0|1|2  PublicKey  PrivateKey*  RemoteFingerprints (comma text)
//              LocalFingerprint  SecretKey*
//   [Options]  ClientAddress=0.0.0.0  Port=2222  ServerAddress=0.0.0.0  AllowGuests=0|1
//   [Proxy]    Socks5=0|1  SocksServer  SocksPort  SocksUser  SocksPass*
// (* protected). AllowGuests is ours: a sign-in without a user name is
// admitted only when it is 1; it is off when missing.
//
// Thread: one caller at a time. Failure: a missing key gives its default; a
// Mode other than 0, 1 or 2 leaves `mode` as it was.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "demo/core/ini_file.h"
#include "demo/core/protector.h"

namespace corvex::demo {

// What every session request must carry and what OpenSession sends.
inline constexpr std::u16string_view kProtocol = u"QUORVANE_SOCKETS";

struct TSettings {
    int mode = 0;  // 0 plain, 1 shared secret, 2 public/private keys
    std::u16string publicKey;
    std::u16string privateKey;
    std::vector<std::u16string> remoteFingerprints;
    std::u16string localFingerprint;
    std::u16string secretKey;
    std::u16string clientAddress = u"0.0.0.0";
    std::u16string port = u"2222";
    std::u16string serverAddress = u"0.0.0.0";
    bool allowGuests = false;
    bool socks5 = false;
    std::u16string socksServer;
    std::u16string socksPort;
    std::u16string socksUser;
    std::u16string socksPass;
};

// Reads every key into `settings`, keeping the value already there as the
// default for a key that is missing.
void LoadSettings(const TIniFile& file, TProtector& protector, TSettings& settings);
// Replaces `settings` by what the file at `path` holds, the designed defaults
// standing in for every key it lacks (only the mode already chosen is kept
// as the mode's default). False, with `settings` unchanged, when the file
// cannot be read.
bool LoadSettingsFile(const std::filesystem::path& path, TProtector& protector, TSettings& settings);
// Writes every key into `file` (not to disk: the caller saves it). An empty
// protected value is written empty. A value that cannot be protected (no key
// to be had) is not written at all, so neither its clear text nor an empty
// value replaces what the file holds; the answer is then false and the
// protector's LastError says why.
bool SaveSettings(const TSettings& settings, TProtector& protector, TIniFile& file);

// The comma text of a list: items joined by commas; an item holding a blank,
// a comma or a double quote is enclosed in double quotes with inner quotes
// doubled. Splitting reverses it (and reads what other writers of the form
// produce). The library's Fingerprints property takes the same text.
std::u16string JoinCommaText(const std::vector<std::u16string>& items);
std::vector<std::u16string> SplitCommaText(std::u16string_view text);

// A field's text as a number, 0 when it is not one (ports typed by the user).
int FieldNumber(std::u16string_view text);

}  // namespace corvex::demo
