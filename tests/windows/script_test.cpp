// VBScript and JScript hosts (cscript) creating the object by its ProgID and
// calling the members that need no engine pass. Each script prints its own
// closing line only when all its checks held.
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"

namespace corvex::wintest {
namespace {

class ScriptHost : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const ProcessResult registered = RunProcess(L"regsvr32.exe /s \"" + Server() + L"\"");
        ASSERT_TRUE(registered.finished && registered.exitCode == 0) << registered.output;
    }
    static void TearDownTestSuite() { RunProcess(L"regsvr32.exe /u /s \"" + Server() + L"\""); }
    static std::wstring Server() { return BesideThisProgram(L"corvex.dll"); }
};

struct ScriptRow {
    const wchar_t* file;
    const char* closingLine;
};

void PrintTo(const ScriptRow& row, std::ostream* out) { *out << row.closingLine; }

class ScriptRuns : public ScriptHost, public ::testing::WithParamInterface<ScriptRow> {};

TEST_P(ScriptRuns, EveryCheckHoldsAndTheClosingLineIsPrinted) {
    const ScriptRow& row = GetParam();
    const ProcessResult run = RunProcess(L"cscript.exe //nologo \"" + BesideThisProgram(row.file) + L"\"");
    ASSERT_TRUE(run.finished) << "the script did not end: " << run.output;
    EXPECT_EQ(run.output.find("FAIL"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(row.closingLine), std::string::npos)
        << "no closing line " << row.closingLine << "; output:\n"
        << run.output;
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptRuns,
                         ::testing::Values(ScriptRow{L"members.vbs", "VBS-OK"}, ScriptRow{L"members.js", "JS-OK"}),
                         [](const auto& info) { return std::string(info.param.closingLine[0] == 'V' ? "VBScript" : "JScript"); });

}  // namespace
}  // namespace corvex::wintest
