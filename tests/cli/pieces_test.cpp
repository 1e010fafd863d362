// The small pieces of corvex-cli: JSON lines, received names, key files,
// users, secrets, exit statuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "cli/exit_status.h"
#include "cli/json.h"
#include "cli/key_file.h"
#include "cli/secrets.h"
#include "cli/users.h"
#include "common/part_file.h"
#include "common/paths.h"
#include "common/printable.h"

namespace corvex::cli {
namespace {

using apps::LastNameComponent;
using apps::NumberedName;
using apps::ReceivedFileName;
using apps::VisibleControls;

TEST(Json, EscapesWhatWouldBreakALine) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain", "\"plain\""},
        {"quote\"back\\slash", "\"quote\\\"back\\\\slash\""},
        {"line\nend\r\ttab", "\"line\\nend\\r\\ttab\""},
        {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
        {"\xc3\xa9t\xc3\xa9", "\"\xc3\xa9t\xc3\xa9\""},  // UTF-8 passes unchanged
    };
    for (const auto& c : cases) EXPECT_EQ(JsonQuote(c.in), c.out) << c.in;
}

// Fields come out in the order of the chained calls, with no spaces between them; a negative
// number keeps its sign, and an object with no fields is {}.
TEST(Json, BuildsOneObject) {
    EXPECT_EQ(JsonLine().Text("event", "chat").Number("session", -3).Boolean("own", true).Str(),
              R"({"event":"chat","session":-3,"own":true})");
    EXPECT_EQ(JsonLine().Str(), "{}");
}

// LastNameComponent treats both slash and backslash as separators and drops a drive prefix such as
// C:. When nothing usable is left (an empty name, . or .., or a trailing separator) it gives
// download; three dots stay as an ordinary name.
TEST(ReceivedName, KeepsOnlyTheLastComponent) {
    const struct {
        std::u16string offered;
        std::u16string stored;
    } cases[] = {
        {u"report.pdf", u"report.pdf"},
        {u"..\\..\\windows\\evil.dll", u"evil.dll"},
        {u"../../etc/passwd", u"passwd"},
        {u"/abs/path/x", u"x"},
        {u"C:autoexec.bat", u"autoexec.bat"},
        {u"C:\\dir\\", u"download"},
        {u"..", u"download"},
        {u".", u"download"},
        {u"", u"download"},
        {u"dir/..", u"download"},
        {u"...", u"..."},  // an ordinary name on both systems
    };
    for (const auto& c : cases) EXPECT_EQ(LastNameComponent(c.offered), c.stored);
}

// The counter goes before the last dot, so archive.tar.gz with 2 becomes archive.tar (2).gz. An n
// of 0 returns the name unchanged, and a name whose only dot is its first character, like
// .profile, gets the counter at the end.
TEST(ReceivedName, FreeNamesCountBeforeTheExtension) {
    const struct {
        const char* name;
        int n;
        const char* numbered;
    } cases[] = {
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"archive.tar.gz", 2, "archive.tar (2).gz"},
        {"README", 3, "README (3)"},
        {".profile", 1, ".profile (1)"},
    };
    for (const auto& c : cases) EXPECT_EQ(NumberedName(c.name, c.n), c.numbered) << c.name;
}

TEST(VisibleControls, EveryControlCharacterBecomesText) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"plain text", "plain text"},
        {"\x1b[2J", "\\x1b[2J"},
        {"a\rb\nc\td", "a\\x0db\\x0ac\\x09d"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b" "1m nel\xc2\x85", "csi\\u009b1m nel\\u0085"},
        {"\xc2\xa0nbsp \xc3\xa9t\xc3\xa9", "\xc2\xa0nbsp \xc3\xa9t\xc3\xa9"},  // printable UTF-8 stays
        {"cut\xc2", "cut\xc2"},
    };
    for (const auto& c : cases) EXPECT_EQ(VisibleControls(c.in), c.out) << c.in;
}

// Unlike VisibleControls, each control character (ESC, U+009B or DEL) becomes a single underscore.
// The second case shows that the name is first cut to its last component.
TEST(ReceivedName, ControlCharactersBecomeUnderscores) {
    EXPECT_EQ(ReceivedFileName(u"a\x1b[1Ab\u009b.txt"), u"a_[1Ab_.txt");
    EXPECT_EQ(ReceivedFileName(u"dir/\x7f"), u"_");
}

// The output of FormatKeyFile must parse back to the same pair; the fingerprint text passed in is
// not checked here. A text holding only one base64 value, with surrounding spaces and a CRLF, is
// read as a public key with an empty private key.
TEST(KeyFile, RoundTripsAndReadsBareKeys) {
    KeyPairTexts keys{"AAAA", TSecretBytes("BBBBBBBB")};
    KeyPairTexts back;
    std::string error;
    ASSERT_TRUE(ParseKeyFile(FormatKeyFile(keys, "fp=="), back, error)) << error;
    EXPECT_EQ(back.publicKey, "AAAA");
    EXPECT_EQ(back.privateKey.view(), "BBBBBBBB");
    ASSERT_TRUE(ParseKeyFile("  QUJD  \r\n", back, error)) << error;
    EXPECT_EQ(back.publicKey, "QUJD");
    EXPECT_TRUE(back.privateKey.empty());
}

TEST(KeyFile, RefusesWhatIsNoKeyFile) {
    // Refused inputs: empty text, only a comment, a value that is not base64, an unknown field
    // name, a private key with no public key, and two bare lines. Each must also leave a message
    // in error.
    const char* bad[] = {"", "# only a comment\n", "public-key: not base64!\n", "colour: AAAA\n",
                         "private-key: AAAA\n", "AAAA\nBBBB\n"};
    for (const char* text : bad) {
        KeyPairTexts keys;
        std::string error;
        EXPECT_FALSE(ParseKeyFile(text, keys, error)) << text;
        EXPECT_FALSE(error.empty());
    }
}

// Names are matched after trimming spaces and without letter case, also for accented letters
// outside ASCII. A later Add whose name matches an earlier one does not replace the first
// password, and an unknown or empty name yields an empty password.
TEST(Users, NamesMatchTrimmedWithoutCaseAndTheFirstEntryWins) {
    UserList users;
    users.Add(u"ann", u"first");
    users.Add(u"ANN", u"second");
    users.Add(u"\u00e9lise", u"accent");
    EXPECT_EQ(users.PasswordOf(u"ann").view(), u"first");
    EXPECT_EQ(users.PasswordOf(u"  ANN ").view(), u"first");
    EXPECT_EQ(users.PasswordOf(u"\u00c9LISE").view(), u"accent");
    EXPECT_EQ(users.PasswordOf(u"bob").view(), u"");
    EXPECT_EQ(users.PasswordOf(u"").view(), u"");
}

// On POSIX, setenv with overwrite 1 replaces any value an earlier test left in the variable.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
    _putenv_s(name, value);
#else
    setenv(name, value, 1);
#endif
}

// A secret in the environment is taken out of it when it is read: a later
// reader (or a child process) finds nothing, and on POSIX the string the
// environment held is zeros.
TEST(Secrets, AnEnvironmentSecretLeavesTheEnvironmentWhenRead) {
    // held points at the environment's own copy of the value, so after ReadSecret the test can
    // inspect the memory that copy occupied.
    SetVariable("CORVEX_TEST_SECRET", "hunter2");
    const char* held = std::getenv("CORVEX_TEST_SECRET");
    ASSERT_NE(held, nullptr);
    TSecretBytes secret;
    std::string error;
    EXPECT_EQ(ReadSecret({"", "CORVEX_TEST_SECRET", ""}, secret, error), SecretOutcome::Found);
    EXPECT_EQ(secret.view(), "hunter2");
    EXPECT_EQ(std::getenv("CORVEX_TEST_SECRET"), nullptr);
#ifndef _WIN32
    // All seven bytes where the value was must now be zero, so the value was overwritten in place
    // and not only removed from the environment.
    EXPECT_EQ(std::string_view(held, 7), std::string_view("\0\0\0\0\0\0\0", 7));  // glibc keeps setenv's strings
#endif
    // A second read finds the variable already gone and reports Missing.
    EXPECT_EQ(ReadSecret({"", "CORVEX_TEST_SECRET", ""}, secret, error), SecretOutcome::Missing);
}

// A file given on the command line comes first, but the variable still goes.
TEST(Secrets, AFileComesFirstAndTheVariableStillLeaves) {
    const std::string path = (std::filesystem::temp_directory_path() / "corvex-pieces-secret.txt").string();
    {
        std::ofstream file(path, std::ios::binary);
        // Only the first line, without its CRLF, is expected to become the secret.
        file << "from the file\r\nsecond line\n";
    }
    SetVariable("CORVEX_TEST_SECRET", "from the environment");
    TSecretBytes secret;
    std::string error;
    EXPECT_EQ(ReadSecret({path, "CORVEX_TEST_SECRET", ""}, secret, error), SecretOutcome::Found);
    EXPECT_EQ(secret.view(), "from the file");
    EXPECT_EQ(std::getenv("CORVEX_TEST_SECRET"), nullptr);
    std::filesystem::remove(path);
    // With the file deleted and the variable already gone, the outcome is Unreadable and not
    // Missing, because a file was named; the error names its path.
    EXPECT_EQ(ReadSecret({path, "CORVEX_TEST_SECRET", ""}, secret, error), SecretOutcome::Unreadable);
    EXPECT_NE(error.find(path), std::string::npos);
}

// Codes 0 and 1 are orderly ends and map to kExitOk, library codes such as 8, 22 and 23 are
// returned unchanged, and 10061 and 11001 both map to kExitNetwork.
TEST(ExitStatus, LibraryCodesPassThroughAndOrderlyEndsAreSuccess) {
    EXPECT_EQ(SessionExitStatus(0), kExitOk);
    EXPECT_EQ(SessionExitStatus(1), kExitOk);
    EXPECT_EQ(SessionExitStatus(8), 8);
    EXPECT_EQ(SessionExitStatus(22), 22);
    EXPECT_EQ(SessionExitStatus(23), 23);
    EXPECT_EQ(SessionExitStatus(10061), kExitNetwork);
    EXPECT_EQ(SessionExitStatus(11001), kExitNetwork);
}

}  // namespace
}  // namespace corvex::cli
