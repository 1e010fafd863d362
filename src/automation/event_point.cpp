/*
 * Implements the connection point for the library's event interface. Advise keeps one IDispatch
 * reference per sink in a slot vector and returns slot plus one as the cookie, Unadvise clears and
 * releases that slot, and Raise calls Invoke on each filled slot in order. AddRef and Release
 * forward to the owning container, so handing out the point or its container counts against the
 * owner. A failed sink call becomes a ComFailure whose text includes the sink's description and
 * the status in hex.
 */
#include "automation/event_point.h"

#include <cstdio>
#include <string>

#include "automation/failure.h"
#include "automation/text.h"
#include "corvex/socket_library.h"
#include "platform/text.h"

namespace corvex::automation {
namespace {

// Keeps a sink alive while it is called: it may disconnect itself.
class Held {
public:
    explicit Held(IDispatch* sink) : sink_(sink) { sink_->AddRef(); }
    ~Held() { sink_->Release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    IDispatch* sink_;
};

std::string FailureText(DISPID event, HRESULT code, const EXCEPINFO& info) {
    std::string text = "Event sink failed on event " + std::to_string(event);
    if (info.bstrDescription != nullptr) text += ": " + platform::WideToUtf8(FromBstr(info.bstrDescription));
    char hex[16];
    // Eight hex digits, zero-padded: a code of 0x80004005 ends the text with "(0x80004005)".
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(code));
    return text + " (0x" + hex + ")";
}

// SysFreeString ignores null, so fields the sink left unset need no check.
void FreeExceptionInfo(EXCEPINFO& info) {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
}

}  // namespace

TEventPoint::~TEventPoint() { DisconnectAll(); }

HRESULT TEventPoint::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT TEventPoint::GetConnectionInterface(IID* iid) {
    if (iid == nullptr) return E_POINTER;
    *iid = DIID_ISocketLibraryEvents;
    return S_OK;
}

HRESULT TEventPoint::GetConnectionPointContainer(IConnectionPointContainer** container) {
    if (container == nullptr) return E_POINTER;
    owner_.AddRef();
    *container = &owner_;
    return S_OK;
}

HRESULT TEventPoint::Advise(IUnknown* sink, DWORD* cookie) {
    // Zeroed first, so the caller sees cookie 0 on every failure path.
    if (cookie != nullptr) *cookie = 0;
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    // A sink must speak the event interface; a plain IDispatch is taken too,
    // as script hosts' sinks often answer only that.
    IDispatch* events = nullptr;
    if (FAILED(sink->QueryInterface(DIID_ISocketLibraryEvents, reinterpret_cast<void**>(&events))) &&
        FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&events))))
        return CONNECT_E_CANNOTCONNECT;
    // Reuses the first free slot: with slots [A, null, C] a new sink takes slot 1 and gets cookie
    // 2.
    std::size_t slot = 0;
    while (slot < sinks_.size() && sinks_[slot] != nullptr) ++slot;
    // push_back may throw; the reference obtained from QueryInterface is then released, so nothing
    // leaks.
    try {
        if (slot == sinks_.size()) sinks_.push_back(nullptr);
    } catch (...) {
        events->Release();
        return E_OUTOFMEMORY;
    }
    sinks_[slot] = events;
    *cookie = static_cast<DWORD>(slot + 1);
    return S_OK;
}

HRESULT TEventPoint::Unadvise(DWORD cookie) {
    // Rejects 0, cookies past the end and slots already freed, so unadvising the same cookie twice
    // fails the second time.
    if (cookie == 0 || cookie > sinks_.size() || sinks_[cookie - 1] == nullptr) return CONNECT_E_NOCONNECTION;
    IDispatch* sink = sinks_[cookie - 1];
    // The slot is cleared before Release, because Release may run sink code that re-enters this
    // point.
    sinks_[cookie - 1] = nullptr;
    sink->Release();
    return S_OK;
}

HRESULT TEventPoint::EnumConnections(IEnumConnections** connections) {
    if (connections != nullptr) *connections = nullptr;
    return E_NOTIMPL;
}

void TEventPoint::Raise(DISPID event, VARIANT* arguments, UINT count) {
    DISPPARAMS params{arguments, nullptr, count, 0};
    // Slots are read afresh at each step: sinks may connect or disconnect
    // while an earlier sink runs.
    for (std::size_t slot = 0; slot < sinks_.size(); ++slot) {
        IDispatch* sink = sinks_[slot];
        if (sink == nullptr) continue;
        Held held(sink);
        VARIANT result;
        VariantInit(&result);
        EXCEPINFO info{};
        UINT badArgument = 0;
        const HRESULT hr =
            sink->Invoke(event, IID_NULL, 0, DISPATCH_METHOD, &params, &result, &info, &badArgument);
        VariantClear(&result);
        if (FAILED(hr)) {
            std::string text = FailureText(event, hr, info);
            // FailureText reads bstrDescription, so the text is built before the strings are
            // freed; scode is a plain number and stays readable.
            FreeExceptionInfo(info);
            // Example: DISP_E_EXCEPTION with scode E_FAIL throws E_FAIL; with scode 0 it throws
            // DISP_E_EXCEPTION itself.
            throw ComFailure(hr == DISP_E_EXCEPTION && info.scode != 0 ? info.scode : hr, text);
        }
        FreeExceptionInfo(info);
    }
}

void TEventPoint::DisconnectAll() {
    for (IDispatch*& sink : sinks_) {
        // Same order as in Unadvise: the slot is emptied before a Release that may re-enter.
        IDispatch* gone = sink;
        sink = nullptr;
        if (gone != nullptr) gone->Release();
    }
}

}  // namespace corvex::automation
