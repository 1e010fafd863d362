// Text from a peer on a corvex-cli listener's readable output: control
// characters show as escape text and received names are cleaned, so a peer
// cannot clear the screen, set the window title or forge a line.
#include <gtest/gtest.h>

#include "cli/exit_status.h"
#include "cli_process.h"
#include "scripted_peer.h"

namespace corvex::cli::testing {
namespace {

TEST(CliTerminalText, PeerTextCannotDriveTheTerminal) {
    Scratch scratch;
    scratch.Write("users.txt", "ann\x1b[2J=pw\n");
    ListenerProcess listener(scratch, {"--users", scratch.Path("users.txt")}, kLimit, false);
    ASSERT_NE(listener.port(), 0);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Open(listener.port(), u"ann\x1b[2J", u"pw"));
    peer.Text(20, u"\x1b]0;owned\x07\x1b[2J\rSession request from 6.6.6.6: accepted");
    peer.Text(10, u"alert \u009b31m red");
    peer.Offer(u"evil\x1b[1A\u0085.txt", 0, false);
    ASSERT_TRUE(peer.WaitAccepted(1));
    peer.Close();
    const CliResult served = listener.Wait();
    EXPECT_EQ(served.status, kExitOk) << served.out << served.err;

    // A line end is LF, or CR LF where the system writes text that way; any
    // other CR came from the peer.
    auto withoutLineEnds = [](std::string text) {
        for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) text.erase(at, 1);
        return text;
    };
    const std::string out = withoutLineEnds(served.out), err = withoutLineEnds(served.err);
    const struct {
        const char* name;
        std::string bytes;
    } forbidden[] = {{"escape", "\x1b"}, {"bell", "\x07"}, {"carriage return", "\r"}, {"C1 CSI", "\xc2\x9b"},
                     {"C1 NEL", "\xc2\x85"}};
    for (const auto& f : forbidden) {
        EXPECT_EQ(out.find(f.bytes), std::string::npos) << f.name << " reached the terminal:\n" << served.out;
        EXPECT_EQ(err.find(f.bytes), std::string::npos) << f.name << " reached the terminal:\n" << served.err;
    }
    EXPECT_NE(served.out.find("\\x1b]0;owned\\x07"), std::string::npos) << served.out;
    EXPECT_NE(served.out.find("alert \\u009b31m red"), std::string::npos) << served.out;
    EXPECT_NE(served.out.find("user 'ann\\x1b[2J'"), std::string::npos) << served.out;
    EXPECT_TRUE(scratch.Exists("received/evil_[1A_.txt")) << "control characters in a received name become '_'";
}

}  // namespace
}  // namespace corvex::cli::testing
