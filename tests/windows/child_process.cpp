/*
 * Locates files next to the running executable and runs a child process whose standard output and
 * standard error share one anonymous pipe. RunProcess creates the pipe, gives the child only the
 * write end, and closes the parent's copy of that end right after CreateProcessW. It then
 * alternates two steps until the child exits or the deadline passes: draining the read end, and
 * waiting 20 ms on the process handle. Drain reads only as many bytes as PeekNamedPipe reports are
 * waiting, so it never blocks on a pipe that is still open but empty.
 */
#include "child_process.h"

#include <vector>

namespace corvex::wintest {

std::wstring BesideThisProgram(const wchar_t* name) {
    // 32768 wide characters is the longest path Windows allows, so GetModuleFileNameW does not
    // truncate the path here.
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // The returned length excludes the terminator, so this drops the unused zeros; if the call
    // fails, the length is 0 and the path becomes empty.
    path.resize(length);
    // When there is no separator, find_last_of returns npos, and npos + 1 wraps to 0, so only the
    // name is returned; for a path ending in "\\bin\\t.exe", the text up to and including the last
    // backslash is kept.
    return path.substr(0, path.find_last_of(L"\\/") + 1) + name;
}

namespace {

void Drain(HANDLE pipe, std::string& output) {
    DWORD waiting = 0;
    // The loop ends when nothing is waiting or when the peek fails, for example once the pipe is
    // broken.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
        std::vector<char> chunk(waiting);
        DWORD got = 0;
        if (!ReadFile(pipe, chunk.data(), waiting, &got, nullptr) || got == 0) return;
        output.append(chunk.data(), got);
    }
}

}  // namespace

ProcessResult RunProcess(const std::wstring& commandLine, DWORD deadlineMs) {
    ProcessResult result;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return result;
    // Only the write end is inherited by the child; the read end stays with the parent.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // After this, the child holds the only write end. This also runs when CreateProcessW failed,
    // so the handle is not left open.
    CloseHandle(writeEnd);
    if (started) {
        const ULONGLONG deadline = GetTickCount64() + deadlineMs;
        for (;;) {
            Drain(readEnd, result.output);
            if (WaitForSingleObject(process.hProcess, 20) == WAIT_OBJECT_0) {
                // A second drain picks up output written between the last drain and the child's
                // exit.
                Drain(readEnd, result.output);
                // finished becomes true only if the exit code could be read; a process that times
                // out skips this line and keeps finished false.
                result.finished = GetExitCodeProcess(process.hProcess, &result.exitCode) != 0;
                break;
            }
            if (GetTickCount64() > deadline) {
                // Ending the process sets its exit code to 1, but result.exitCode keeps its
                // default of 0 and finished stays false.
                TerminateProcess(process.hProcess, 1);
                break;
            }
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    return result;
}

}  // namespace corvex::wintest
