// Registration on Linux: the class and its ProgID are recorded for the
// current user, where the stand-in's CoCreateInstance finds them.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>

#include "automation/server_exports.h"
#include "automation/standin/class_registry.h"
#include "corvex/socket_library.h"

namespace {

// The absolute path of the shared library this code was loaded from. Only its
// folder is resolved; the file keeps the name it was loaded by, so a library
// loaded through its soname link (libcorvex.so.1) is recorded under that link
// and the record survives an upgrade that replaces the versioned file behind it.
bool ServerPath(std::string& path) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr) return false;
    const std::string loaded = info.dli_fname;
    const std::size_t slash = loaded.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : loaded.substr(0, slash + 1);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) == nullptr) return false;
    path = resolved;
    if (path.back() != '/') path += '/';
    path += loaded.substr(slash == std::string::npos ? 0 : slash + 1);
    return true;
}

}  // namespace

extern "C" HRESULT DllRegisterServer() {
    try {
        corvex::standin::ClassRecord record;
        record.clsid = CLSID_SocketLibrary;
        record.progId = "qvSocketLibrary.SocketLibrary";
        record.description = "SocketLibrary Object";
        record.threadingModel = "Apartment";
        if (!ServerPath(record.server)) return SELFREG_E_CLASS;
        return corvex::standin::RegisterClass(record);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

extern "C" HRESULT DllUnregisterServer() {
    try {
        return corvex::standin::UnregisterClass(CLSID_SocketLibrary);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}
