// The one event sink of the demonstration program: an IDispatch that answers
// for ISocketLibraryEvents and hands every event to a TLibraryEvents.
//
// Ownership: reference counted as COM asks; the library holds a reference
// while the sink is connected, its creator holds the first one. The target
// must outlive the connection. Thread: the library's.
// Failure: an event with missing or mistyped arguments is answered with
// DISP_E_BADPARAMCOUNT or DISP_E_TYPEMISMATCH and not passed on.
#pragma once
#include "demo/core/library_events.h"

namespace corvex::demo {

class TEventSink final : public IDispatch {
public:
    explicit TEventSink(TLibraryEvents& target) : target_(target) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError) override;

private:
    ~TEventSink() = default;
    HRESULT Deliver(DISPID id, const DISPPARAMS& params);
    HRESULT DeliverRequest(const DISPPARAMS& params);

    TLibraryEvents& target_;
    ULONG references_ = 1;
};

}  // namespace corvex::demo
