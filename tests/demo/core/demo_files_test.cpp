/*
 * Checks that ReplaceExe swaps the first .exe in a file name for the given extension, in any
 * letter case and even inside a longer extension. It appends the extension when there is no .exe,
 * and it leaves folder names alone.
 */
#include "demo/core/demo_files.h"

#include <gtest/gtest.h>

namespace corvex::demo {
namespace {

TEST(DemoFiles, ReplaceExeChangesTheFirstExeInAnyLetterCaseOrAddsTheExtension) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"corvexdemo.exe", "corvexdemo.conf"},
        {"CorvexDemo.EXE", "CorvexDemo.conf"},
        {"corvexdemo", "corvexdemo.conf"},
        {"demo.exe.exe", "demo.conf.exe"},  // the first occurrence only
        {"my.exec", "my.confc"},            // wherever it stands
        {"/opt/x.exe/corvexdemo", "/opt/x.exe/corvexdemo.conf"},  // folders are not names
    };
    for (const auto& row : cases) EXPECT_EQ(ReplaceExe(row.in, u".conf"), std::filesystem::path(row.out)) << row.in;
}

}  // namespace
}  // namespace corvex::demo
