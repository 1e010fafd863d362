// Type information from the type library embedded in the server (resource 1).
// The library is opened on every request rather than cached: an ITypeInfo is
// handed to callers of any apartment, and the system keeps loaded libraries
// in its own cache, so a second open costs little.
#include "automation/type_info.h"

#include <string>

#include "automation/win32/module_path.h"
#include "corvex/socket_library.h"

namespace corvex::automation {

UINT TypeInfoCount() { return 1; }

HRESULT LoadTypeInfo(ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    try {
        const std::wstring path = ServerModulePath();
        if (path.empty()) return TYPE_E_CANTLOADLIBRARY;
        ITypeLib* library = nullptr;
        HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
        if (FAILED(hr)) return hr;
        hr = library->GetTypeInfoOfGuid(IID_ISocketLibrary, info);
        library->Release();
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

}  // namespace corvex::automation
