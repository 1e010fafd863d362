// corvex-cli on a pseudo-terminal: what a user at a terminal sees.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace corvex::cli::testing
