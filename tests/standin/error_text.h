// The description in the calling thread's error information (taken, so the
// thread holds none afterwards); empty when there is none.
#pragma once
#include <string>

#include "corvex/com.h"

namespace corvex::standin::test {

inline std::string TakeErrorDescription() {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) != S_OK) return {};
    BSTR text = nullptr;
    info->GetDescription(&text);
    info->Release();
    std::string narrow;
    for (UINT i = 0; i < SysStringLen(text); ++i) narrow += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
    SysFreeString(text);
    return narrow;
}

}  // namespace corvex::standin::test
