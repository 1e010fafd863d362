// The session members: listening, opening and closing, per-session queries
// and flow control. Each is one facade call.
#include "automation/member_scope.h"
#include "automation/text.h"
#include "library/sock_lib.h"

namespace corvex {

using automation::FromBstr;
using automation::ToBstr;
using automation::ToVariantBool;

// As in every member here, Value is checked and cleared before Member, so the pointer check comes
// before the thread check.
HRESULT TSocketLibrary::StartListening(LONG aPort, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    return Member([&] { *Value = ToVariantBool(library_->StartListening(aPort)); });
}

// With no out parameter there is nothing to check or clear: the HRESULT from Member is the whole
// answer, RPC_E_WRONG_THREAD off the owning thread.
HRESULT TSocketLibrary::StopListening() {
    return Member([&] { library_->StopListening(); });
}

HRESULT TSocketLibrary::IsListening(VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    return Member([&] { *Value = ToVariantBool(library_->IsListening()); });
}

HRESULT TSocketLibrary::OpenSession(BSTR aHost, LONG aPort, BSTR aProtocol, BSTR aUsername, BSTR aPassword,
                                    LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    // All four strings are converted inside the guard, so a conversion failure leaves Value at 0;
    // the handle the facade returns is passed through as is.
    return Member([&] {
        *Value = library_->OpenSession(FromBstr(aHost), aPort, FromBstr(aProtocol), FromBstr(aUsername),
                                       FromBstr(aPassword));
    });
}

HRESULT TSocketLibrary::CloseSession(LONG aHandle, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    // CloseSession reports the facade's result; the handle is not checked here, so an unknown one
    // is judged by the facade.
    return Member([&] { *Value = ToVariantBool(library_->CloseSession(aHandle)); });
}

HRESULT TSocketLibrary::GetPeerState(LONG aHandle, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    return Member([&] { *Value = library_->GetPeerState(aHandle); });
}

// GetOkayCount and GetOkaySize take the packet code as well as the handle and pass both through
// unchanged.
HRESULT TSocketLibrary::GetOkayCount(LONG aHandle, LONG aCode, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    return Member([&] { *Value = library_->GetOkayCount(aHandle, aCode); });
}

HRESULT TSocketLibrary::GetOkaySize(LONG aHandle, LONG aCode, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    return Member([&] { *Value = library_->GetOkaySize(aHandle, aCode); });
}

HRESULT TSocketLibrary::GetFreeRoom(LONG aHandle, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    // GetFreeRoom returns the facade's number for the handle unchanged, or 0 if the call fails or
    // is refused.
    return Member([&] { *Value = library_->GetFreeRoom(aHandle); });
}

HRESULT TSocketLibrary::GetMoniker(LONG aHandle, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    return Member([&] { *Value = library_->GetMoniker(aHandle); });
}

HRESULT TSocketLibrary::SetMoniker(LONG aHandle, LONG aMoniker, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    // aMoniker is handed to the facade unchanged; only its success comes back.
    return Member([&] { *Value = ToVariantBool(library_->SetMoniker(aHandle, aMoniker)); });
}

HRESULT TSocketLibrary::GetRemoteAddress(LONG aHandle, BSTR* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    // On failure Value stays null, which COM callers read as an empty string.
    return Member([&] { *Value = ToBstr(library_->GetRemoteAddress(aHandle)); });
}

HRESULT TSocketLibrary::GetRemotePort(LONG aHandle, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    return Member([&] { *Value = library_->GetRemotePort(aHandle); });
}

HRESULT TSocketLibrary::GetUsername(LONG aHandle, BSTR* Result) {
    if (Result == nullptr) return E_POINTER;
    *Result = nullptr;
    // This works like GetRemoteAddress: the facade's text becomes a new BSTR owned by the caller,
    // or null if the guard catches a failure.
    return Member([&] { *Result = ToBstr(library_->GetUsername(aHandle)); });
}

HRESULT TSocketLibrary::ServerConnection(LONG aHandle, VARIANT_BOOL* Result) {
    if (Result == nullptr) return E_POINTER;
    *Result = VARIANT_FALSE;
    return Member([&] { *Result = ToVariantBool(library_->ServerConnection(aHandle)); });
}

}  // namespace corvex
