// Activation for hosts: the class file names the library that serves a class;
// the library is loaded and its class factory asked. Loaded libraries stay
// loaded for the life of the process, because objects and factories they
// handed out may outlive any count we could keep of them.
#include <dlfcn.h>

#include <new>
#include <string>

#include "automation/standin/class_registry.h"
#include "automation/standin/error_report.h"
#include "automation/standin/guid_text.h"
#include "platform/text.h"

using namespace corvex::standin;

namespace {

using GetClassObjectEntry = HRESULT (*)(REFCLSID clsid, REFIID iid, void** object);

std::u16string_view TextOf(LPCOLESTR text) { return text == nullptr ? std::u16string_view() : text; }

// The entry point of the server recorded for the class, or the failure.
HRESULT FindEntry(REFCLSID clsid, GetClassObjectEntry* entry) {
    ClassRecord record;
    if (const HRESULT result = FindClass(clsid, &record); FAILED(result)) return result;
    if (record.server.empty() || record.server.front() != '/') {
        ReportError("the class " + GuidToText(clsid) + " is not used: its server path is not absolute");
        return REGDB_E_CLASSNOTREG;
    }
    void* library = dlopen(record.server.c_str(), RTLD_NOW);
    if (library == nullptr) {
        const char* why = dlerror();
        ReportError("cannot load " + record.server + ": " + (why != nullptr ? why : "unknown reason"));
        return CO_E_DLLNOTFOUND;
    }
    void* symbol = dlsym(library, "DllGetClassObject");
    if (symbol == nullptr) {
        ReportError(record.server + " has no DllGetClassObject");
        return CO_E_ERRORINDLL;
    }
    *entry = reinterpret_cast<GetClassObjectEntry>(symbol);
    return S_OK;
}

}  // namespace

HRESULT CoInitialize(PVOID) { return S_OK; }
HRESULT CoInitializeEx(PVOID, DWORD) { return S_OK; }
void CoUninitialize() {}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) try {
    if (progId == nullptr || clsid == nullptr) return E_INVALIDARG;
    return FindProgId(corvex::platform::WideToUtf8(TextOf(progId)), clsid);
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, PVOID, REFIID iid, void** object) try {
    if (object == nullptr) return E_INVALIDARG;
    *object = nullptr;
    if (!(context & CLSCTX_INPROC_SERVER)) {
        ReportError("only in-process servers can be activated here");
        return REGDB_E_CLASSNOTREG;
    }
    GetClassObjectEntry entry = nullptr;
    if (const HRESULT result = FindEntry(clsid, &entry); FAILED(result)) return result;
    return entry(clsid, iid, object);
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT result = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(result)) return result;
    result = factory->CreateInstance(outer, iid, object);
    factory->Release();
    return result;
}
