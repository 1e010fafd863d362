// Settings as the host reads and writes them, against what the engine keeps.
#include <gtest/gtest.h>

#include <string>

#include "crypto/base64.h"
#include "engine/mill.h"
#include "library/sock_lib.h"
#include "support/mill_probe.h"

namespace corvex {
namespace {

// Only the low byte of the written value is kept. 260 is 256 + 4 and reads 4, 256 reads 0, -1
// reads 255, and -252 is 0xFFFFFF04 in two's complement and reads 4. The engine's setting holds
// the same byte.
TEST(FacadeSettings, SocksVersionKeepsOnlyTheLowByte) {
    struct Case {
        std::int32_t written, read;
    };
    const Case cases[] = {{4, 4}, {5, 5}, {260, 4}, {261, 5}, {256, 0}, {-1, 255}, {-252, 4}};
    CSockLib lib;
    EXPECT_EQ(lib.SocksVersion(), 4) << "SOCKS 4 until the host says otherwise";
    for (const Case& c : cases) {
        lib.SetSocksVersion(c.written);
        EXPECT_EQ(lib.SocksVersion(), c.read) << c.written;
        EXPECT_EQ(lib.Engine().Settings.SocksVersion, c.read) << c.written;
    }
}

// The raw key has zero bytes inside it. The test checks that they survive the Base64 round trip in
// both directions and are not cut off at the first zero.
TEST(FacadeSettings, KeyTextsAreBase64OfRawBytesHoldingZeroBytes) {
    CSockLib lib;
    const std::string raw("\x00\x01\xff\x00key", 7);
    const std::u16string text = u"AAH/AGtleQ==";
    ASSERT_EQ(Base64Encode(raw), "AAH/AGtleQ==");
    lib.SetPublicKey(text);
    lib.SetPrivateKey(text);
    EXPECT_EQ(lib.Engine().Settings.PublicKey, raw);
    EXPECT_EQ(lib.Engine().Settings.PrivateKey.view(), raw);
    EXPECT_EQ(lib.PublicKey(), text);
    EXPECT_EQ(lib.PrivateKey(), text);

    // A text that decodes to nothing is an empty key, not a failure.
    lib.SetPublicKey(u"abc");
    EXPECT_TRUE(lib.Engine().Settings.PublicKey.empty());
    EXPECT_EQ(lib.PublicKey(), u"");
}

// é fits one byte of the code page and comes back exactly, so SecretKeyExact stays true. Each of
// the six Cyrillic letters has no byte there and turns into a question mark, and SecretKeyExact
// reports that loss.
TEST(FacadeSettings, SecretKeyIsKeptAsCodePageTextAndALossyOneIsFlagged) {
    CSockLib lib;
    lib.SetSecretKey(u"s\u00e9cret");
    EXPECT_EQ(lib.Engine().Settings.SecretKey.view(), "s\xe9" "cret");
    EXPECT_EQ(lib.SecretKey(), u"s\u00e9cret");
    EXPECT_TRUE(lib.SecretKeyExact());

    lib.SetSecretKey(u"\u043f\u0430\u0440\u043e\u043b\u044c");
    EXPECT_EQ(lib.Engine().Settings.SecretKey.view(), "??????");
    EXPECT_FALSE(lib.SecretKeyExact());
}

// Blanks and commas both separate entries. The leading blank adds nothing, and the trailing comma
// adds one empty entry. Reading joins the entries with commas, so an empty last entry shows as a
// trailing comma, while a list holding only an empty entry reads back as a quoted empty pair.
TEST(FacadeSettings, FingerprintsAreCommaTextOverTheEngineList) {
    CSockLib lib;
    EXPECT_EQ(lib.Fingerprints(), u"");
    lib.SetFingerprints(u" 1B2M2Y8AsgTpgAmY7PhCfg== rL0Y20zC+Fzt72VPzMSk2A==,");
    const std::vector<std::string> expected = {"1B2M2Y8AsgTpgAmY7PhCfg==", "rL0Y20zC+Fzt72VPzMSk2A==", ""};
    EXPECT_EQ(lib.Engine().Settings.Fingerprints, expected)
        << "blanks separate; the trailing comma adds an empty entry";
    EXPECT_EQ(lib.Fingerprints(), u"1B2M2Y8AsgTpgAmY7PhCfg==,rL0Y20zC+Fzt72VPzMSk2A==,");

    lib.SetFingerprints(u"\"\"");
    EXPECT_EQ(lib.Engine().Settings.Fingerprints, std::vector<std::string>{""});
    EXPECT_EQ(lib.Fingerprints(), u"\"\"");

    lib.SetFingerprints(u"");
    EXPECT_TRUE(lib.Engine().Settings.Fingerprints.empty()) << "writing replaces the list";
}

// These settings are stored and returned as written, including a SOCKS port of 70000, which is
// above 16 bits.
TEST(FacadeSettings, PlainSettingsReachTheEngineUnchanged) {
    CSockLib lib;
    lib.SetSecurityMode(2);
    lib.SetClientAddress(u"127.0.0.1");
    lib.SetServerAddress(u"0.0.0.0");
    lib.SetSocksServer(u"proxy.example");
    lib.SetSocksPort(70000);
    lib.SetSocksUsername(u"\u00fcser");
    lib.SetSocksPassword(u"pw");
    CMill& mill = lib.Engine();
    EXPECT_EQ(mill.Settings.SecurityMode, 2);
    EXPECT_EQ(mill.Settings.ClientAddress, u"127.0.0.1");
    EXPECT_EQ(mill.Settings.ServerAddress, u"0.0.0.0");
    EXPECT_EQ(mill.Settings.SocksServer, u"proxy.example");
    EXPECT_EQ(mill.Settings.SocksPort, 70000);
    EXPECT_EQ(mill.Settings.SocksUsername, u"\u00fcser");
    EXPECT_EQ(mill.Settings.SocksPassword.view(), u"pw");
    EXPECT_EQ(lib.SecurityMode(), 2);
    EXPECT_EQ(lib.ClientAddress(), u"127.0.0.1");
    EXPECT_EQ(lib.ServerAddress(), u"0.0.0.0");
    EXPECT_EQ(lib.SocksServer(), u"proxy.example");
    EXPECT_EQ(lib.SocksPort(), 70000);
    EXPECT_EQ(lib.SocksUsername(), u"\u00fcser");
    EXPECT_EQ(lib.SocksPassword(), u"pw");
}

// TMillProbe writes the engine's list directly; the facade only widens it to UTF-16 text.
TEST(FacadeSettings, LocalIPListIsTheEngineListWidened) {
    CSockLib lib;
    TMillProbe::LocalIPList(lib.Engine()) = "10.0.0.2,192.168.1.9";
    EXPECT_EQ(lib.LocalIPList(), u"10.0.0.2,192.168.1.9");
}

// The failed OpenSession sets LastError to 5 first, so any setter that wrote LastError would
// change it. Malformed input to four setters leaves it at 5. The unclosed quote is still accepted
// and reads back as unclosed.
TEST(FacadeSettings, NoSettingWritesLastError) {
    CSockLib lib;
    ASSERT_EQ(lib.OpenSession(u"127.0.0.1", 9, u"", u"", u""), 0);  // no handlers: LastError 5
    ASSERT_EQ(lib.LastError(), 5);
    lib.SetFingerprints(u"\"unclosed");
    lib.SetPublicKey(u"!!");
    lib.SetSocksVersion(-7);
    lib.SetServerAddress(u"not an address");
    EXPECT_EQ(lib.Fingerprints(), u"unclosed");
    EXPECT_EQ(lib.LastError(), 5);
}

}  // namespace
}  // namespace corvex
