// Class identifiers as text, for hosts.
#include <new>
#include <string>

#include "automation/standin/guid_text.h"

using corvex::standin::kGuidTextLength;

namespace {

// A GUID in registry form is plain ASCII; anything else cannot be one.
std::string Ascii(LPCOLESTR text) {
    std::string narrow;
    for (; *text != 0; ++text) narrow += *text < 0x80 ? static_cast<char>(*text) : '\x7f';
    return narrow;
}

}  // namespace

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) try {
    if (clsid == nullptr) return E_INVALIDARG;
    // Windows gives the null class for no text, and reads anything not in
    // braces as a ProgID.
    if (text == nullptr) {
        *clsid = IID_NULL;
        return S_OK;
    }
    if (text[0] != u'{') return CLSIDFromProgID(text, clsid);
    const auto guid = corvex::standin::GuidFromText(Ascii(text));
    if (!guid) return CO_E_CLASSSTRING;
    *clsid = *guid;
    return S_OK;
} catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
}

int StringFromGUID2(REFGUID guid, LPOLESTR text, int capacity) try {
    if (text == nullptr || capacity < static_cast<int>(kGuidTextLength + 1)) return 0;
    const std::string narrow = corvex::standin::GuidToText(guid);
    for (std::size_t i = 0; i < kGuidTextLength; ++i) text[i] = static_cast<OLECHAR>(narrow[i]);
    text[kGuidTextLength] = 0;
    return static_cast<int>(kGuidTextLength + 1);
} catch (const std::bad_alloc&) {
    return 0;
}
