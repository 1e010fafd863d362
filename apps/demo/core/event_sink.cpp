/*
 * Implements the library's event sink as a minimal IDispatch that offers no type information, so
 * events arrive by dispatch id only. Invoke checks the id range and the argument count that id
 * needs. Deliver then reads a session handle and an optional code and calls the matching
 * TLibraryEvents method. DeliverRequest handles the one event that carries texts and by-reference
 * outputs. Argument, ReadLong and ReadText map a logical argument index onto the reversed rgvarg
 * array and accept values given directly or by reference.
 */
#include "demo/core/event_sink.h"

#include <string>

namespace corvex::demo {
namespace {

// Arguments arrive in reverse order: the event's first argument is the last
// entry. Values may come by reference.
const VARIANT* Argument(const DISPPARAMS& params, UINT index) {
    // With cArgs 5, index 0 reads rgvarg[4]. Invoke checks cArgs against ArgumentCount before any
    // read, so the index stays in range.
    const VARIANT* value = &params.rgvarg[params.cArgs - 1 - index];
    if (value->vt == (VT_VARIANT | VT_BYREF)) value = value->pvarVal;
    return value;
}

bool ReadLong(const DISPPARAMS& params, UINT index, LONG& out) {
    const VARIANT* value = Argument(params, index);
    if (value->vt == VT_I4) return out = value->lVal, true;
    if (value->vt == (VT_I4 | VT_BYREF) && value->plVal != nullptr) return out = *value->plVal, true;
    return false;
}

bool ReadText(const DISPPARAMS& params, UINT index, std::u16string& out) {
    const VARIANT* value = Argument(params, index);
    BSTR text = nullptr;
    if (value->vt == VT_BSTR) text = value->bstrVal;
    else if (value->vt == (VT_BSTR | VT_BYREF) && value->pbstrVal != nullptr) text = *value->pbstrVal;
    else return false;
    out.assign(reinterpret_cast<const char16_t*>(text), SysStringLen(text));
    return true;
}

// OnSessionOpen and OnSessionInvoked carry only a handle, and OnSessionRequest carries five
// arguments. Every other id carries a handle and a code.
UINT ArgumentCount(DISPID id) {
    switch (id) {
        case DISPID_OnSessionOpen:
        case DISPID_OnSessionInvoked: return 1;
        case DISPID_OnSessionRequest: return 5;
        default: return 2;
    }
}

}  // namespace

HRESULT TEventSink::QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == DIID_ISocketLibraryEvents) {
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG TEventSink::Release() {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

HRESULT TEventSink::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT TEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
    if (info != nullptr) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT TEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT TEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                           UINT*) {
    if (result != nullptr) VariantInit(result);
    // Ids outside the range are refused before any argument is read. An id inside it that Deliver
    // does not list still gets DISP_E_MEMBERNOTFOUND there.
    if (id < DISPID_OnSessionOpen || id > DISPID_OnInvocationRejected) return DISP_E_MEMBERNOTFOUND;
    if (params == nullptr || params->cArgs != ArgumentCount(id) || params->rgvarg == nullptr)
        return DISP_E_BADPARAMCOUNT;
    return id == DISPID_OnSessionRequest ? DeliverRequest(*params) : Deliver(id, *params);
}

HRESULT TEventSink::Deliver(DISPID id, const DISPPARAMS& params) {
    LONG handle = 0, code = 0;
    if (!ReadLong(params, 0, handle)) return DISP_E_TYPEMISMATCH;
    if (params.cArgs > 1 && !ReadLong(params, 1, code)) return DISP_E_TYPEMISMATCH;
    switch (id) {
        case DISPID_OnSessionOpen: target_.DoSessionOpen(handle); break;
        case DISPID_OnSessionInvoked: target_.DoSessionInvoked(handle); break;
        case DISPID_OnSessionRejected: target_.DoSessionRejected(handle, code); break;
        case DISPID_OnSessionClosed: target_.DoSessionClosed(handle, code); break;
        case DISPID_OnPacketSent: target_.DoPacketSent(handle, code); break;
        case DISPID_OnPacketReceived: target_.DoPacketReceived(handle, code); break;
        case DISPID_OnInvocationRejected: target_.DoInvocationRejected(handle, code); break;
        default: return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
}

HRESULT TEventSink::DeliverRequest(const DISPPARAMS& params) {
    LONG handle = 0;
    std::u16string protocol, username;
    // These are the fourth and fifth arguments (index 3 and 4 map to rgvarg[1] and rgvarg[0]).
    // They are read raw because they must be by-reference outputs.
    VARIANT* password = &params.rgvarg[1];
    VARIANT* accept = &params.rgvarg[0];
    if (!ReadLong(params, 0, handle) || !ReadText(params, 1, protocol) || !ReadText(params, 2, username) ||
        password->vt != (VT_BSTR | VT_BYREF) || password->pbstrVal == nullptr ||
        accept->vt != (VT_BOOL | VT_BYREF) || accept->pboolVal == nullptr)
        return DISP_E_TYPEMISMATCH;
    std::u16string answer;
    bool accepted = false;
    target_.DoSessionRequest(handle, protocol, username, answer, accepted);
    // The by-reference password belongs to the library: replace, never leak.
    BSTR written = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(answer.data()), static_cast<UINT>(answer.size()));
    // Both outputs are written only after DoSessionRequest returns. The new string is allocated
    // before the old one is freed.
    SysFreeString(*password->pbstrVal);
    *password->pbstrVal = written;
    *accept->pboolVal = accepted ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

}  // namespace corvex::demo
