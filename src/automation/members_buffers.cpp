// The packet field members: each is one facade call. Results are cleared
// before the guard, so a failure leaves no stale value behind.
#include "automation/member_scope.h"
#include "automation/text.h"
#include "automation/variant_jar.h"
#include "library/sock_lib.h"

namespace corvex {

using automation::FromBstr;
using automation::ToBstr;
using automation::ToVariantBool;

// The null check runs before Member, so a null Value gets E_POINTER even from a thread other than
// the owner, and the cleared result is written on any thread before the thread check can refuse
// the call.
HRESULT TSocketLibrary::TextToBuffer(LONG aHandle, BSTR aValue, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    // FromBstr runs inside the lambda, so a failure while converting aValue is caught by the guard
    // like a facade failure; the lambda holds references to the arguments and runs before Member
    // returns.
    return Member([&] { *Value = ToVariantBool(library_->TextToBuffer(aHandle, FromBstr(aValue))); });
}

HRESULT TSocketLibrary::TextFromBuffer(LONG aHandle, BSTR* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    return Member([&] { *Value = ToBstr(library_->TextFromBuffer(aHandle)); });
}

HRESULT TSocketLibrary::IntegerToBuffer(LONG aHandle, LONG aValue, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    return Member([&] { *Value = ToVariantBool(library_->IntegerToBuffer(aHandle, aValue)); });
}

HRESULT TSocketLibrary::IntegerFromBuffer(LONG aHandle, LONG* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = 0;
    return Member([&] { *Value = library_->IntegerFromBuffer(aHandle); });
}

HRESULT TSocketLibrary::BooleanToBuffer(LONG aHandle, VARIANT_BOOL aValue, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    // Any nonzero aValue counts as true, so both VARIANT_TRUE (-1) and 1 reach the facade as true.
    return Member([&] { *Value = ToVariantBool(library_->BooleanToBuffer(aHandle, aValue != 0)); });
}

HRESULT TSocketLibrary::BooleanFromBuffer(LONG aHandle, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    return Member([&] { *Value = ToVariantBool(library_->BooleanFromBuffer(aHandle)); });
}

HRESULT TSocketLibrary::BytesToBuffer(LONG aHandle, VARIANT* aValue, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    return Member([&] {
        TJar bytes;
        // When aValue is not taken as an array, the facade receives a null pointer rather than the
        // default-constructed jar.
        const bool isArray = VariantToJar(aValue, bytes);
        *Value = ToVariantBool(library_->BytesToBuffer(aHandle, isArray ? &bytes : nullptr));
    });
}

HRESULT TSocketLibrary::BytesFromBuffer(LONG aHandle, VARIANT* Value) {
    if (Value == nullptr) return E_POINTER;
    // VariantInit marks Value VT_EMPTY first, so a call refused by the thread check, or one that
    // fails before anything is written, leaves an empty variant rather than whatever the caller
    // passed in.
    VariantInit(Value);
    return Member([&] {
        std::optional<TJar> bytes = library_->BytesFromBuffer(aHandle);
        if (bytes) {
            JarToVariant(*bytes, Value);
        } else {
            Value->vt = VT_I4;  // an invalid handle answers the long 0, not an array
            Value->lVal = 0;
        }
    });
}

HRESULT TSocketLibrary::Int64ToBuffer(LONG aHandle, LONGLONG aValue, VARIANT_BOOL* Result) {
    if (Result == nullptr) return E_POINTER;
    *Result = VARIANT_FALSE;
    return Member([&] { *Result = ToVariantBool(library_->Int64ToBuffer(aHandle, aValue)); });
}

HRESULT TSocketLibrary::Int64FromBuffer(LONG aHandle, LONGLONG* Result) {
    if (Result == nullptr) return E_POINTER;
    *Result = 0;
    return Member([&] { *Result = library_->Int64FromBuffer(aHandle); });
}

HRESULT TSocketLibrary::SendPacket(LONG aHandle, LONG aCode, VARIANT_BOOL aNeedOkay, VARIANT_BOOL* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = VARIANT_FALSE;
    // aNeedOkay is reduced the same way, any nonzero value meaning true; only the facade's success
    // comes back.
    return Member([&] { *Value = ToVariantBool(library_->SendPacket(aHandle, aCode, aNeedOkay != 0)); });
}

}  // namespace corvex
