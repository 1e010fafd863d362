// Objects whose reference count tests can read, to see that the stand-in
// takes and releases exactly the references it should.
#pragma once
#include "corvex/com.h"

namespace corvex::standin::test {

template <typename Interface>
class Counted : public Interface {
public:
    ULONG references = 1;

    HRESULT QueryInterface(REFIID, void** object) override {
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++references; }
    // Never deletes: the test owns the object on its stack.
    ULONG Release() override { return --references; }
};

using CountedUnknown = Counted<IUnknown>;

class CountedDispatch : public Counted<IDispatch> {
public:
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

}  // namespace corvex::standin::test
