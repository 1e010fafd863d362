// Arguments of late-bound calls, coerced the way automation callers pass them:
// by value or by reference (VT_BYREF, also a VT_VARIANT reference to a value),
// as any integer or floating kind, VT_BOOL, VT_BSTR or VT_EMPTY. A value that
// does not fit the parameter is DISP_E_OVERFLOW, one of another kind
// DISP_E_TYPEMISMATCH; nothing is changed then.
#pragma once
#include <cstdint>

#include "corvex/com.h"

namespace corvex::automation {

// The value a VT_BYREF | VT_VARIANT argument points to (one level), else the
// argument itself. Null for a reference to nothing.
const VARIANT* Referenced(const VARIANT& argument);
VARIANT* Referenced(VARIANT& argument);

HRESULT ToInt64(const VARIANT& argument, std::int64_t& value);
HRESULT ToLong(const VARIANT& argument, LONG& value);
HRESULT ToBoolean(const VARIANT& argument, VARIANT_BOOL& value);
// Borrowed: the text stays the caller's. VT_EMPTY is the empty text (null).
HRESULT ToText(const VARIANT& argument, BSTR& value);

// Where an [out] text goes: a VT_BYREF | VT_BSTR argument, or a VT_BYREF |
// VT_VARIANT one; false for an argument that cannot receive it.
bool CanReceiveText(const VARIANT& argument);
// Replaces what the argument refers to by text (ownership moves to the caller).
void StoreText(VARIANT& argument, BSTR text);

}  // namespace corvex::automation
