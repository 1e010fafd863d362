// Files beside the test program (the server and the scripts are copied there)
// and child processes whose output the test reads.
#pragma once
#include <windows.h>

#include <string>

namespace corvex::wintest {

// The full path of a file in the folder of this test program.
std::wstring BesideThisProgram(const wchar_t* name);

struct ProcessResult {
    bool finished = false;  // false: it could not start, or outran the deadline and was ended
    DWORD exitCode = 0;
    std::string output;     // standard output and standard error, as written
};

// Runs a command line with its output captured, waiting at most deadlineMs.
ProcessResult RunProcess(const std::wstring& commandLine, DWORD deadlineMs = 60000);

}  // namespace corvex::wintest
