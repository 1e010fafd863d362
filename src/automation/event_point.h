// The connection point for ISocketLibraryEvents. Sinks live in slots: a sink
// that connects takes the first free slot (its cookie is the slot number + 1),
// a sink that disconnects leaves its slot free. Any number of sinks.
//
// Raise visits the slots in order and calls each connected sink's Invoke with
// the event's DISPID, so every raising reaches each sink exactly once even when
// a sink connects, disconnects or raises further events meanwhile (each raising
// keeps its own place). A sink whose call fails stops the raising: the sinks
// after it do not receive that event, and the failure is thrown as a ComFailure
// for the engine step that raised the event.
//
// The point is part of its owner: its references are the owner's.
#pragma once
#include <vector>

#include "corvex/com.h"

namespace corvex::automation {

class TEventPoint final : public IConnectionPoint {
public:
    explicit TEventPoint(IConnectionPointContainer& owner) : owner_(owner) {}
    ~TEventPoint();
    TEventPoint(const TEventPoint&) = delete;
    TEventPoint& operator=(const TEventPoint&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override;
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override;
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override;
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override;
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override;

    // arguments: in the usual reverse order. Throws ComFailure.
    void Raise(DISPID event, VARIANT* arguments, UINT count);
    // Disconnects every sink (the object is going away).
    void DisconnectAll();

private:
    IConnectionPointContainer& owner_;
    std::vector<IDispatch*> sinks_;  // null: a free slot
};

}  // namespace corvex::automation
