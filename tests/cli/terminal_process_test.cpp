// corvex-cli on a pseudo-terminal: what a user at a terminal sees.
#include <gtest/gtest.h>

#include "cli/exit_status.h"
#include "cli_process.h"
#include "support/closed_port.h"

namespace corvex::cli::testing {
namespace {

struct PromptCase {
    const char* name;
    std::vector<std::string> arguments;  // after "connect 127.0.0.1 PORT"
    const char* prompt;
};

class CliPrompt : public ::testing::TestWithParam<PromptCase> {};

// The prompts are built from the user names; a prompt that was only a view of
// that temporary text printed freed heap memory instead.
TEST_P(CliPrompt, PromptTextSurvivesUntilTheTerminalIsAsked) {
    Scratch scratch;
    corvex::testing::ClosedPort closed;
    ASSERT_NE(closed.port(), 0);
    std::vector<std::string> arguments = {"connect", "127.0.0.1", std::to_string(closed.port())};
    arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    const CliResult result = RunOnTerminal(scratch, "prompt", arguments);
    if (result.status == -1) GTEST_SKIP() << "no pseudo-terminal runner (script) on this system";
    EXPECT_NE(result.out.find(GetParam().prompt), std::string::npos) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CliPrompt,
    ::testing::Values(PromptCase{"SignInPassword", {"--user", "annabelle-longname"}, "Password for annabelle-longname: "},
                      PromptCase{"SocksPassword",
                                 {"--socks", "127.0.0.1:9", "--socks-user", "proxyuser-longname"},
                                 "SOCKS password for proxyuser-longname: "}),
    [](const auto& info) { return std::string(info.param.name); });

// The progress line used to show only a percentage: a user could not tell
// how fast a transfer went or how long it would take.
TEST(CliProgress, TerminalShowsRateAndTimeLeftForAnUpload) {
    Scratch scratch;
    scratch.Write("out/big.bin", TestBytes(std::size_t{8} << 20, 9));
    ListenerProcess listener(scratch, {"--allow-guests"});
    ASSERT_NE(listener.port(), 0);
    const CliResult sender = RunOnTerminal(scratch, "sender", {"connect", "127.0.0.1", std::to_string(listener.port())},
                                           "/send " + scratch.Path("out/big.bin") + "\n");
    const CliResult served = listener.Wait();
    if (sender.status == -1) GTEST_SKIP() << "no pseudo-terminal runner (script) on this system";
    EXPECT_NE(sender.out.find("big.bin ["), std::string::npos) << sender.out;
    EXPECT_NE(sender.out.find("of 8.0 MiB, "), std::string::npos) << sender.out;
    EXPECT_NE(sender.out.find("/s, 0:"), std::string::npos) << "a rate and the time left" << sender.out;
    EXPECT_EQ(served.status, kExitOk) << served.out << served.err;
}

}  // namespace
}  // namespace corvex::cli::testing
