/*
 * Drives IDispatch the way automation callers do. Invoke packs the arguments into DISPPARAMS in
 * reverse order, adds the named DISPID_PROPERTYPUT for puts, and collects the HRESULT, result and
 * exception text into a LateResult. IdOfName resolves a name to a DISPID. SameValue and Describe
 * compare and print the variants those calls return.
 */
#include "late_bound.h"

#include <gtest/gtest.h>

namespace host {

void Invoke(IDispatch* object, DISPID id, WORD flags, const std::vector<const VARIANT*>& args, LateResult& result) {
    // Example: args {handle, text} become rgvarg[0] = text and rgvarg[1] = handle. The copies are
    // shallow and never cleared, so the caller keeps ownership and its variants must outlive the
    // call.
    std::vector<VARIANT> reversed(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = *args[i];  // shallow: borrowed
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), nullptr, static_cast<UINT>(args.size()), 0};
    // A put must name its single argument DISPID_PROPERTYPUT. The put variable stays in scope
    // until Invoke returns, because params points at it.
    if (flags & DISPATCH_PROPERTYPUT) {
        params.rgdispidNamedArgs = &put;
        params.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    // The result lands in result.value, which the LateResult owns and clears.
    result.hr = object->Invoke(id, IID_NULL, 0, flags, &params, result.value.get(), &exception, &result.argumentError);
    // Only the description is kept. All three exception strings are then freed, and SysFreeString
    // ignores the null ones.
    if (exception.bstrDescription != nullptr)
        result.description.assign(reinterpret_cast<const char16_t*>(exception.bstrDescription),
                                  SysStringLen(exception.bstrDescription));
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
}

DISPID IdOfName(IDispatch* object, std::u16string_view name) {
    // GetIDsOfNames takes non-const pointers, so the name is copied into a writable,
    // null-terminated buffer.
    std::u16string text(name);
    LPOLESTR names[1] = {reinterpret_cast<LPOLESTR>(text.data())};
    DISPID id = DISPID_UNKNOWN;
    // A failure becomes a test failure that names the member, narrowed one code unit at a time. id
    // starts as DISPID_UNKNOWN and holds whatever the object leaves there.
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << std::string(name.begin(), name.end());
    return id;
}

namespace {
std::u16string TextOf(BSTR text) { return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)}; }
}  // namespace

bool SameValue(const VARIANT& a, const VARIANT& b) {
    // Kinds must match exactly, so a VT_I4 never equals a VT_I8 of the same number. A type not
    // listed below never compares equal, not even to itself.
    if (a.vt != b.vt) return false;
    switch (a.vt) {
        case VT_EMPTY: return true;
        case VT_I4: return a.lVal == b.lVal;
        case VT_I8: return a.llVal == b.llVal;
        case VT_BOOL: return a.boolVal == b.boolVal;
        // SysStringLen of a null BSTR is 0, so a null text and an empty text compare equal.
        case VT_BSTR: return TextOf(a.bstrVal) == TextOf(b.bstrVal);
        case VT_ARRAY | VT_UI1: {
            // The arrays are copied into owning Variants only to reuse Variant::bytes. VariantCopy
            // takes a non-const source, hence the casts, and the copies are freed on return.
            Variant copyA, copyB;
            VariantCopy(copyA.get(), const_cast<VARIANT*>(&a));
            VariantCopy(copyB.get(), const_cast<VARIANT*>(&b));
            return copyA.bytes() == copyB.bytes();
        }
        default: return false;
    }
}

std::string Describe(const VARIANT& value) {
    // The tag is printed as a number, and VT_BOOL shows -1 for true. Texts are narrowed per code
    // unit, so only ASCII prints faithfully.
    std::string text = "vt=" + std::to_string(value.vt);
    switch (value.vt) {
        case VT_I4: return text + " " + std::to_string(value.lVal);
        case VT_I8: return text + " " + std::to_string(value.llVal);
        case VT_BOOL: return text + " " + std::to_string(value.boolVal);
        case VT_BSTR: {
            std::u16string s = TextOf(value.bstrVal);
            return text + " \"" + std::string(s.begin(), s.end()) + "\"";
        }
        default: return text;
    }
}

}  // namespace host
