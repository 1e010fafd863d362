// Loading and unloading of corvex.dll: the socket layer is started once per
// load, so a process that cannot use sockets fails to load the server at once
// instead of failing later inside a member. The socket code starts its own
// use of the layer too; the system counts starts, and each is matched here or
// left to the end of the process.
#include <winsock2.h>
#include <windows.h>

namespace {

// Every socket call the engine makes exists in version 1.1.
constexpr WORD kSocketVersion = MAKEWORD(1, 1);

bool StartSocketLayer() {
    WSADATA data;
    const int error = WSAStartup(kSocketVersion, &data);
    if (error == 0) return true;
    OutputDebugStringA("WSAStartup error");
    SetLastError(static_cast<DWORD>(error));
    return false;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
        case DLL_PROCESS_ATTACH:
            return StartSocketLayer() ? TRUE : FALSE;
        case DLL_PROCESS_DETACH:
            // At process exit (reserved not null) other threads are already
            // gone and the layer's state may be half torn down: the system
            // releases it with the process. Only an unload by FreeLibrary
            // gives back this load's start.
            if (reserved == nullptr) WSACleanup();
            return TRUE;
        default:
            return TRUE;
    }
}
