// corvex-cli's offline subcommands, run as processes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/exit_status.h"
#include "cli_process.h"
#include "compress/qvdef.h"
#include "crypto/fingerprint.h"

namespace corvex::cli::testing {
namespace {

namespace fs = std::filesystem;

// Removes both \n and \r\n endings, so output compares the same from POSIX and Windows builds.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

// Nothing but the named files in the scratch folder: no output, no
// temporary file left behind.
std::vector<std::string> FilesIn(const Scratch& scratch) {
    // Unlike Downloads, a missing folder here throws; the list includes the tag.in/out/err capture
    // files of each run.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(scratch.root())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CliProcess, HelpAndUsageErrors) {
    Scratch scratch;
    const CliResult help = RunCli(scratch, "help", {"--help"});
    EXPECT_EQ(help.status, kExitOk);
    EXPECT_NE(help.out.find("corvex-cli listen"), std::string::npos);
    // A password given on the command line is a usage error. The message must name --password-file
    // and must not contain the value.
    const CliResult bad = RunCli(scratch, "bad", {"connect", "127.0.0.1", "--password", "hunter2"});
    EXPECT_EQ(bad.status, kExitUsage);
    EXPECT_NE(bad.err.find("--password-file"), std::string::npos) << bad.err;
    EXPECT_EQ(bad.err.find("hunter2"), std::string::npos) << "a secret must not be echoed";
}

TEST(CliProcess, KeygenWritesAPrivateKeyFileAndItsFingerprint) {
    Scratch scratch;
    const CliResult made = RunCli(scratch, "keygen", {"keygen", "--out", scratch.Path("me.key")});
    ASSERT_EQ(made.status, kExitOk) << made.err;
    const std::string fingerprint = Trimmed(made.out);
    // Trimmed leaves exactly the fingerprint, which must be 24 characters long.
    EXPECT_EQ(fingerprint.size(), 24u);

    const std::string file = scratch.Read("me.key");
    const auto publicAt = file.find("public-key: ");
    ASSERT_NE(publicAt, std::string::npos);
    // Skips the 12 characters of "public-key: " and stops at the end of the line; the count is the
    // newline's position minus that start.
    const std::string publicKey = file.substr(publicAt + 12, file.find('\n', publicAt) - publicAt - 12);
    EXPECT_EQ(TakeFingerprint(publicKey), fingerprint);
    EXPECT_NE(file.find("private-key: "), std::string::npos);

    const CliResult printed = RunCli(scratch, "fingerprint", {"fingerprint", scratch.Path("me.key")});
    EXPECT_EQ(printed.status, kExitOk) << printed.err;
    EXPECT_EQ(Trimmed(printed.out), fingerprint);

    // Only group and other bits are checked, and only for non-Windows builds: the owner may have
    // any access, but no one else may.
    const auto perms = fs::status(scratch.root() / "me.key").permissions();
    if (!std::string_view(CORVEX_CLI_PATH).ends_with(".exe")) {  // POSIX permission bits
        EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    }

    // Without --force an existing key is refused with kExitCannotCreate and left unchanged; with
    // --force a new key is written, so the file differs.
    const CliResult again = RunCli(scratch, "again", {"keygen", "--out", scratch.Path("me.key")});
    EXPECT_EQ(again.status, kExitCannotCreate);
    EXPECT_EQ(scratch.Read("me.key"), file) << "an existing key file is kept without --force";
    const CliResult forced = RunCli(scratch, "forced", {"keygen", "--out", scratch.Path("me.key"), "--force"});
    EXPECT_EQ(forced.status, kExitOk) << forced.err;
    EXPECT_NE(scratch.Read("me.key"), file);
}

TEST(CliProcess, FingerprintOfABadKeyFileIsAConfigurationError) {
    Scratch scratch;
    scratch.Write("bad.key", "public-key: ###\n");
    EXPECT_EQ(RunCli(scratch, "bad", {"fingerprint", scratch.Path("bad.key")}).status, kExitConfig);
    const CliResult missing = RunCli(scratch, "none", {"fingerprint", scratch.Path("missing.key")});
    EXPECT_EQ(missing.status, kExitConfig);
    // The missing file must be reported with the system's own wording, the ENOENT message.
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << "the system's reason: " << missing.err;
}

TEST(CliProcess, CompressMatchesTheLibraryAndDecompressRoundTrips) {
    Scratch scratch;
    const struct {
        const char* name;
        std::string bytes;
    } inputs[] = {
        {"empty", ""},
        {"one", "x"},
        {"chunk", TestBytes(32768, 1, true)},
        {"text", TestBytes(200000, 2, true)},
        {"random", TestBytes(100003, 3)},
    };
    // Each input covers a different size: zero bytes, one byte, exactly 32768 text bytes, a long
    // text, and 100003 binary bytes that barely compress.
    TQVDefObj library;
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const std::string name = input.name;
        scratch.Write(name, input.bytes);
        // Tags such as name-c, name-d and name-p keep each run's capture files apart within the
        // shared scratch.
        const CliResult packed = RunCli(scratch, name + "-c", {"compress", scratch.Path(name), "-o", scratch.Path(name + ".qv")});
        ASSERT_EQ(packed.status, kExitOk) << packed.err;
        TJar expected(input.bytes);
        ASSERT_TRUE(library.CompressJar(expected));
        // The command line and TQVDefObj::CompressJar must produce byte-identical frames, not
        // merely output that decodes to the same data.
        EXPECT_TRUE(scratch.Read(name + ".qv") == std::string(expected.view())) << "same frames as CompressJar";

        const CliResult unpacked = RunCli(scratch, name + "-d", {"decompress", scratch.Path(name + ".qv")});
        ASSERT_EQ(unpacked.status, kExitOk) << unpacked.err;
        EXPECT_TRUE(unpacked.out == input.bytes);

        // Standard input to standard output as well.
        const CliResult piped = RunCli(scratch, name + "-p", {"compress"}, input.bytes);
        EXPECT_EQ(piped.status, kExitOk);
        EXPECT_TRUE(piped.out == std::string(expected.view()));
    }
}

TEST(CliProcess, DamagedInputIsRefusedAndLeavesNoOutput) {
    TQVDefObj library;
    TJar good(TestBytes(70000, 4, true));
    ASSERT_TRUE(library.CompressJar(good));
    const std::string frames(good.view());
    std::string badMarker = frames;
    // Each case damages the good frames in the way its name says; the values themselves are taken
    // as given.
    badMarker[2] = 0x11;
    std::string badLength = frames;
    badLength[0] = 1;
    badLength[1] = 0;
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut-off", frames.substr(0, frames.size() - 5)},
        {"half-length-field", frames + "\x07"},
        {"bad-marker", badMarker},
        {"impossible-length", badLength},
        {"not-compressed", "hello, this is plain text and not frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh scratch, so the expected list below contains only the input and
        // the "f" run's capture files: no out.bin and no temporary file.
        Scratch scratch;
        scratch.Write("in.qv", c.bytes);
        const CliResult toFile = RunCli(scratch, "f", {"decompress", scratch.Path("in.qv"), "-o", scratch.Path("out.bin")});
        EXPECT_EQ(toFile.status, kExitDamagedInput);
        EXPECT_NE(toFile.err.find("damaged compressed input"), std::string::npos) << toFile.err;
        EXPECT_EQ(FilesIn(scratch), (std::vector<std::string>{"f.err", "f.in", "f.out", "in.qv"}));
        // This decodes from standard input to standard output; nothing may be written before the
        // damage is found.
        const CliResult toStdout = RunCli(scratch, "s", {"decompress"}, c.bytes);
        EXPECT_EQ(toStdout.status, kExitDamagedInput);
        EXPECT_TRUE(toStdout.out.empty()) << "no partial output on standard output";
    }
}

TEST(CliProcess, DamagedInputKeepsAnExistingOutputFile) {
    Scratch scratch;
    scratch.Write("in.qv", "garbage!");
    scratch.Write("out.bin", "precious");
    // Even with --force, a failed decode must not touch an existing output file.
    EXPECT_EQ(RunCli(scratch, "d", {"decompress", scratch.Path("in.qv"), "-o", scratch.Path("out.bin"), "--force"}).status,
              kExitDamagedInput);
    EXPECT_EQ(scratch.Read("out.bin"), "precious");
}

TEST(CliProcess, MissingInputIsReported) {
    Scratch scratch;
    // A nonexistent input file gives kExitNoInput and a "cannot open" message.
    const CliResult result = RunCli(scratch, "m", {"compress", scratch.Path("nothing-here")});
    EXPECT_EQ(result.status, kExitNoInput);
    EXPECT_NE(result.err.find("cannot open"), std::string::npos);
}

TEST(CliProcess, CompressLeavesAnExistingOutputAloneWithoutForce) {
    Scratch scratch;
    scratch.Write("in.txt", TestBytes(5000, 7, true));
    scratch.Write("out.qv", "precious");
    for (const char* command : {"compress", "decompress"}) {
        // decompress is given plain text here, yet the test expects kExitCannotCreate, so the
        // existing output is refused before the input is decoded. The tag is the command's name.
        const CliResult refused = RunCli(scratch, command, {command, scratch.Path("in.txt"), "-o", scratch.Path("out.qv")});
        EXPECT_EQ(refused.status, kExitCannotCreate) << command << refused.err;
        EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
        EXPECT_EQ(scratch.Read("out.qv"), "precious") << command;
    }
    // With --force the same compress run overwrites the file, so its contents change.
    const CliResult forced =
        RunCli(scratch, "forced", {"compress", scratch.Path("in.txt"), "-o", scratch.Path("out.qv"), "--force"});
    EXPECT_EQ(forced.status, kExitOk) << forced.err;
    EXPECT_NE(scratch.Read("out.qv"), "precious");
}

}  // namespace
}  // namespace corvex::cli::testing
