// Two corvex-cli processes over 127.0.0.1: a listener (--once) and a
// connector, in each security mode, with a sign-in, chat and file transfers
// checked byte for byte, and the refusals with their codes and exit statuses.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "cli/exit_status.h"
#include "cli_process.h"
#include "support/closed_port.h"

namespace corvex::cli::testing {
namespace {

// Runs keygen to write a key file named keyName in the scratch folder and returns what keygen
// printed. The tests pass that text to --trust and look for it in the fingerprint fields of
// events, so keygen's output is the key's fingerprint.
std::string Fingerprint(const Scratch& scratch, const std::string& keyName) {
    const CliResult made = RunCli(scratch, "keygen-" + keyName, {"keygen", "--out", scratch.Path(keyName)});
    EXPECT_EQ(made.status, kExitOk) << made.err;
    std::string fingerprint = made.out;
    while (!fingerprint.empty() && (fingerprint.back() == '\n' || fingerprint.back() == '\r')) fingerprint.pop_back();
    return fingerprint;
}

// Extra arguments for the listener and for the connector in one security mode; name is only a
// label.
struct Mode {
    const char* name;
    std::vector<std::string> listener, connector;
};

// The arguments for each security mode; keys and secrets go into files.
Mode ModeArguments(const Scratch& scratch, const std::string& mode) {
    // Both sides read the same secret file, so they share one secret.
    if (mode == "secret") {
        scratch.Write("secret.txt", "correct horse battery staple\n");
        return {"secret", {"--mode", "secret", "--secret-file", scratch.Path("secret.txt")},
                {"--mode", "secret", "--secret-file", scratch.Path("secret.txt")}};
    }
    if (mode == "public") {
        // Each side has its own key and trusts the other's fingerprint, so the session opens only
        // if the key checks pass in both directions.
        const std::string listenerPrint = Fingerprint(scratch, "listener.key");
        const std::string connectorPrint = Fingerprint(scratch, "connector.key");
        return {"public",
                {"--mode", "public", "--key", scratch.Path("listener.key"), "--trust", connectorPrint},
                {"--mode", "public", "--key", scratch.Path("connector.key"), "--trust", listenerPrint}};
    }
    // Any other name gives plain mode with no extra arguments.
    return {"plain", {}, {}};
}

class CliSession : public ::testing::TestWithParam<const char*> {};

TEST_P(CliSession, SignsInChatsAndTransfersFilesByteForByte) {
    Scratch scratch;
    Mode mode = ModeArguments(scratch, GetParam());
    // The users file spells Ann with a capital and uses CRLF endings, while the connector signs in
    // as " ann" with a leading space. The sign-in still succeeds because names are trimmed and
    // compared without case, and the newline after the password in password.txt is not part of the
    // password.
    scratch.Write("users.txt", "bob=other\r\nAnn=s3cret pass\r\n");
    scratch.Write("password.txt", "s3cret pass\n");
    // (3 << 20) + 7 is 3145735 bytes, so the big file is larger than 3 MiB and its length is not a
    // round number.
    const std::string big = TestBytes((3u << 20) + 7, 11);
    const std::string text = TestBytes(300000, 12, true);
    scratch.Write("out/empty.bin", "");
    scratch.Write("out/big.bin", big);
    // The nested folders and the space in the file name check that only the last component, space
    // included, is kept on receipt.
    scratch.Write("out/deep/folder/leaf name.txt", text);
    mode.listener.insert(mode.listener.end(), {"--users", scratch.Path("users.txt")});
    mode.connector.insert(mode.connector.end(), {"--user", " ann", "--password-file", scratch.Path("password.txt")});
    // --compress is added only in the secret and public modes, so the plain run sends its files
    // uncompressed.
    if (std::string(GetParam()) != "plain") mode.connector.push_back("--compress");
    // One stdin script feeds the connector: a chat line with embedded quotes, three /send commands
    // and an /alert. The quotes must reappear JSON-escaped in the listener's chat event.
    const std::string input = "hello \"listener\"\n/send " + scratch.Path("out/empty.bin") + "\n/send " +
                              scratch.Path("out/big.bin") + "\n/send " + scratch.Path("out/deep/folder/leaf name.txt") +
                              "\n/alert bye\n";

    const PairResult pair = RunPair(scratch, mode.listener, mode.connector, input);

    EXPECT_EQ(pair.connector.status, kExitOk) << pair.connector.out << pair.connector.err;
    EXPECT_EQ(pair.listener.status, kExitOk) << pair.listener.out << pair.listener.err;
    // The listener reports the user name as the connector sent it, with the leading space, even
    // though it matched Ann in the users file.
    ASSERT_EQ(EventLines(pair.listener.out, "invoked").size(), 1u) << pair.listener.out;
    EXPECT_NE(EventLines(pair.listener.out, "invoked")[0].find("\"user\":\" ann\""), std::string::npos);
    const auto chats = EventLines(pair.listener.out, "chat");
    ASSERT_EQ(chats.size(), 1u) << pair.listener.out;
    EXPECT_NE(chats[0].find(R"("text":"hello \"listener\"")"), std::string::npos) << chats[0];
    EXPECT_EQ(EventLines(pair.listener.out, "alert").size(), 1u);
    // Each side reports three file-done events, one per /send, including the one for the empty
    // file.
    EXPECT_EQ(EventLines(pair.listener.out, "file-done").size(), 3u) << pair.listener.out;
    EXPECT_EQ(EventLines(pair.connector.out, "file-done").size(), 3u) << pair.connector.out;

    ASSERT_TRUE(scratch.Exists("received/empty.bin"));
    EXPECT_TRUE(scratch.Read("received/empty.bin").empty());
    // Compared with == so that a failure prints only the message and not megabytes of content on
    // both sides.
    EXPECT_TRUE(scratch.Read("received/big.bin") == big) << "the big file differs";
    EXPECT_TRUE(scratch.Read("received/leaf name.txt") == text) << "stored under its last name component";
}

INSTANTIATE_TEST_SUITE_P(Modes, CliSession, ::testing::Values("plain", "secret", "public"),
                         [](const auto& info) { return std::string(info.param); });

struct Refusal {
    const char* name;
    // code is both the connector's exit status and the code field of its single rejected event.
    std::int32_t code;
    // The listener's status: the same code when its host saw the request; a
    // key check that fails before the request leaves it nothing to report, so
    // it waits for its (short) time limit.
    int listenerStatus;
};

class CliRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(CliRefusal, EndsBothSidesWithTheLibraryCode) {
    Scratch scratch;
    // The setup is valid by default; each case below changes exactly one thing so that the sign-in
    // fails.
    scratch.Write("users.txt", "ann=right\n");
    scratch.Write("right.txt", "right\n");
    scratch.Write("wrong.txt", "wrong\n");
    std::vector<std::string> listener = {"--users", scratch.Path("users.txt")};
    std::vector<std::string> connector = {"--user", "ann", "--password-file", scratch.Path("right.txt")};
    const std::string name = GetParam().name;
    std::string listenerPrint;
    if (name == "OtherProtocol") {
        connector.insert(connector.end(), {"--protocol", "quorvane_sockets"});  // letter case counts
    } else if (name == "WrongPassword") {
        // Index 3 of connector is the password file path, replaced here by the file with the wrong
        // password.
        connector[3] = scratch.Path("wrong.txt");
    } else if (name == "UnknownUser") {
        // Index 1 of connector is the user name, replaced by one the users file does not list.
        connector[1] = "mallory";
    } else if (name == "UntrustedKey") {
        // The connector uses stranger.key and trusts only the fingerprint of stranger2.key, so it
        // refuses the listener's key. The listener's fingerprint is kept so the test can check at
        // the end that the rejected event shows it.
        listenerPrint = Fingerprint(scratch, "listener.key");
        Fingerprint(scratch, "stranger.key");
        const std::string strangerPrint = Fingerprint(scratch, "stranger2.key");
        listener.insert(listener.end(), {"--mode", "public", "--key", scratch.Path("listener.key")});
        connector.insert(connector.end(), {"--mode", "public", "--key", scratch.Path("stranger.key"), "--trust",
                                           strangerPrint});
    } else if (name == "DifferentSecrets") {
        // Both sides select secret mode but read different files, so their secrets differ.
        listener.insert(listener.end(), {"--mode", "secret", "--secret-file", scratch.Path("right.txt")});
        connector.insert(connector.end(), {"--mode", "secret", "--secret-file", scratch.Path("wrong.txt")});
    }

    // When the listener cannot learn the refusal code, RunPair gets "3" as the listener's limit
    // instead of kLimit, so it ends soon with kExitTimeout.
    const bool listenerLearns = GetParam().listenerStatus != kExitTimeout;
    const PairResult pair = RunPair(scratch, listener, connector, "never sent\n", listenerLearns ? kLimit : "3");

    EXPECT_EQ(pair.connector.status, GetParam().code) << pair.connector.out << pair.connector.err;
    const auto rejected = EventLines(pair.connector.out, "rejected");
    ASSERT_EQ(rejected.size(), 1u) << pair.connector.out;
    // The comma after the number makes the match whole, so a code of 8 cannot match the start of a
    // longer number such as 80.
    EXPECT_NE(rejected[0].find("\"code\":" + std::to_string(GetParam().code) + ","), std::string::npos) << rejected[0];
    EXPECT_EQ(pair.listener.status, GetParam().listenerStatus) << pair.listener.out << pair.listener.err;
    // No case reaches the chat stage: the line "never sent" must never appear at the listener.
    EXPECT_TRUE(EventLines(pair.listener.out, "chat").empty());
    // A failure before the request used to leave the listener silent.
    if (!listenerLearns) {
        const auto refused = EventLines(pair.listener.out, "refused");
        ASSERT_EQ(refused.size(), 1u) << pair.listener.out;
        // Although the listener never saw the request, it still logs one refused event with code
        // 8.
        EXPECT_NE(refused[0].find("\"code\":8,"), std::string::npos) << refused[0];
    }
    if (name == "UntrustedKey") {
        // As ssh does: the side that refused a key shows its fingerprint.
        EXPECT_NE(rejected[0].find("\"fingerprint\":\"" + listenerPrint + "\""), std::string::npos) << rejected[0];
    }
}

// In UntrustedKey and DifferentSecrets the connector ends with code 8 while the listener times
// out. In the other cases the listener's host saw the request, and both sides end with the same
// code.
INSTANTIATE_TEST_SUITE_P(Table, CliRefusal,
                         ::testing::Values(Refusal{"OtherProtocol", 23, 23}, Refusal{"WrongPassword", 22, 22},
                                           Refusal{"UnknownUser", 22, 22}, Refusal{"UntrustedKey", 8, kExitTimeout},
                                           Refusal{"DifferentSecrets", 8, kExitTimeout}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliSessionStart, UnusableSettingsAndPortsGiveTheirStatuses) {
    Scratch scratch;
    // Public mode without --key, secret mode without any secret source, a secret that cannot be
    // converted, and a missing users file each end with kExitConfig.
    EXPECT_EQ(RunCli(scratch, "nokey", {"listen", "--port", "0", "--mode", "public", "--no-input"}).status, kExitConfig);
    EXPECT_EQ(RunCli(scratch, "nosecret", {"connect", "127.0.0.1", "--mode", "secret"}).status, kExitConfig);
    // The file holds non-ASCII UTF-8 text; the connector is expected to refuse it with an error
    // that mentions the code page.
    scratch.Write("cyrillic.txt", "\xd1\x81\xd0\xb5\xd0\xba\xd1\x80\xd0\xb5\xd1\x82\n");
    const CliResult lossy = RunCli(scratch, "lossy", {"connect", "127.0.0.1", "--mode", "secret", "--secret-file",
                                                      scratch.Path("cyrillic.txt")});
    EXPECT_EQ(lossy.status, kExitConfig);
    EXPECT_NE(lossy.err.find("code page"), std::string::npos) << lossy.err;
    EXPECT_EQ(RunCli(scratch, "nousers", {"listen", "--users", scratch.Path("missing.txt"), "--no-input"}).status,
              kExitConfig);
}

// A secret in a file that others can read is not a secret: say so.
TEST(CliSessionStart, SecretFilesReadableByOthersAreWarnedAbout) {
    if (WindowsBuild()) GTEST_SKIP() << "access on Windows is kept in lists, not mode bits";
    Scratch scratch;
    scratch.Write("secret.txt", "a long shared secret\n");
    // Owner read and write plus others-read must trigger the warning; narrowing the file to owner
    // read afterwards must make the warning go away.
    std::filesystem::permissions(scratch.root() / "secret.txt", std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_write |
                                                                     std::filesystem::perms::others_read);
    // Port 1 with a one-second connect timeout keeps the run short. Only the warning on stderr is
    // checked, not the exit status.
    const CliResult open = RunCli(scratch, "open", {"connect", "127.0.0.1", "1", "--secret-file", scratch.Path("secret.txt"),
                                                    "--connect-timeout", "1"});
    EXPECT_NE(open.err.find("secret.txt is readable by other users"), std::string::npos) << open.err;
    std::filesystem::permissions(scratch.root() / "secret.txt", std::filesystem::perms::owner_read);
    const CliResult closed = RunCli(scratch, "closed", {"connect", "127.0.0.1", "1", "--secret-file",
                                                        scratch.Path("secret.txt"), "--connect-timeout", "1"});
    EXPECT_EQ(closed.err.find("readable by other users"), std::string::npos) << closed.err;
}

// Each used to go on with a guess: an empty password (then "wrong password"
// from the peer), or a users file with the bad line skipped.
TEST(CliSessionStart, MissingPasswordAndMalformedUsersLineAreErrorsThatSaySo) {
    Scratch scratch;
    // --user with no password source is refused with kExitConfig and a message naming the user.
    const CliResult nopassword = RunCli(scratch, "nopassword", {"connect", "127.0.0.1", "--user", "ann"});
    EXPECT_EQ(nopassword.status, kExitConfig) << nopassword.out << nopassword.err;
    EXPECT_NE(nopassword.err.find("no password for ann"), std::string::npos) << nopassword.err;
    scratch.Write("users.txt", "ann=pw\r\n\r\nbob\r\n");
    const CliResult malformed =
        RunCli(scratch, "malformed", {"listen", "--port", "0", "--users", scratch.Path("users.txt"), "--no-input"});
    EXPECT_EQ(malformed.status, kExitConfig) << malformed.out << malformed.err;
    EXPECT_NE(malformed.err.find("users.txt line 3: expected name=password"), std::string::npos) << malformed.err;
}

TEST(CliSessionStart, RefusedConnectionExitsWithCode11) {
    Scratch scratch;
    // ClosedPort gives a port with nothing accepting on it. The connection attempt is refused, and
    // the process exits with 11 and logs that code in its one rejected event.
    corvex::testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    const CliResult result = RunCli(scratch, "refused", {"connect", "127.0.0.1", std::to_string(closed.port()), "--json",
                                                         "--connect-timeout", kLimit, "--idle-timeout", kLimit});
    EXPECT_EQ(result.status, 11) << result.out << result.err;
    const auto rejected = EventLines(result.out, "rejected");
    ASSERT_EQ(rejected.size(), 1u) << result.out;
    EXPECT_NE(rejected[0].find("\"code\":11,"), std::string::npos);
}

TEST(CliSessionStart, PortInUseCannotBeListenedOn) {
    Scratch scratch;
    corvex::testing::ClosedPort taken;  // bound, so nobody else can listen there
    ASSERT_NE(taken.port(), 0);
    const CliResult result =
        RunCli(scratch, "busy", {"listen", "--port", std::to_string(taken.port()), "--bind", "127.0.0.1", "--no-input"});
    EXPECT_EQ(result.status, kExitUnavailable) << result.out << result.err;
    EXPECT_NE(result.err.find("cannot listen on port"), std::string::npos) << result.err;
    // The message gives the system's reason together with its numeric code.
    EXPECT_NE(result.err.find("Address already in use (code 10048)"), std::string::npos) << "the reason is given";
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// Reports whether any line of output ends with ending, whatever text comes before it on that line.
bool HasLineEndingWith(const std::string& output, const std::string& ending) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // text mode on Windows
        if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0)
            return true;
    }
    return false;
}

TEST(CliReadable, ChatLinesAsTheWindowProgramLogsThem) {
    Scratch scratch;
    // RunCli waits for its process, so the listener runs on another thread; port 0 lets it take a
    // free port, which the loop below reads from listener.out while it runs.
    auto listener = std::async(std::launch::async, [&] {
        return RunCli(scratch, "listener", {"listen", "--port", "0", "--bind", "127.0.0.1", "--once", "--no-input", "--connect-timeout", kLimit, "--idle-timeout", kLimit});
    });
    int port = 0;
    // Polls up to 1500 times with 20 ms pauses, about 30 seconds. The prefix "Listening on port "
    // is 18 characters long, and atoi stops at the first character that is not a digit.
    for (int i = 0; i < 1500 && port == 0; ++i) {
        const std::string out = scratch.Exists("listener.out") ? scratch.Read("listener.out") : std::string();
        if (const auto at = out.find("Listening on port "); at != std::string::npos) port = std::atoi(out.c_str() + at + 18);
        else std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(port, 0);
    // An empty line is sent as an empty chat line; an unknown command is not sent.
    const CliResult connector =
        RunCli(scratch, "connector", {"connect", "127.0.0.1", std::to_string(port), "--connect-timeout", kLimit, "--idle-timeout", kLimit},
               "\nhello\n/bogus\n//slash\n");
    const CliResult served = listener.get();
    EXPECT_EQ(connector.status, kExitOk) << connector.err;
    EXPECT_EQ(served.status, kExitOk) << served.err;
    // "] Me:" with nothing after it is the empty chat line, and //slash arrives as /slash, so a
    // doubled slash sends a line that begins with one slash.
    EXPECT_TRUE(HasLineEndingWith(connector.out, "] Me:")) << connector.out;
    EXPECT_TRUE(HasLineEndingWith(connector.out, "] Me:hello")) << connector.out;
    EXPECT_TRUE(HasLineEndingWith(connector.out, "] Me:/slash")) << connector.out;
    EXPECT_NE(connector.err.find("unknown command '/bogus'"), std::string::npos) << connector.err;
    EXPECT_TRUE(HasLineEndingWith(served.out, ":hello")) << served.out;
    EXPECT_TRUE(HasLineEndingWith(served.out, ":/slash")) << served.out;
    // The unknown command is only reported locally on stderr, so the listener's output has no
    // trace of it.
    EXPECT_EQ(served.out.find("bogus"), std::string::npos) << served.out;
    EXPECT_NE(served.out.find("Session invoked by Guest"), std::string::npos) << served.out;
    // Ordinary ends read as such, not as "cancelled by user action (code 1)".
    EXPECT_TRUE(HasLineEndingWith(connector.out, "Session closed here")) << connector.out;
    EXPECT_TRUE(HasLineEndingWith(served.out, "Session closed by the peer: its connection ended (code 0)")) << served.out;
    // A plain session says in its output that it is not encrypted.
    EXPECT_TRUE(HasLineEndingWith(served.out, " (plain text, not encrypted)")) << served.out;
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// A SOCKS 5 proxy with a user name and password (microsocks from Debian's
// packages), started through the POSIX shell and stopped by its process id.
class SocksProxy {
public:
    // Returns with started_ false when microsocks cannot be found by the shell, and the test then
    // skips.
    explicit SocksProxy(const Scratch& scratch) : scratch_(scratch) {
        if (std::system("command -v microsocks >/dev/null 2>&1") != 0) return;
        {
            // The probe's block ends before the proxy starts, which releases the port for the
            // proxy to bind.
            corvex::testing::ClosedPort probe;  // a free port, released just before the proxy takes it
            port_ = probe.port();
        }
        // The shell starts the proxy in the background and writes its process id to proxy.pid,
        // which the destructor reads to stop it. The 300 ms sleep gives the proxy time to start
        // listening before the test connects.
        const std::string command = "microsocks -i 127.0.0.1 -p " + std::to_string(port_) +
                                    " -u proxyuser -P proxypass >/dev/null 2>&1 & echo $! > \"" +
                                    scratch_.Path("proxy.pid") + "\"";
        started_ = std::system(command.c_str()) == 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ~SocksProxy() {
        if (started_) std::system(("kill $(cat \"" + scratch_.Path("proxy.pid") + "\")").c_str());
    }
    bool started() const { return started_; }
    int port() const { return port_; }

private:
    // Held by reference, so the Scratch must outlive the proxy; in the test it is declared first,
    // so it is destroyed last.
    const Scratch& scratch_;
    int port_ = 0;
    bool started_ = false;
};

TEST(CliSocks, SessionThroughASocks5ProxyWithPassword) {
    Scratch scratch;
    SocksProxy proxy(scratch);
    if (!proxy.started()) GTEST_SKIP() << "microsocks is not installed (scripts/install-deps installs it)";
    scratch.Write("proxy-password.txt", "proxypass\n");
    scratch.Write("out/file.bin", TestBytes(200000, 21));
    const std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy.port());
    // The listener gets no extra arguments. Only the connector goes through the proxy, with a user
    // name and a password read from a file.
    const PairResult pair =
        RunPair(scratch, {}, {"--socks", proxyAddress, "--socks-user", "proxyuser", "--socks-password-file",
                              scratch.Path("proxy-password.txt")},
                "through the proxy\n/send " + scratch.Path("out/file.bin") + "\n");
    EXPECT_EQ(pair.connector.status, kExitOk) << pair.connector.out << pair.connector.err;
    EXPECT_EQ(pair.listener.status, kExitOk) << pair.listener.out << pair.listener.err;
    EXPECT_EQ(EventLines(pair.listener.out, "chat").size(), 1u) << pair.listener.out;
    EXPECT_TRUE(scratch.Read("received/file.bin") == scratch.Read("out/file.bin"));

    scratch.Write("bad-password.txt", "nope\n");
    // The target here is port 9 through the proxy with a wrong proxy password; the proxy refuses
    // the sign-in and the process exits with 21.
    const CliResult refused = RunCli(scratch, "refused", {"connect", "127.0.0.1", "9", "--json", "--connect-timeout", kLimit, "--idle-timeout", kLimit,
                                                          "--socks", proxyAddress, "--socks-user", "proxyuser",
                                                          "--socks-password-file", scratch.Path("bad-password.txt")});
    EXPECT_EQ(refused.status, 21) << refused.out << refused.err;
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// The first /send names a file that does not exist. The connector logs one file-error and exits
// with kExitIncomplete, yet the second file still arrives and the listener ends with kExitOk.
TEST(CliTransferFailure, AMissingFileIsReportedAndTheExitStatusSaysSo) {
    Scratch scratch;
    scratch.Write("out/present.bin", "present");
    const PairResult pair = RunPair(scratch, {}, {},
                                    "/send " + scratch.Path("out/absent.bin") + "\n/send " +
                                        scratch.Path("out/present.bin") + "\n");
    EXPECT_EQ(pair.connector.status, kExitIncomplete) << pair.connector.out << pair.connector.err;
    const auto errors = EventLines(pair.connector.out, "file-error");
    ASSERT_EQ(errors.size(), 1u) << pair.connector.out;
    EXPECT_NE(errors[0].find("File does not exist!"), std::string::npos);
    EXPECT_EQ(pair.listener.status, kExitOk) << pair.listener.out;
    EXPECT_EQ(scratch.Read("received/present.bin"), "present") << "the next file still goes";
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// listener holds arguments added to the listener's command line; status is the exit status
// expected from both processes.
struct GuestCase {
    const char* name;
    std::vector<std::string> listener;
    int status;  // of both sides
};

class CliGuest : public ::testing::TestWithParam<GuestCase> {};

// A peer that gives no user name proves nothing; with a users file it must
// not get in, or the users file protects nothing.
TEST_P(CliGuest, PeerWithoutUserNameIsAdmittedOnlyWhenGuestsAreAllowed) {
    Scratch scratch;
    scratch.Write("users.txt", "ann=right\n");
    scratch.Write("out/note.txt", "written by a guest");
    std::vector<std::string> listener = {"--users", scratch.Path("users.txt")};
    listener.insert(listener.end(), GetParam().listener.begin(), GetParam().listener.end());
    // The connector gets no --user, so it signs in as a guest.
    const PairResult pair = RunPair(scratch, listener, {}, "guest line\n/send " + scratch.Path("out/note.txt") + "\n");
    EXPECT_EQ(pair.connector.status, GetParam().status) << pair.connector.out << pair.connector.err;
    EXPECT_EQ(pair.listener.status, GetParam().status) << pair.listener.out << pair.listener.err;
    const bool admitted = GetParam().status == kExitOk;
    EXPECT_EQ(EventLines(pair.listener.out, "chat").size(), admitted ? 1u : 0u) << pair.listener.out;
    EXPECT_EQ(scratch.Exists("received/note.txt"), admitted);
}

// With a users file and no --allow-guests, both sides end with 23; adding --allow-guests admits
// the guest, and both end with kExitOk.
INSTANTIATE_TEST_SUITE_P(Table, CliGuest,
                         ::testing::Values(GuestCase{"RefusedWithUsersFile", {}, 23},
                                           GuestCase{"AdmittedWithAllowGuests", {"--allow-guests"}, kExitOk}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliSessionStart, ListenerOpenToEveryoneNeedsUsersOrAllowGuests) {
    Scratch scratch;
    // With no users file and no --allow-guests, the listener ends with kExitConfig before logging
    // a listening event, and the hint naming --allow-guests is on stdout in this JSON run.
    const CliResult open = RunCli(scratch, "open", {"listen", "--port", "0", "--no-input", "--json"});
    EXPECT_EQ(open.status, kExitConfig) << open.out << open.err;
    EXPECT_NE(open.out.find("--allow-guests"), std::string::npos) << open.out;
    EXPECT_TRUE(EventLines(open.out, "listening").empty()) << open.out;
    // Allowed on purpose, it listens (until its time limit ends the test run).
    const CliResult allowed =
        RunCli(scratch, "allowed", {"listen", "--port", "0", "--no-input", "--json", "--allow-guests", "--connect-timeout", "1"});
    EXPECT_EQ(allowed.status, kExitTimeout) << allowed.out << allowed.err;
    ASSERT_EQ(EventLines(allowed.out, "listening").size(), 1u) << allowed.out;
    EXPECT_NE(EventLines(allowed.out, "listening")[0].find("\"address\":\"0.0.0.0\""), std::string::npos);
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// --key and --trust without --mode used to run the session in the clear, and
// nothing said which mode a session had.
TEST(CliMode, KeysWithoutModeOpenAPublicKeySessionAndSayWhoseKey) {
    Scratch scratch;
    const std::string listenerPrint = Fingerprint(scratch, "listener.key");
    const std::string connectorPrint = Fingerprint(scratch, "connector.key");
    // Neither side passes --mode; --key and --trust alone must select the public-key mode.
    const PairResult pair =
        RunPair(scratch, {"--allow-guests", "--key", scratch.Path("listener.key"), "--trust", connectorPrint},
                {"--key", scratch.Path("connector.key"), "--trust", listenerPrint}, "hello\n");
    EXPECT_EQ(pair.connector.status, kExitOk) << pair.connector.out << pair.connector.err;
    const auto opened = EventLines(pair.connector.out, "open");
    const auto invoked = EventLines(pair.listener.out, "invoked");
    ASSERT_EQ(opened.size(), 1u) << pair.connector.out;
    ASSERT_EQ(invoked.size(), 1u) << pair.listener.out;
    // mode comes directly before fingerprint in each event, and each side shows the fingerprint of
    // the other side's key.
    EXPECT_NE(opened[0].find("\"mode\":\"public\",\"fingerprint\":\"" + listenerPrint + "\""), std::string::npos)
        << opened[0];
    EXPECT_NE(invoked[0].find("\"mode\":\"public\",\"fingerprint\":\"" + connectorPrint + "\""), std::string::npos)
        << invoked[0];
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// The texts of chat, alert and file-offer events, in the order they came.
std::vector<std::string> ArrivalOrder(const std::string& output) {
    // For each JSON line that starts with a chat, alert or file-offer event, takes the value of
    // its text field, or of its name field for file-offer, up to the next quote, and records it
    // with the event kind.
    std::vector<std::string> order;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line)) {
        for (const char* kind : {"chat", "alert", "file-offer"}) {
            if (!line.starts_with("{\"event\":\"" + std::string(kind) + "\"")) continue;
            const char* field = std::string(kind) == "file-offer" ? "\"name\":\"" : "\"text\":\"";
            const auto at = line.find(field);
            if (at == std::string::npos) continue;
            const auto start = at + std::string(field).size();
            order.push_back(std::string(kind) + " " + line.substr(start, line.find('"', start) - start));
        }
    }
    return order;
}

// The engine may send packets of different codes newest first; typed lines
// used to arrive as a1, c1, c2, and a chat line before /send after the offer.
TEST(CliOrder, LinesOfDifferentKindsArriveInTheOrderTyped) {
    // Chat lines, alerts and a file offer are interleaved on stdin, and the listener must log them
    // in exactly the order they were typed.
    Scratch scratch;
    scratch.Write("out/f.txt", "file");
    const PairResult pair = RunPair(scratch, {"--allow-guests"}, {},
                                    "c1\n/alert a1\nc2\nc3\n/send " + scratch.Path("out/f.txt") + "\nc4\n/alert a2\n");
    EXPECT_EQ(pair.connector.status, kExitOk) << pair.connector.out << pair.connector.err;
    EXPECT_EQ(ArrivalOrder(pair.listener.out),
              (std::vector<std::string>{"chat c1", "alert a1", "chat c2", "chat c3", "file-offer f.txt", "chat c4",
                                        "alert a2"}))
        << pair.listener.out;
}

}  // namespace
}  // namespace corvex::cli::testing
