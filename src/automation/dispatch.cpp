// The IDispatch side of the dual interface, driven by the dispatch table:
// late-bound callers reach exactly the members (and the guard) that
// early-bound callers reach through the vtable.
#include "automation/dispatch_table.h"
#include "automation/member_call.h"
#include "automation/socket_library.h"
#include "automation/type_info.h"

namespace corvex {

using namespace automation;

HRESULT TSocketLibrary::GetTypeInfoCount(UINT* count) {
    if (count == nullptr) return E_POINTER;
    *count = TypeInfoCount();
    return S_OK;
}

HRESULT TSocketLibrary::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
    if (info == nullptr) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return LoadTypeInfo(info);
}

HRESULT TSocketLibrary::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
    if (names == nullptr || ids == nullptr || count == 0) return E_POINTER;
    // The first name is the member; parameter names are not taken (named
    // arguments are not supported), so they stay unknown.
    if (names[0] == nullptr) return E_POINTER;
    const auto* name = reinterpret_cast<const char16_t*>(names[0]);
    const MemberSpec* member = FindMemberByName(std::u16string_view(name));
    ids[0] = member != nullptr ? member->id : DISPID_UNKNOWN;
    for (UINT i = 1; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    return member != nullptr && count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
}

namespace {

HRESULT CheckArguments(const MemberSpec& member, const DISPPARAMS& params) {
    if (params.cArgs > 0 && params.rgvarg == nullptr) return E_INVALIDARG;
    const bool put = member.kind == MemberKind::PropertyPut;
    const UINT named = put ? 1 : 0;
    if (params.cNamedArgs != named) return DISP_E_NONAMEDARGS;
    if (put && (params.rgdispidNamedArgs == nullptr || params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
        return DISP_E_PARAMNOTFOUND;
    if (params.cArgs != member.ArgumentCount()) return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

// A failed member leaves its error information on the thread; a late-bound
// caller expects it in EXCEPINFO with DISP_E_EXCEPTION.
HRESULT ReportToCaller(HRESULT failure, EXCEPINFO* exception) {
    if (exception == nullptr) return failure;
    *exception = EXCEPINFO{};
    exception->scode = failure;
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info != nullptr) {
        info->GetSource(&exception->bstrSource);
        info->GetDescription(&exception->bstrDescription);
        info->Release();
    }
    return DISP_E_EXCEPTION;
}

}  // namespace

HRESULT TSocketLibrary::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argumentError) {
    if (params == nullptr) return E_INVALIDARG;
    const MemberSpec* member = FindMember(id, flags);
    if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
    if (const HRESULT hr = CheckArguments(*member, *params); FAILED(hr)) return hr;
    if (result != nullptr) VariantInit(result);
    CallFrame frame{*member, *params, result, argumentError};
    const HRESULT hr = member->call(*this, frame);
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) return hr;
    return FAILED(hr) ? ReportToCaller(hr, exception) : hr;
}

}  // namespace corvex
