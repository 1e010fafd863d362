// Texts across the boundary: BSTR (UTF-16, owned by whoever holds it) to and
// from the library's std::u16string. On Windows OLECHAR is wchar_t, here
// char16_t: both are UTF-16 code units of the same size.
#pragma once
#include <new>
#include <string>
#include <string_view>

#include "corvex/com.h"

namespace corvex::automation {

inline std::u16string FromBstr(BSTR text) {
    return {reinterpret_cast<const char16_t*>(text), SysStringLen(text)};
}

// A new BSTR the caller owns; the empty text is null, as COM writes it.
// Throws std::bad_alloc.
inline BSTR ToBstr(std::u16string_view text) {
    if (text.empty()) return nullptr;
    if (text.size() > 0x3FFFFFFF) throw std::bad_alloc();
    BSTR result = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()));
    if (result == nullptr) throw std::bad_alloc();
    return result;
}

inline VARIANT_BOOL ToVariantBool(bool value) { return value ? VARIANT_TRUE : VARIANT_FALSE; }

}  // namespace corvex::automation
