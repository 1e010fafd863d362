// What a peer can do to the downloads folder of a corvex-cli listener: files
// there are never replaced or reached through links, unfinished files never
// show under a final name, and offers and data over the limits are refused.
// Honest senders are corvex-cli processes; hostile ones are ScriptedPeer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/exit_status.h"
#include "cli_process.h"
#include "compress/qvdef.h"
#include "scripted_peer.h"

namespace corvex::cli::testing {
namespace {

namespace fs = std::filesystem;

// Names in the downloads folder, sorted, temporary files included.
std::vector<std::string> Downloads(const Scratch& scratch) {
    std::vector<std::string> names;
    std::error_code ignored;
    // The error_code overload turns a missing "received" folder into an empty list instead of an
    // exception. Sorting makes the comparisons independent of directory order.
    for (const auto& entry : fs::directory_iterator(scratch.root() / "received", ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CliDownloads, ExistingFileIsNeverReplacedTheNewOneTakesAFreeName) {
    Scratch scratch;
    scratch.Write("received/report.txt", "the user's own file");
    scratch.Write("received/report (1).txt", "another one");
    scratch.Write("out/report.txt", "from the peer");
    // report.txt and report (1).txt are taken, so the incoming report.txt has to land at the next
    // free number, (2), and the file-done event must name that file.
    const PairResult pair = RunPair(scratch, {}, {}, "/send " + scratch.Path("out/report.txt") + "\n");
    EXPECT_EQ(pair.listener.status, kExitOk) << pair.listener.out << pair.listener.err;
    EXPECT_EQ(scratch.Read("received/report.txt"), "the user's own file");
    EXPECT_EQ(scratch.Read("received/report (1).txt"), "another one");
    EXPECT_EQ(scratch.Read("received/report (2).txt"), "from the peer");
    const auto done = EventLines(pair.listener.out, "file-done");
    ASSERT_EQ(done.size(), 1u) << pair.listener.out;
    EXPECT_NE(done[0].find("\"name\":\"report (2).txt\""), std::string::npos) << done[0];
}

TEST(CliDownloads, LinkInTheDownloadsFolderIsNotFollowed) {
    Scratch scratch;
    scratch.Write("outside.txt", "must stay");
    fs::create_directories(scratch.root() / "received");
    std::error_code failure;
    // The link occupies the name notes.txt. The incoming file must neither write through it nor
    // replace it, and takes notes (1).txt instead.
    fs::create_symlink(scratch.root() / "outside.txt", scratch.root() / "received" / "notes.txt", failure);
    if (failure) GTEST_SKIP() << "symbolic links cannot be made here: " << failure.message();
    scratch.Write("out/notes.txt", "from the peer");
    const PairResult pair = RunPair(scratch, {}, {}, "/send " + scratch.Path("out/notes.txt") + "\n");
    EXPECT_EQ(pair.listener.status, kExitOk) << pair.listener.out << pair.listener.err;
    EXPECT_EQ(scratch.Read("outside.txt"), "must stay");
    EXPECT_EQ(scratch.Read("received/notes (1).txt"), "from the peer");
}

TEST(CliDownloads, UnfinishedFileNeverShowsAndIsRemovedWhenTheTransferEnds) {
    Scratch scratch;
    ListenerProcess listener(scratch, {"--allow-guests"});
    ASSERT_NE(listener.port(), 0);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Open(listener.port()));
    // Announces 100000 bytes but sends only 1000, which keeps the download unfinished while the
    // folder is inspected.
    peer.Offer(u"partial.bin", 100000, false);
    ASSERT_TRUE(peer.WaitAccepted(1));
    TJar piece;
    piece.resize(1000);
    peer.Data(piece);
    ASSERT_TRUE(peer.WaitOkays()) << "the listener took the piece";
    EXPECT_FALSE(scratch.Exists("received/partial.bin")) << "an unfinished file shows under its final name";
    // The single entry is the temporary file; after the abort and close below, it must be gone as
    // well.
    EXPECT_EQ(Downloads(scratch).size(), 1u) << "the data waits in one temporary file";
    peer.Text(33, u"");  // upload aborted
    peer.Close();
    const CliResult served = listener.Wait();
    EXPECT_TRUE(Downloads(scratch).empty()) << served.out;
}

// `signal` is the number handed to kill, and `status` is the exit code the listener must return.
struct StopRequest {
    const char* name;
    int signal;
    int status;
};

class CliStop : public ::testing::TestWithParam<StopRequest> {};

// Ctrl-C or TERM used to end the process on the spot, leaving the unfinished
// download behind and the peer without a closing.
TEST_P(CliStop, ClosesTheSessionsRemovesUnfinishedFilesAndExitsWithTheShellStatus) {
    Scratch scratch;
    ListenerProcess listener(scratch, {"--allow-guests"});
    ASSERT_NE(listener.port(), 0);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Open(listener.port()));
    peer.Offer(u"partial.bin", 100000, false);
    ASSERT_TRUE(peer.WaitAccepted(1));
    TJar piece;
    piece.resize(1000);
    peer.Data(piece);
    ASSERT_TRUE(peer.WaitOkays());
    // The peer is closed before skipping because ~ListenerProcess waits for the listener to exit.
    if (!listener.Signal(GetParam().signal)) {
        peer.Close();
        GTEST_SKIP() << "processes cannot be signalled here";
    }
    EXPECT_TRUE(peer.WaitClosed()) << "the listener closes the session";
    const CliResult served = listener.Wait();
    EXPECT_EQ(served.status, GetParam().status) << served.out << served.err;
    EXPECT_TRUE(Downloads(scratch).empty()) << served.out;
}

// 130 is 128 + 2 and 143 is 128 + 15, the shell's convention for a process ended by a signal.
INSTANTIATE_TEST_SUITE_P(Table, CliStop,
                         ::testing::Values(StopRequest{"Interrupt", 2, 130}, StopRequest{"Terminate", 15, 143}),
                         [](const auto& info) { return std::string(info.param.name); });

struct BadData {
    const char* name;
    bool compressed;
    std::size_t decoded;  // bytes the piece stands for
};

class CliBadData : public ::testing::TestWithParam<BadData> {};

// The offer announces 1000 bytes; the piece stands for far more. Decoding it
// whole first took a gigabyte for one megabyte of data.
TEST_P(CliBadData, DataBeyondTheOfferEndsTheSessionAndLeavesNoFile) {
    Scratch scratch;
    ListenerProcess listener(scratch, {"--allow-guests"});
    ASSERT_NE(listener.port(), 0);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Open(listener.port()));
    TJar piece;
    piece.resize(GetParam().decoded);
    // CompressJar replaces the piece with its compressed frames; the offer below then announces
    // compressed data.
    if (GetParam().compressed) TQVDefObj().CompressJar(piece);
    peer.Offer(u"small.bin", 1000, GetParam().compressed);
    ASSERT_TRUE(peer.WaitAccepted(1));
    peer.Data(piece);
    EXPECT_TRUE(peer.WaitClosed()) << "the listener ends the session";
    const CliResult served = listener.Wait();
    EXPECT_EQ(served.status, kExitIncomplete) << served.out << served.err;
    EXPECT_TRUE(Downloads(scratch).empty()) << served.out;
    ASSERT_FALSE(peer.alerts.empty()) << "the peer is told why";
    // rfind with position 0 is a starts-with check on the first alert.
    EXPECT_EQ(peer.alerts[0].rfind(u"File refused: small.bin: ", 0), 0u);
}

// The bomb stands for 64 << 20 = 67108864 bytes, MoreThanAnnounced sends 2000 bytes against 1000
// offered, and the last case sends 5 << 20 = 5242880 bytes uncompressed.
INSTANTIATE_TEST_SUITE_P(Table, CliBadData,
                         ::testing::Values(BadData{"CompressedBomb", true, std::size_t{64} << 20},
                                           BadData{"MoreThanAnnounced", false, 2000},
                                           BadData{"PieceLargerThanAnySenderMakes", false, std::size_t{5} << 20}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CliLimits, OffersOverTheLimitsAreNotAcceptedAndThePeerIsTold) {
    Scratch scratch;
    ListenerProcess listener(scratch, {"--allow-guests", "--max-file-size", "1K", "--max-files", "2"});
    ASSERT_NE(listener.port(), 0);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Open(listener.port()));
    TJar piece;
    piece.append(reinterpret_cast<const std::uint8_t*>("0123456789"), 10);
    // At 1025 bytes this file exceeds --max-file-size 1K and must be refused. first.bin is then
    // the first acceptance, hence WaitAccepted(1).
    peer.Offer(u"too-big.bin", 1025, false);
    peer.Offer(u"first.bin", 10, false);
    ASSERT_TRUE(peer.WaitAccepted(1));
    // Packets of different codes may overtake each other: each piece is
    // acknowledged before the next offer leaves.
    peer.Data(piece);
    ASSERT_TRUE(peer.WaitOkays());
    peer.Offer(u"second.bin", 10, false);
    ASSERT_TRUE(peer.WaitAccepted(2));
    peer.Data(piece);
    ASSERT_TRUE(peer.WaitOkays());
    peer.Offer(u"third.bin", 10, false);
    // The third offer would be the third file, one past --max-files 2, so it is expected to be
    // refused, with the second alert.
    ASSERT_TRUE(peer.WaitOkays());
    peer.Pump(300);  // room for a wrong third acceptance to show
    peer.Close();
    const CliResult served = listener.Wait();
    EXPECT_EQ(peer.accepted, 2) << served.out;
    ASSERT_EQ(peer.alerts.size(), 2u) << served.out;
    EXPECT_NE(peer.alerts[0].find(u"--max-file-size"), std::u16string::npos);
    EXPECT_NE(peer.alerts[1].find(u"--max-files"), std::u16string::npos);
    // Only the two accepted files may exist, which also shows that no temporary file was left
    // behind.
    EXPECT_EQ(Downloads(scratch), (std::vector<std::string>{"first.bin", "second.bin"}));
}

TEST(CliLimits, RefusedSenderEndsItsUploadInsteadOfWaiting) {
    Scratch scratch;
    scratch.Write("out/big.bin", TestBytes(5000, 3));
    const PairResult pair =
        RunPair(scratch, {"--max-file-size", "4K"}, {}, "/send " + scratch.Path("out/big.bin") + "\n");
    // The 5000 binary bytes exceed --max-file-size 4K. The connector must give up its upload and
    // exit incomplete, with exactly one file-error event, while the listener exits normally.
    EXPECT_EQ(pair.connector.status, kExitIncomplete) << pair.connector.out << pair.connector.err;
    const auto errors = EventLines(pair.connector.out, "file-error");
    ASSERT_EQ(errors.size(), 1u) << pair.connector.out;
    EXPECT_NE(errors[0].find("File refused: big.bin"), std::string::npos) << errors[0];
    EXPECT_EQ(pair.listener.status, kExitOk) << pair.listener.out << pair.listener.err;
    EXPECT_TRUE(Downloads(scratch).empty());
}

}  // namespace
}  // namespace corvex::cli::testing

namespace corvex::cli::testing {
namespace {

// --timeout used to end the whole run, cutting a transfer that was moving.
// Only silence counts now, however long the transfer takes in all.
TEST(CliTimeouts, IdleTimeoutClosesAQuietSessionButNotAMovingTransfer) {
    Scratch scratch;
    // 24 << 20 = 25165824 random bytes, so the transfer as a whole may take longer than the
    // 5-second idle limit.
    scratch.Write("out/big.bin", TestBytes(std::size_t{24} << 20, 5));
    const PairResult moving = RunPair(scratch, {"--allow-guests", "--idle-timeout", "5"},
                                      {"--idle-timeout", "5"}, "/send " + scratch.Path("out/big.bin") + "\n");
    EXPECT_EQ(moving.connector.status, kExitOk) << moving.connector.out << moving.connector.err;
    // The comparison goes through EXPECT_TRUE, so a failure does not print both 24 MiB strings.
    EXPECT_TRUE(scratch.Read("received/big.bin") == scratch.Read("out/big.bin"));

    Scratch quietScratch;
    // A limit of "1" gives one-second connect and idle timeouts; the peer below connects and then
    // says nothing.
    ListenerProcess quiet(quietScratch, {"--allow-guests"}, "1");
    ASSERT_NE(quiet.port(), 0);
    ScriptedPeer peer;
    ASSERT_TRUE(peer.Open(quiet.port()));
    EXPECT_TRUE(peer.WaitClosed()) << "the listener closes the quiet session";
    EXPECT_EQ(quiet.Wait().status, kExitTimeout);
}

TEST(CliTimeouts, OldTimeoutOptionNamesItsReplacements) {
    Scratch scratch;
    // The removed --timeout option is a usage error whose message points to --connect-timeout.
    const CliResult old = RunCli(scratch, "old", {"listen", "--timeout", "5"});
    EXPECT_EQ(old.status, kExitUsage);
    EXPECT_NE(old.err.find("--connect-timeout"), std::string::npos) << old.err;
}

}  // namespace
}  // namespace corvex::cli::testing
