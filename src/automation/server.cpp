// The in-process server's entry points that are the same on every platform.
// Registration is platform work (win32/, linux/).
#include "automation/class_factory.h"
#include "automation/server_exports.h"
#include "corvex/socket_library.h"

using corvex::automation::ServerIdle;
using corvex::automation::SocketLibraryFactory;

extern "C" CORVEX_EXPORT HRESULT STDAPICALLTYPE_CORVEX DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_SocketLibrary)) return CLASS_E_CLASSNOTAVAILABLE;
    return SocketLibraryFactory().QueryInterface(iid, object);
}

extern "C" CORVEX_EXPORT HRESULT STDAPICALLTYPE_CORVEX DllCanUnloadNow() { return ServerIdle() ? S_OK : S_FALSE; }
