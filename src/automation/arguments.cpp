/*
 * Converts late-bound arguments into the integer, boolean and text values members take, and writes
 * [out] texts back into them. Referenced strips one VT_VARIANT reference, Number reads the numeric
 * kinds, and ToLong and ToBoolean narrow the result of ToInt64; ToText reads only empty and text
 * variants. StoreText may be called only on an argument that CanReceiveText accepted.
 */
#include "automation/arguments.h"

#include <cmath>
#include <limits>

namespace corvex::automation {

// Only one level is followed: a reference to a variant that is itself VT_BYREF | VT_VARIANT
// returns that inner reference, which Number then rejects as a type mismatch.
const VARIANT* Referenced(const VARIANT& argument) {
    return argument.vt == (VT_BYREF | VT_VARIANT) ? argument.pvarVal : &argument;
}

VARIANT* Referenced(VARIANT& argument) {
    return argument.vt == (VT_BYREF | VT_VARIANT) ? argument.pvarVal : &argument;
}

namespace {

bool Floating(double number, std::int64_t& value) {
    // 2^63 is exactly representable; anything from it up does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    // Infinities and NaN fail; -2^63 itself passes, because int64 reaches it while +2^63 is one
    // past the maximum.
    if (!std::isfinite(number) || number >= kLimit || number < -kLimit) return false;
    // nearbyint rounds in the current rounding mode, by default to nearest with ties to even: 2.5
    // becomes 2 and 3.5 becomes 4.
    value = static_cast<std::int64_t>(std::nearbyint(number));
    return true;
}

// The value of a numeric or boolean variant, by value or through VT_BYREF.
HRESULT Number(const VARIANT& v, std::int64_t& value) {
    const bool ref = (v.vt & VT_BYREF) != 0;
    // A reference to nothing is refused before any pointer is read.
    if (ref && v.byref == nullptr) return DISP_E_TYPEMISMATCH;
    switch (v.vt & ~VT_BYREF) {
        // VT_EMPTY by value reads as 0; by reference it is a mismatch.
        case VT_EMPTY: value = 0; return ref ? DISP_E_TYPEMISMATCH : S_OK;
        case VT_I1: value = ref ? *v.pcVal : v.cVal; return S_OK;
        case VT_UI1: value = ref ? *v.pbVal : v.bVal; return S_OK;
        case VT_I2: value = ref ? *v.piVal : v.iVal; return S_OK;
        case VT_UI2: value = ref ? *v.puiVal : v.uiVal; return S_OK;
        case VT_I4: value = ref ? *v.plVal : v.lVal; return S_OK;
        case VT_UI4: value = ref ? *v.pulVal : v.ulVal; return S_OK;
        case VT_INT: value = ref ? *v.pintVal : v.intVal; return S_OK;
        case VT_UINT: value = ref ? *v.puintVal : v.uintVal; return S_OK;
        case VT_I8: value = ref ? *v.pllVal : v.llVal; return S_OK;
        // VARIANT_TRUE is -1, so a true boolean reads as -1, not 1.
        case VT_BOOL: value = ref ? *v.pboolVal : v.boolVal; return S_OK;
        case VT_UI8: {
            const ULONGLONG number = ref ? *v.pullVal : v.ullVal;
            // Values above 2^63 - 1 overflow instead of wrapping to negative numbers.
            if (number > static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max())) return DISP_E_OVERFLOW;
            value = static_cast<std::int64_t>(number);
            return S_OK;
        }
        case VT_R4: return Floating(ref ? *v.pfltVal : v.fltVal, value) ? S_OK : DISP_E_OVERFLOW;
        case VT_R8: return Floating(ref ? *v.pdblVal : v.dblVal, value) ? S_OK : DISP_E_OVERFLOW;
        default: return DISP_E_TYPEMISMATCH;
    }
}

}  // namespace

HRESULT ToInt64(const VARIANT& argument, std::int64_t& value) {
    const VARIANT* v = Referenced(argument);
    if (v == nullptr) return DISP_E_TYPEMISMATCH;
    std::int64_t number = 0;
    const HRESULT hr = Number(*v, number);
    // The value is written only on success, so a failing argument leaves the caller's variable as
    // it was.
    if (SUCCEEDED(hr)) value = number;
    return hr;
}

HRESULT ToLong(const VARIANT& argument, LONG& value) {
    std::int64_t number = 0;
    const HRESULT hr = ToInt64(argument, number);
    if (FAILED(hr)) return hr;
    // Example: a VT_R8 of 3e9 passes ToInt64 as 3000000000 but exceeds 2147483647 here, giving
    // DISP_E_OVERFLOW.
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return DISP_E_OVERFLOW;
    value = static_cast<LONG>(number);
    return S_OK;
}

HRESULT ToBoolean(const VARIANT& argument, VARIANT_BOOL& value) {
    std::int64_t number = 0;
    const HRESULT hr = ToInt64(argument, number);
    if (FAILED(hr)) return hr;
    // Any nonzero number is true: 2 and -1 both give VARIANT_TRUE, while 0.4 rounds to 0 and gives
    // VARIANT_FALSE.
    value = number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToText(const VARIANT& argument, BSTR& value) {
    const VARIANT* v = Referenced(argument);
    if (v == nullptr) return DISP_E_TYPEMISMATCH;
    if (v->vt == VT_EMPTY) {
        value = nullptr;
        return S_OK;
    }
    if (v->vt == VT_BSTR) {
        value = v->bstrVal;
        return S_OK;
    }
    // A VT_BYREF | VT_BSTR with a null pointer falls through to the mismatch.
    if (v->vt == (VT_BYREF | VT_BSTR) && v->pbstrVal != nullptr) {
        value = *v->pbstrVal;
        return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
}

bool CanReceiveText(const VARIANT& argument) {
    return (argument.vt == (VT_BYREF | VT_BSTR) || argument.vt == (VT_BYREF | VT_VARIANT)) &&
           argument.byref != nullptr;
}

void StoreText(VARIANT& argument, BSTR text) {
    if (argument.vt == (VT_BYREF | VT_BSTR)) {
        // The text the reference held is freed before it is replaced; both branches dereference
        // the pointer, so CanReceiveText must have accepted the argument first.
        SysFreeString(*argument.pbstrVal);
        *argument.pbstrVal = text;
        return;
    }
    VARIANT& target = *argument.pvarVal;
    // VariantClear releases whatever the target held, of any type, before it becomes a VT_BSTR.
    VariantClear(&target);
    target.vt = VT_BSTR;
    target.bstrVal = text;
}

}  // namespace corvex::automation
