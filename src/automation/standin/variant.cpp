// Variants own what they hold unless VT_BYREF is set: a text, one reference
// to an interface, or an array. A by-reference variant points at storage that
// belongs to someone else, so clearing and copying leave that storage alone.
#include "automation/standin/arrays.h"

using namespace corvex::standin;

namespace {

bool IsPlainValue(VARTYPE type) {
    switch (type) {
        case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_ERROR:
        case VT_BOOL: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4: case VT_I8:
        case VT_UI8: case VT_INT: case VT_UINT:
            return true;
        default:
            return false;
    }
}

bool IsOwnedKind(VARTYPE type) { return type == VT_BSTR || type == VT_UNKNOWN || type == VT_DISPATCH; }

bool IsKnownType(VARTYPE vt) {
    const VARTYPE flags = vt & ~VT_TYPEMASK;
    const VARTYPE base = vt & VT_TYPEMASK;
    if (flags & ~(VT_ARRAY | VT_BYREF)) return false;
    if (flags & VT_ARRAY) return ArrayElementSize(base) != 0;
    if (flags & VT_BYREF) return IsPlainValue(base) || IsOwnedKind(base) || base == VT_VARIANT;
    return base == VT_EMPTY || base == VT_NULL || IsPlainValue(base) || IsOwnedKind(base);
}

// Makes `value` a copy that owns its own text, reference or array.
HRESULT TakeOwnCopy(VARIANT& value) {
    if (value.vt & VT_BYREF) return S_OK;
    if (value.vt & VT_ARRAY) return value.parray == nullptr ? S_OK : CopyArray(value.parray, &value.parray);
    switch (value.vt) {
        case VT_BSTR:
            if (value.bstrVal == nullptr) return S_OK;
            value.bstrVal = SysAllocStringLen(value.bstrVal, SysStringLen(value.bstrVal));
            return value.bstrVal == nullptr ? E_OUTOFMEMORY : S_OK;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            if (value.punkVal != nullptr) value.punkVal->AddRef();
            return S_OK;
        default:
            return S_OK;
    }
}

}  // namespace

void VariantInit(VARIANT* value) {
    if (value != nullptr) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    if (!IsKnownType(value->vt)) return DISP_E_BADVARTYPE;
    const VARIANT old = *value;
    if ((old.vt & VT_ARRAY) && !(old.vt & VT_BYREF) && old.parray != nullptr && old.parray->cLocks != 0)
        return DISP_E_ARRAYISLOCKED;
    // Emptied before anything is released: a Release that runs host code may
    // look at this variant again.
    value->vt = VT_EMPTY;
    if (old.vt & VT_BYREF) return S_OK;
    if (old.vt & VT_ARRAY) return SafeArrayDestroy(old.parray);
    if (old.vt == VT_BSTR) SysFreeString(old.bstrVal);
    if ((old.vt == VT_UNKNOWN || old.vt == VT_DISPATCH) && old.punkVal != nullptr) old.punkVal->Release();
    return S_OK;
}

HRESULT VariantCopy(VARIANT* destination, const VARIANT* source) {
    if (destination == nullptr || source == nullptr) return E_INVALIDARG;
    if (!IsKnownType(source->vt)) return DISP_E_BADVARTYPE;
    if (destination == source) return S_OK;
    HRESULT result = VariantClear(destination);
    if (FAILED(result)) return result;
    VARIANT copy = *source;
    result = TakeOwnCopy(copy);
    if (FAILED(result)) return result;
    *destination = copy;
    return S_OK;
}
