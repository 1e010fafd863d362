// A minimal in-process server: a class factory and one object with one
// interface beyond IUnknown.
#include <atomic>
#include <new>

#include "test_server.h"

namespace {

// Counts objects of both classes that are constructed and not yet destroyed; StandinLiveCount
// returns it.
std::atomic<LONG> live{0};

template <typename Interface>
class Counted : public Interface {
public:
    Counted() { ++live; }
    virtual ~Counted() { --live; }
    ULONG AddRef() override { return ++references_; }
    // References are atomic, and the object deletes itself when the count reaches zero.
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // Answers only IUnknown and the class's own interface, adding a reference on success; the out
    // pointer is nulled first, so a failure leaves null.
    HRESULT Give(REFIID iid, const IID& own, void** object) {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid != IID_IUnknown && iid != own) return E_NOINTERFACE;
        *object = static_cast<Interface*>(this);
        AddRef();
        return S_OK;
    }

private:
    std::atomic<ULONG> references_{1};
};

class AnswerObject final : public Counted<IStandinAnswer> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return Give(iid, IID_IStandinAnswer, object); }
    LONG Answer() override { return kStandinAnswer; }
};

class Factory final : public Counted<IClassFactory> {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override { return Give(iid, IID_IClassFactory, object); }
    HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* made = new (std::nothrow) AnswerObject;
        if (made == nullptr) return E_OUTOFMEMORY;
        // made starts with 1 reference, and a successful QueryInterface adds the caller's. The
        // Release then drops the creation reference: 1 → 2 → 1 on success, or 1 → 0, deleting the
        // object, on failure.
        const HRESULT result = made->QueryInterface(iid, object);
        made->Release();
        return result;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Only CLSID_StandinTestObject is served; any other class gets CLASS_E_CLASSNOTAVAILABLE.
    if (clsid != CLSID_StandinTestObject) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory;
    if (factory == nullptr) return E_OUTOFMEMORY;
    // Same pattern as CreateInstance, so a factory the caller does not receive is deleted at once.
    const HRESULT result = factory->QueryInterface(iid, object);
    factory->Release();
    return result;
}

extern "C" __attribute__((visibility("default"))) LONG StandinLiveCount() { return live.load(); }
