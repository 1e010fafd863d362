/*
 * Tests WriteLogLine, which appends one stamped line to a log file. After the stamp's slash come
 * the clock digits (4567 for a clock of 1234567, 42 for 42), then ": ", the message and CRLF. A
 * failing path must not throw or create folders, and later writes to a good path must still
 * succeed.
 */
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
    // The file is read in binary mode so that CRLF line endings reach the check unchanged.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(WriteLogLine, AppendsStampedLinesWithCrLf) {
    auto path = std::filesystem::temp_directory_path() / "corvex_trace_test.log";
    // Removed first so that the check sees only this run's lines.
    std::filesystem::remove(path);
    platform::ManualClock clock(1234567);
    WriteLogLine(path.string(), "first");
    clock.Set(42);
    WriteLogLine(path.string(), "");
    std::string text = ReadAll(path);
    std::filesystem::remove(path);

    // Every line needs a stamp with no slash or line break, a slash, the clock part, ": ", the
    // message and CRLF; an empty message still gives a full line.
    std::regex expected(R"(^[^\r\n/]+/4567: first\r\n[^\r\n/]+/42: \r\n$)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;
}

TEST(WriteLogLine, AFailedWriteThrowsNothingMakesNothingAndLaterLinesStillArrive) {
    const auto folder = std::filesystem::temp_directory_path() / "corvex_trace_no_such_folder";
    std::filesystem::remove_all(folder);
    EXPECT_NO_THROW(WriteLogLine((folder / "trace.log").string(), "lost"));
    EXPECT_FALSE(std::filesystem::exists(folder)) << "a trace never makes folders";
    // An empty path is a failing write too, and it must be swallowed.
    EXPECT_NO_THROW(WriteLogLine("", "lost"));

    const auto path = std::filesystem::temp_directory_path() / "corvex_trace_after_failure.log";
    std::filesystem::remove(path);
    WriteLogLine(path.string(), "kept");
    const std::string text = ReadAll(path);
    std::filesystem::remove(path);
    EXPECT_NE(text.find(": kept\r\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvex
