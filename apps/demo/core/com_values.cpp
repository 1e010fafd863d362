/*
 * Implements the owning BSTR and VARIANT wrappers. TBstr keeps a length-counted UTF-16 copy and
 * frees it when destroyed or before out() lends its slot. TVariant initializes, clears and moves a
 * VARIANT. Bytes packs a vector into a zero-based VT_UI1 safe array, and ToBytes reads one back
 * through at most one variant reference and one array reference.
 */
#include "demo/core/com_values.h"

#include <algorithm>

namespace corvex::demo {

TBstr::TBstr(std::u16string_view text)
    : text_(SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()), static_cast<UINT>(text.size()))) {}

TBstr::~TBstr() { SysFreeString(text_); }

// The old string is freed and the slot nulled first, so a callee writing a new BSTR through the
// pointer does not leak the previous one.
BSTR* TBstr::out() {
    SysFreeString(text_);
    text_ = nullptr;
    return &text_;
}

std::u16string TBstr::str() const {
    // Length-counted: a text may hold a 0 code unit.
    return {reinterpret_cast<const char16_t*>(text_), SysStringLen(text_)};
}

TVariant::TVariant() { VariantInit(&value_); }

TVariant::~TVariant() { VariantClear(&value_); }

// The source is reset to VT_EMPTY after its bits are taken, so only the new object clears what
// they point to.
TVariant::TVariant(TVariant&& other) noexcept : value_(other.value_) { VariantInit(&other.value_); }

TVariant TVariant::Bytes(const std::vector<std::uint8_t>& bytes) {
    TVariant result;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    if (array == nullptr) return result;
    void* data = nullptr;
    if (SUCCEEDED(SafeArrayAccessData(array, &data))) {
        if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), static_cast<std::uint8_t*>(data));
        SafeArrayUnaccessData(array);
    }
    result.value_.vt = VT_ARRAY | VT_UI1;
    result.value_.parray = array;
    return result;
}

std::optional<std::vector<std::uint8_t>> TVariant::ToBytes() const {
    const VARIANT* value = &value_;
    if (value->vt == (VT_VARIANT | VT_BYREF) && value->pvarVal != nullptr) value = value->pvarVal;
    SAFEARRAY* array = nullptr;
    if (value->vt == (VT_ARRAY | VT_UI1)) array = value->parray;
    if (value->vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && value->pparray != nullptr) array = *value->pparray;
    if (array == nullptr || SafeArrayGetDim(array) != 1 || SafeArrayGetElemsize(array) != 1) return std::nullopt;
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // Bounds are inclusive: lower 0 and upper 4 give 5 bytes. The 64-bit sum cannot overflow for
    // extreme LONG bounds, and upper = lower - 1 gives 0.
    const std::int64_t count = std::int64_t{upper} - lower + 1;
    std::vector<std::uint8_t> bytes(count > 0 ? static_cast<std::size_t>(count) : 0);
    void* data = nullptr;
    if (!bytes.empty() && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        const auto* first = static_cast<const std::uint8_t*>(data);
        std::copy(first, first + bytes.size(), bytes.begin());
        SafeArrayUnaccessData(array);
    }
    return bytes;
}

}  // namespace corvex::demo
