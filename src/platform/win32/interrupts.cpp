#include "platform/interrupts.h"

#include <windows.h>

namespace corvex::platform {
namespace {

std::function<void(int)>& Handler() {
    static std::function<void(int)> handler;
    return handler;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
    // Windows runs this on a thread of its own; close and log-off requests
    // end the process when it returns, so only the two keys are taken.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    Handler()(event == CTRL_C_EVENT ? 130 : 143);
    return TRUE;
}

}  // namespace

void CatchInterrupts(std::function<void(int status)> handler) {
    Handler() = std::move(handler);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

}  // namespace corvex::platform
