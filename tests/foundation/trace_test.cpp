#include "foundation/trace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/clock.h"

namespace corvex {
namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WriteLogLine, AppendsStampedLinesWithCrLf) {
    auto path = std::filesystem::temp_directory_path() / "corvex_trace_test.log";
    std::filesystem::remove(path);
    platform::ManualClock clock(1234567);
    WriteLogLine(path.string(), "first");
    clock.Set(42);
    WriteLogLine(path.string(), "");
    std::string text = ReadAll(path);
    std::filesystem::remove(path);

    std::regex expected(R"(^[^\r\n/]+/4567: first\r\n[^\r\n/]+/42: \r\n$)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(WriteLogLine, SwallowsFailures) {
    WriteLogLine("/nonexistent-folder/x/trace.log", "lost");
    WriteLogLine("", "lost");
    SUCCEED();
}

}  // namespace
}  // namespace corvex
