/*
 * Creates SocketLibrary objects for COM activation and counts server locks. A single factory lives
 * as a function-local static, CreateInstance hands each new object out through that object's
 * QueryInterface, and ServerIdle combines the live object count with the lock count to decide
 * whether the server may unload.
 */
#include "automation/class_factory.h"

#include <atomic>
#include <new>

#include "automation/failure.h"
#include "automation/socket_library.h"

namespace corvex::automation {
namespace {

// Incremented and decremented by LockServer and read by ServerIdle.
std::atomic<long> server_locks{0};

class TSocketLibraryFactory final : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Fixed counts: the factory is static and no Release frees it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // Aggregation is refused, with *object already set to null.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        TSocketLibrary* created = nullptr;
        // Construction runs inside GuardedCall; on failure its HRESULT is returned and *object
        // stays null.
        const HRESULT made = GuardedCall([&] { created = new TSocketLibrary(); });
        if (FAILED(made)) return made;
        // The new object holds one reference: QueryInterface adds the caller's,
        // and this Release drops ours (freeing the object if iid is refused).
        const HRESULT hr = created->QueryInterface(iid, object);
        created->Release();
        return hr;
    }

    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        if (lock)
            ++server_locks;
        else
            --server_locks;
        return S_OK;
    }
};

}  // namespace

IClassFactory& SocketLibraryFactory() {
    static TSocketLibraryFactory factory;
    return factory;
}

// The lock count is compared with <= 0, so more unlocks than locks still count as idle.
bool ServerIdle() { return TSocketLibrary::LiveObjects() == 0 && server_locks.load() <= 0; }

}  // namespace corvex::automation
