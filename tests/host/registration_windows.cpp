// Windows: the server is the registered corvex.dll, loaded by COM; the test
// registers it from its build path first, as regsvr32 would.
#include <gtest/gtest.h>

#include <chrono>

#include "host.h"

namespace host {
namespace {

HRESULT CallServer(const char* entry) {
    HMODULE server = LoadLibraryW(CORVEX_SERVER_PATH);
    if (server == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    // Through void*: the entry point's type is not GetProcAddress's.
    auto function =
        reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(server, entry)));
    const HRESULT hr = function != nullptr ? function() : E_FAIL;
    FreeLibrary(server);
    return hr;
}

}  // namespace

HRESULT CallRegisterServer() { return CallServer("DllRegisterServer"); }
HRESULT CallUnregisterServer() { return CallServer("DllUnregisterServer"); }

void RegisterServer() {
    static const bool registered = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return CallRegisterServer() == S_OK;
    }();
    ASSERT_TRUE(registered);
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return true;
}

void PumpFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, ms + 1000);
}

}  // namespace host
