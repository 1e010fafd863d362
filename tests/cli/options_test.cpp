/*
 * Checks ParseCommandLine, which fills an Options value from an argument vector or returns false
 * with a message in error. A table of refused command lines checks that each refusal names its
 * cause by a fragment of the message, so a message can be reworded only if it keeps that fragment.
 * The other tests check the fields set for connect, listen and the filter commands, and that a
 * help request wins wherever it appears. A last table checks which security mode a key, a trust
 * entry or a secret file selects when --mode is absent.
 */
#include <gtest/gtest.h>

#include "cli/options.h"

namespace corvex::cli {
namespace {

// One refused command line. The name becomes the test name, so it must be a valid identifier and
// unique in the table, and errorPart must appear somewhere in the error text.
struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    const char* errorPart;
};

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedCommandLine, GivesAClearError) {
    Options options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(GetParam().arguments, options, error));
    // Only a substring is checked, so the message may carry more context; streaming error prints
    // the whole message when the check fails.
    EXPECT_NE(error.find(GetParam().errorPart), std::string::npos) << error;
}

// The last argument names each case after its name field. Secrets given inline are refused with a
// pointer to the matching file option, and a port is refused both when it is not a number, as with
// 22x, and when it is too large, as with 70000.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedCommandLine,
    ::testing::Values(
        Refused{"NoCommand", {}, "no command"},
        Refused{"UnknownCommand", {"serve"}, "unknown command"},
        Refused{"UnknownOption", {"listen", "--colour"}, "unknown option"},
        Refused{"PasswordOnCommandLine", {"connect", "h", "--password", "x"}, "visible to other users"},
        Refused{"PasswordWithEquals", {"connect", "h", "--password=x"}, "--password-file"},
        Refused{"SecretOnCommandLine", {"listen", "--secret", "x"}, "--secret-file"},
        Refused{"SocksPassword", {"connect", "h", "--socks-password", "x"}, "--socks-password-file"},
        Refused{"ConnectWithoutHost", {"connect"}, "needs a HOST"},
        Refused{"PortNotANumber", {"listen", "--port", "22x"}, "--port must be a number"},
        Refused{"PortTooLarge", {"connect", "h", "70000"}, "PORT must be a number"},
        Refused{"BadMode", {"listen", "--mode", "rsa"}, "plain, secret or public"},
        Refused{"MissingValue", {"listen", "--users"}, "needs a value"},
        Refused{"FlagWithValue", {"listen", "--once=yes"}, "takes no value"},
        Refused{"SessionOptionOnFilter", {"compress", "--json"}, "does not apply"},
        Refused{"FilterOptionOnSession", {"listen", "--out", "x"}, "does not apply"},
        Refused{"KeygenToStdout", {"keygen"}, "needs --out"},
        Refused{"OnceOnConnect", {"connect", "h", "--once"}, "belongs to listen"},
        Refused{"UsersOnConnect", {"connect", "h", "--users", "u"}, "belongs to listen"},
        Refused{"UserOnListen", {"listen", "--user", "ann"}, "belongs to connect"},
        Refused{"SocksWithoutPort", {"connect", "h", "--socks", "proxy"}, "HOST:PORT"},
        Refused{"ExtraArgument", {"connect", "h", "1", "2"}, "unexpected argument"},
        Refused{"KeyWithPlainMode", {"connect", "h", "--mode", "plain", "--key", "k"}, "need --mode public"},
        Refused{"TrustWithSecretMode", {"listen", "--mode", "secret", "--trust", "F"}, "need --mode public"},
        Refused{"SecretFileWithPublicMode", {"listen", "--mode", "public", "--secret-file", "s"}, "need --mode secret"},
        Refused{"KeyAndSecretFile", {"listen", "--key", "k", "--secret-file", "s"}, "only one of them"}),
    [](const auto& info) { return info.param.name; });

TEST(Options, ConnectTakesHostPortAndSessionOptions) {
    Options o;
    std::string error;
    // --trust is given once as a separate value and once in the --trust=B form; both append, so
    // trusted holds A then B in that order. The SOCKS address p:1080 is split at the colon into
    // server p and port 1080.
    ASSERT_TRUE(ParseCommandLine({"connect", "example.org", "4000", "--mode", "public", "--key", "k", "--trust", "A",
                                  "--trust=B", "--user", "ann", "--compress", "--json", "--socks", "p:1080",
                                  "--socks-version", "4", "--connect-timeout", "9", "--idle-timeout", "8"},
                                 o, error))
        << error;
    EXPECT_EQ(o.command, Command::Connect);
    EXPECT_EQ(o.host, "example.org");
    EXPECT_EQ(o.port, 4000);
    // Mode 2 goes with --mode public, matching the implied-mode table below.
    EXPECT_EQ(o.mode, 2);
    EXPECT_EQ(o.keyFile, "k");
    EXPECT_EQ(o.trusted, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(o.user, "ann");
    EXPECT_TRUE(o.compressPieces);
    EXPECT_TRUE(o.json);
    EXPECT_EQ(o.socksServer, "p");
    EXPECT_EQ(o.socksPort, 1080);
    EXPECT_EQ(o.socksVersion, 4);
    EXPECT_EQ(o.connectTimeoutSeconds, 9);
    EXPECT_EQ(o.idleTimeoutSeconds, 8);
    // No --protocol was given, so this is the default protocol name.
    EXPECT_EQ(o.protocol, "QUORVANE_SOCKETS");
}

TEST(Options, ListenDefaultsAndNoInputImpliesHold) {
    Options o;
    std::string error;
    // --no-input alone turns hold on, as the expectation below shows; port, mode and downloads
    // keep their defaults because none was given.
    ASSERT_TRUE(ParseCommandLine({"listen", "--no-input", "--once"}, o, error)) << error;
    EXPECT_EQ(o.port, 2222);
    EXPECT_EQ(o.mode, 0);
    EXPECT_TRUE(o.once);
    EXPECT_TRUE(o.hold);
    EXPECT_EQ(o.downloads, "Downloads");
}

TEST(Options, FiltersTakeInputAndOutput) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine({"decompress", "in.qv", "-o", "out.bin"}, o, error)) << error;
    EXPECT_EQ(o.command, Command::Decompress);
    EXPECT_EQ(o.input, "in.qv");
    EXPECT_EQ(o.output, "out.bin");
    // The same Options is parsed again and output comes back empty, so each parse starts from
    // default values instead of keeping the earlier -o.
    ASSERT_TRUE(ParseCommandLine({"compress", "-"}, o, error)) << error;
    EXPECT_EQ(o.input, "-");
    EXPECT_TRUE(o.output.empty());
}

TEST(Options, HelpAnywhere) {
    Options o;
    std::string error;
    // connect without a HOST would be refused, yet with --help the parse succeeds and the command
    // is Help.
    ASSERT_TRUE(ParseCommandLine({"connect", "--help"}, o, error));
    EXPECT_EQ(o.command, Command::Help);
    ASSERT_TRUE(ParseCommandLine({"-h"}, o, error));
    EXPECT_EQ(o.command, Command::Help);
}

// Expected mode per command line: 0 plain, 1 secret, 2 public, as the cases pair them with their
// options.
struct ImpliedMode {
    const char* name;
    std::vector<std::string> arguments;
    std::int32_t mode;
};

class OptionsMode : public ::testing::TestWithParam<ImpliedMode> {};

// Keys or a secret given without --mode used to run a plain session.
TEST_P(OptionsMode, KeysAndSecretsImplyTheirMode) {
    Options o;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(GetParam().arguments, o, error)) << error;
    EXPECT_EQ(o.mode, GetParam().mode);
}

// An explicit --mode that agrees with the implied one is accepted; combinations that disagree are
// in the refused table above.
INSTANTIATE_TEST_SUITE_P(Table, OptionsMode,
                         ::testing::Values(ImpliedMode{"Nothing", {"listen"}, 0},
                                           ImpliedMode{"Key", {"listen", "--key", "k"}, 2},
                                           ImpliedMode{"Trust", {"connect", "h", "--trust", "F"}, 2},
                                           ImpliedMode{"TrustFile", {"connect", "h", "--trust-file", "t"}, 2},
                                           ImpliedMode{"SecretFile", {"connect", "h", "--secret-file", "s"}, 1},
                                           ImpliedMode{"ExplicitSecret", {"connect", "h", "--mode", "secret"}, 1},
                                           ImpliedMode{"ExplicitAndImplied", {"listen", "--mode", "public", "--key", "k"}, 2}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvex::cli
