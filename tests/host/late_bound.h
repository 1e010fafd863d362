// Late-bound calls as automation callers make them: by DISPID or by name,
// arguments in reverse order in DISPPARAMS.
#pragma once
#include <string>
#include <vector>

#include "host.h"

namespace host {

struct LateResult {
    HRESULT hr;
    UINT argumentError = 0;
    Variant value;
    std::u16string description;  // from EXCEPINFO when hr is DISP_E_EXCEPTION
};

// args in the order of the parameter list. A put passes one argument.
void Invoke(IDispatch* object, DISPID id, WORD flags, const std::vector<const VARIANT*>& args, LateResult& result);
DISPID IdOfName(IDispatch* object, std::u16string_view name);

// True when the two variants hold the same kind and value (texts and byte
// arrays by content; a null BSTR equals an empty one).
bool SameValue(const VARIANT& a, const VARIANT& b);
std::string Describe(const VARIANT& value);

}  // namespace host
