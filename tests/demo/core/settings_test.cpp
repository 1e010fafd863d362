/*
 * Tests that TSettings survive a trip through an INI file. SaveSettings writes each field under
 * its section and protects the private key, the shared secret and the proxy password with the
 * user's protector; LoadSettings reads them back and leaves any field whose key is missing at the
 * value it already had. Each fixture test runs in a scratch folder made the home first, so
 * MakeUserProtector takes a key that belongs to that test alone. The parameterised and plain tests
 * at the end pin the comma-list quoting rules and FieldNumber's parsing.
 */
#include "demo/core/settings.h"

#include <gtest/gtest.h>

#include "platform/text.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::FileText;
using testing::TScratchFolder;
using testing::WriteFileText;

using testing::Utf8;

// Compares field by field so a round trip can be checked in one expression; a field added to
// TSettings and left out here would be lost on save without any test noticing.
bool operator==(const TSettings& a, const TSettings& b) {
    return a.mode == b.mode && a.publicKey == b.publicKey && a.privateKey == b.privateKey &&
           a.remoteFingerprints == b.remoteFingerprints && a.localFingerprint == b.localFingerprint &&
           a.secretKey == b.secretKey && a.clientAddress == b.clientAddress && a.port == b.port &&
           a.serverAddress == b.serverAddress && a.allowGuests == b.allowGuests && a.socks5 == b.socks5 &&
           a.socksServer == b.socksServer && a.socksPort == b.socksPort && a.socksUser == b.socksUser &&
           a.socksPass == b.socksPass;
}

// Moves every field off its default, so a key that is not saved or not loaded shows up as a
// difference. The fingerprint list holds a blank, a comma, a quote and a trailing empty item,
// which exercises every quoting rule of the comma text.
TSettings EveryKeyChanged() {
    TSettings s;
    s.mode = 2;
    s.publicKey = u"cHVibGljIGtleQ==";
    s.privateKey = u"PRIVATE-KEY-TEXT";
    s.remoteFingerprints = {u"abc", u"with blank", u"with,comma", u"with \"quote\"", u""};
    s.localFingerprint = u"bG9jYWwgZmluZ2VycHJpbnQ=";
    s.secretKey = u"SHARED-SECRET-Ünïcode";
    s.clientAddress = u"10.0.0.1";
    s.port = u"4444";
    s.serverAddress = u"10.0.0.2";
    s.allowGuests = true;
    s.socks5 = true;
    s.socksServer = u"proxy.example";
    s.socksPort = u"1080";
    s.socksUser = u"proxy user";
    s.socksPass = u"SOCKS-PASSWORD";
    return s;
}

class Settings : public ::testing::Test {
protected:
    // BecomeHome must come before MakeUserProtector, so the protector looks for its key inside the
    // scratch folder and not in the real home.
    void SetUp() override {
        folder_.BecomeHome();
        protector_ = MakeUserProtector();
    }
    std::filesystem::path Conf() const { return folder_ / "corvexdemo.conf"; }
    // Writes through one TIniFile and reads through a fresh one, so only what reached the disk
    // comes back. The checks are EXPECTs, so a failed step is recorded and the default-initialised
    // result is still returned.
    TSettings SaveAndLoad(const TSettings& settings) {
        TIniFile file;
        EXPECT_TRUE(file.Open(Conf()));
        EXPECT_TRUE(SaveSettings(settings, *protector_, file));
        EXPECT_TRUE(file.Save());
        TIniFile read;
        EXPECT_TRUE(read.Open(Conf()));
        TSettings loaded;
        LoadSettings(read, *protector_, loaded);
        return loaded;
    }
    TScratchFolder folder_;
    std::unique_ptr<TProtector> protector_;
};

TEST_F(Settings, EveryKeyRoundTripsAndProtectedValuesAreNeverInTheClear) {
    const TSettings saved = EveryKeyChanged();
    EXPECT_TRUE(SaveAndLoad(saved) == saved);

    // Checks the on-disk form: flags are written as 1, and the fingerprint list is quoted and
    // doubled where needed. Its final empty item comes out as a trailing comma right before the
    // CRLF. The protected keys must be present even though their values are checked below.
    const std::string text = FileText(Conf());
    for (const char* line : {"[Security]", "Mode=2", "PublicKey=cHVibGljIGtleQ==", "LocalFingerprint=bG9jYWwg",
                             "RemoteFingerprints=abc,\"with blank\",\"with,comma\",\"with \"\"quote\"\"\",\r\n",
                             "[Options]", "ClientAddress=10.0.0.1", "Port=4444", "ServerAddress=10.0.0.2",
                             "AllowGuests=1", "[Proxy]", "Socks5=1", "SocksServer=proxy.example", "SocksPort=1080",
                             "SocksUser=proxy user", "PrivateKey=", "SecretKey=", "SocksPass="})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // Only a prefix of each clear value is searched for, so a partial leak of the secret is caught
    // too.
    for (const char* secret : {"PRIVATE-KEY", "SHARED-SECRET", "SOCKS-PASSWORD"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << " is in the clear:\n" << text;
}

// Open succeeds on a file that nothing has written yet, and it yields no keys at all.
TEST_F(Settings, AMissingFileOrKeyKeepsTheDefaults) {
    TIniFile empty;
    ASSERT_TRUE(empty.Open(Conf()));
    TSettings loaded;
    LoadSettings(empty, *protector_, loaded);
    EXPECT_EQ(loaded.mode, 0);
    EXPECT_EQ(loaded.clientAddress, u"0.0.0.0");
    EXPECT_EQ(loaded.serverAddress, u"0.0.0.0");
    EXPECT_EQ(loaded.port, u"2222");
    EXPECT_FALSE(loaded.allowGuests) << "guests only when allowed";
    EXPECT_FALSE(loaded.socks5);
    for (const auto* text : {&loaded.publicKey, &loaded.privateKey, &loaded.localFingerprint, &loaded.secretKey,
                             &loaded.socksServer, &loaded.socksPort, &loaded.socksUser, &loaded.socksPass})
        EXPECT_TRUE(text->empty());
    EXPECT_TRUE(loaded.remoteFingerprints.empty());

    TSettings kept = EveryKeyChanged();  // values already there are the defaults of missing keys
    LoadSettings(empty, *protector_, kept);
    EXPECT_TRUE(kept == EveryKeyChanged());
}

// Covers a hand-edited file whose secrets are not protected. LoadSettings takes them as they
// stand, and the next save writes them protected.
TEST_F(Settings, AClearTextSecretLoadsAsItIsAndIsProtectedAtTheNextSave) {
    WriteFileText(Conf(), "[Security]\r\nMode=1\r\nSecretKey=clear shared secret\r\n[Proxy]\r\nSocksPass=pw\r\n");
    TIniFile file;
    ASSERT_TRUE(file.Open(Conf()));
    TSettings loaded;
    LoadSettings(file, *protector_, loaded);
    EXPECT_EQ(loaded.secretKey, u"clear shared secret");
    EXPECT_EQ(loaded.socksPass, u"pw");

    ASSERT_TRUE(SaveSettings(loaded, *protector_, file));
    ASSERT_TRUE(file.Save());
    const std::string text = FileText(Conf());
    EXPECT_EQ(text.find("clear shared secret"), std::string::npos) << text;
    // The whole line is checked, because a protected value could contain "pw" by chance.
    EXPECT_EQ(text.find("SocksPass=pw\r\n"), std::string::npos) << text;
    TIniFile read;
    ASSERT_TRUE(read.Open(Conf()));
    // Reading the raw stored text and unprotecting it shows that the secret was protected with
    // this protector, and not merely dropped.
    EXPECT_EQ(protector_->Unprotect(read.ReadString(u"Security", u"SecretKey", u"")), u"clear shared secret");
}

// LoadProtected hands back text it cannot open unchanged, as the assert shows. The setting then
// keeps the foreign protected text instead of turning empty or failing.
TEST_F(Settings, AValueProtectedUnderAnotherKeyIsUsedUnchanged) {
    const std::u16string foreign = testing::ProtectedUnderAnotherKey(u"their secret");
    ASSERT_FALSE(foreign.empty());
    ASSERT_EQ(LoadProtected(*protector_, foreign), foreign) << "it must not open here";
    WriteFileText(Conf(), "[Security]\r\nSecretKey=" + Utf8(foreign) + "\r\n");
    TIniFile file;
    ASSERT_TRUE(file.Open(Conf()));
    TSettings loaded;
    LoadSettings(file, *protector_, loaded);
    EXPECT_EQ(loaded.secretKey, foreign);
}

// Only 0, 1 and 2 are taken, and blanks around the digit are allowed. Any other number, non-number
// or empty value leaves the mode as it was: "7", "3", "-1", "x" and "" all keep the starting mode
// of 2.
TEST_F(Settings, AModeOutsideZeroToTwoLeavesTheModeAsItWas) {
    const struct {
        const char* stored;
        int expected;  // starting from mode 2
    } cases[] = {{"7", 2}, {"-1", 2}, {"3", 2}, {"x", 2}, {"", 2}, {"0", 0}, {"1", 1}, {" 1 ", 1}};
    for (const auto& row : cases) {
        WriteFileText(Conf(), std::string("[Security]\r\nMode=") + row.stored + "\r\n");
        TIniFile file;
        ASSERT_TRUE(file.Open(Conf()));
        TSettings loaded;
        loaded.mode = 2;
        LoadSettings(file, *protector_, loaded);
        EXPECT_EQ(loaded.mode, row.expected) << '"' << row.stored << '"';
    }
}

// A first save with a working key sets up a protected SecretKey line. Once the key is spoiled, a
// new protector cannot protect anything. SaveSettings then reports false and sets LastError, yet
// it still writes the plain fields such as Port. The old protected line is left exactly as it was,
// instead of being lost or replaced with clear text.
TEST_F(Settings, WhenNoKeyCanBeHadSecretsAreNotWrittenAndTheFileKeepsItsOwn) {
    const TSettings first = EveryKeyChanged();
    SaveAndLoad(first);
    const std::string before = FileText(Conf());
    if (!testing::SpoilProtectionKey(folder_)) GTEST_SKIP() << "the platform's protection cannot be refused by a test";

    auto refused = MakeUserProtector();
    TIniFile file;
    ASSERT_TRUE(file.Open(Conf()));
    TSettings changed = first;
    changed.secretKey = u"NEW-SECRET";
    changed.port = u"5555";
    EXPECT_FALSE(SaveSettings(changed, *refused, file));
    EXPECT_FALSE(refused->LastError().empty());
    ASSERT_TRUE(file.Save());
    const std::string after = FileText(Conf());
    EXPECT_EQ(after.find("NEW-SECRET"), std::string::npos);
    EXPECT_NE(after.find("Port=5555"), std::string::npos) << "the rest is saved";
    // Cuts the line from the key up to its CRLF; the key has to be in both texts, which the save
    // above guarantees.
    const auto line = [](const std::string& text, const std::string& key) {
        const auto at = text.find(key);
        return text.substr(at, text.find("\r\n", at) - at);
    };
    EXPECT_EQ(line(after, "SecretKey="), line(before, "SecretKey=")) << "the old protected value stays";
}

struct CommaCase {
    const char* name;
    std::u16string text;
    std::vector<std::u16string> items;
    // False for texts that are not in the canonical form Join produces. For example, " a , b "
    // splits into a and b, but joining those gives "a,b".
    bool joinsBack;  // JoinCommaText(items) gives `text` exactly
};

class CommaText : public ::testing::TestWithParam<CommaCase> {};

TEST_P(CommaText, SplitsAndJoins) {
    const auto& row = GetParam();
    EXPECT_EQ(SplitCommaText(row.text), row.items);
    if (row.joinsBack) {
        EXPECT_EQ(Utf8(JoinCommaText(row.items)), Utf8(row.text));
    }
    // Runs for every case, canonical or not: the items must survive a join followed by a split.
    EXPECT_EQ(SplitCommaText(JoinCommaText(row.items)), row.items) << "joining then splitting gives the items";
}

// These are the rules the table fixes. Blanks separate unquoted items and are dropped around
// commas. An item holding a blank, tab, comma or quote is quoted, with inner quotes doubled, and
// so is a lone empty item. An empty item between or beside commas stays unquoted. A missing
// closing quote runs to the end of the text. Base64 characters need no quotes.
INSTANTIATE_TEST_SUITE_P(
    Rules, CommaText,
    ::testing::Values(
        CommaCase{"EmptyTextHoldsNoItems", u"", {}, true},
        CommaCase{"BlanksOnlyHoldNoItems", u"   ", {}, false},
        CommaCase{"PlainItems", u"a,b,c", {u"a", u"b", u"c"}, true},
        CommaCase{"TrailingCommaGivesAnEmptyItem", u"a,", {u"a", u""}, true},
        CommaCase{"LeadingCommaGivesAnEmptyItem", u",a", {u"", u"a"}, true},
        CommaCase{"TwoCommasGiveAnEmptyItem", u"a,,b", {u"a", u"", u"b"}, true},
        CommaCase{"LoneEmptyItemIsQuoted", u"\"\"", {u""}, true},
        CommaCase{"ItemWithBlankIsQuoted", u"\"a b\",c", {u"a b", u"c"}, true},
        CommaCase{"ItemWithCommaIsQuoted", u"\"a,b\"", {u"a,b"}, true},
        CommaCase{"InnerQuotesAreDoubled", u"\"say \"\"hi\"\"\"", {u"say \"hi\""}, true},
        CommaCase{"ItemWithTabIsQuoted", u"\"a\tb\"", {u"a\tb"}, true},
        CommaCase{"UnquotedBlankSeparates", u"a b", {u"a", u"b"}, false},
        CommaCase{"BlanksAroundCommasAreSkipped", u" a , b ", {u"a", u"b"}, false},
        CommaCase{"MissingClosingQuoteEndsAtTheEnd", u"\"abc", {u"abc"}, false},
        CommaCase{"Base64FingerprintsNeedNoQuotes", u"q2bd+/0Aa==,Zm9v", {u"q2bd+/0Aa==", u"Zm9v"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// FieldNumber trims blanks and accepts at most one sign. Any other character gives 0, as does a
// value beyond int: 99999999999 exceeds 2147483647. A full-width digit also gives 0, so only ASCII
// digits count.
TEST(FieldNumber, TheFieldAsANumberOrZero) {
    const struct {
        std::u16string text;
        int expected;
    } cases[] = {{u"2222", 2222}, {u" 1080 ", 1080}, {u"", 0},  {u"abc", 0},  {u"12a", 0},
                 {u"-5", -5},     {u"+7", 7},        {u"+-7", 0}, {u"99999999999", 0}, {u"６", 0}};
    for (const auto& row : cases) EXPECT_EQ(FieldNumber(row.text), row.expected) << Utf8(row.text);
}

}  // namespace
}  // namespace corvex::demo
