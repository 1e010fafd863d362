// Windows: corvex.dll from beside the test program, registered in the user's
// registry (under Wine: the prefix's) as regsvr32 would, on a thread that
// joined a single-threaded apartment.
#include <windows.h>

#include "corvex/socket_library.h"
#include "registration.h"

namespace corvex::demo::testing {
namespace {

HRESULT RegisterServerBesideUs() {
    HMODULE server = LoadLibraryW(CORVEX_SERVER_PATH);
    if (server == nullptr) return HRESULT_FROM_WIN32(GetLastError());
    // Through void*: the entry point's type is not GetProcAddress's.
    auto entry = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
        reinterpret_cast<void*>(GetProcAddress(server, "DllRegisterServer")));
    const HRESULT result = entry != nullptr ? entry() : E_FAIL;
    FreeLibrary(server);
    return result;
}

}  // namespace

bool RegisterLibrary() {
    static const bool registered = [] {
        const HRESULT joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return SUCCEEDED(joined) && RegisterServerBesideUs() == S_OK;
    }();
    return registered;
}

}  // namespace corvex::demo::testing
