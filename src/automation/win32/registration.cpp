// Self-registration of corvex.dll: the class, its ProgID and the type library
// embedded in the server, and nothing else, so that unregistering removes
// exactly what registering wrote.
#include <string>

#include "automation/server_exports.h"
#include "automation/win32/module_path.h"
#include "corvex/socket_library.h"

namespace {

constexpr wchar_t kDescription[] = L"SocketLibrary Object";
constexpr wchar_t kProgId[] = L"qvSocketLibrary.SocketLibrary";
constexpr wchar_t kThreadingModel[] = L"Apartment";
constexpr wchar_t kVersion[] = L"3.0";
constexpr WORD kMajorVersion = 3;
constexpr WORD kMinorVersion = 0;
constexpr LCID kLibraryLocale = 0x409;

std::wstring GuidText(const GUID& guid) {
    wchar_t text[40];
    StringFromGUID2(guid, text, 40);
    return text;
}

std::wstring ClassKey() { return L"CLSID\\" + GuidText(CLSID_SocketLibrary); }

std::wstring LibraryVersionKey() { return L"TypeLib\\" + GuidText(LIBID_qvSocketLibrary) + L"\\" + kVersion; }

// The library is registered for locale 0x409; callers that ask for the
// neutral locale (cross-apartment marshalling) look only under locale 0.
std::wstring NeutralLocaleKey() { return LibraryVersionKey() + L"\\0"; }

bool KeyExists(const std::wstring& key) {
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
    RegCloseKey(handle);
    return true;
}

// Writes the default value (and one named value, when given) of HKCR\key.
bool WriteKey(const std::wstring& key, const std::wstring& value, const wchar_t* name = nullptr,
              const wchar_t* named = nullptr) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr) !=
        ERROR_SUCCESS)
        return false;
    auto put = [&](const wchar_t* valueName, const std::wstring& text) {
        const auto bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        return RegSetValueExW(handle, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes) ==
               ERROR_SUCCESS;
    };
    bool ok = put(nullptr, value);
    if (ok && name != nullptr) ok = put(name, named);
    RegCloseKey(handle);
    return ok;
}

// Removes HKCR\key with all its subkeys; a key that is already gone is fine.
bool RemoveTree(const std::wstring& key) {
    const LSTATUS status = RegDeleteTreeW(HKEY_CLASSES_ROOT, key.c_str());
    return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

bool RegisterClassKeys(const std::wstring& server) {
    const std::wstring key = ClassKey();
    return WriteKey(key, kDescription) &&
           WriteKey(key + L"\\InprocServer32", server, L"ThreadingModel", kThreadingModel) &&
           WriteKey(key + L"\\ProgID", kProgId) && WriteKey(key + L"\\TypeLib", GuidText(LIBID_qvSocketLibrary)) &&
           WriteKey(key + L"\\Version", kVersion) && WriteKey(kProgId, kDescription) &&
           WriteKey(std::wstring(kProgId) + L"\\CLSID", GuidText(CLSID_SocketLibrary));
}

HRESULT RegisterLibrary(const std::wstring& server) {
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(server.c_str(), REGKIND_NONE, &library);
    if (FAILED(hr)) return hr;
    // RegisterTypeLib records the library and the interfaces it describes
    // (it takes the path as a writable string but does not change it).
    std::wstring path = server;
    hr = RegisterTypeLib(library, path.data(), nullptr);
    library->Release();
    if (FAILED(hr)) return hr;
    return WriteKey(NeutralLocaleKey() + L"\\win64", server) ? S_OK : E_FAIL;
}

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    try {
        const std::wstring server = corvex::automation::ServerModulePath();
        if (server.empty()) return SELFREG_E_CLASS;
        HRESULT hr = S_OK;
        if (FAILED(RegisterLibrary(server)))
            hr = SELFREG_E_TYPELIB;
        else if (!RegisterClassKeys(server))
            hr = SELFREG_E_CLASS;
        // Half a registration would point hosts at a class they cannot use.
        if (FAILED(hr)) DllUnregisterServer();
        return hr;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    try {
        const bool classRemoved = RemoveTree(ClassKey()) && RemoveTree(kProgId);
        // The neutral-locale key goes first: the system removes the library's
        // version key only once nothing of ours is left under it.
        bool libraryRemoved = RemoveTree(NeutralLocaleKey());
        // Unregistering what is not registered succeeds, as it does for the
        // class; the system's call would refuse it.
        if (libraryRemoved && KeyExists(LibraryVersionKey()))
            libraryRemoved = SUCCEEDED(
                UnRegisterTypeLib(LIBID_qvSocketLibrary, kMajorVersion, kMinorVersion, kLibraryLocale, SYS_WIN64));
        if (!classRemoved) return SELFREG_E_CLASS;
        return libraryRemoved ? S_OK : SELFREG_E_TYPELIB;
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
