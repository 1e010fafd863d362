// Owning wrappers for the automation values that cross to the library: a BSTR
// that frees itself and a VARIANT that clears itself, with conversions from
// and to the program's own texts and byte arrays.
//
// Ownership: each object owns its value; out() hands a slot to a member that
// returns a new value (what was held is freed first). Thread: the caller's.
// Failure: allocation failure of the COM functions gives an empty value.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvex/socket_library.h"

namespace corvex::demo {

class TBstr {
public:
    TBstr() = default;
    explicit TBstr(std::u16string_view text);
    ~TBstr();
    TBstr(const TBstr&) = delete;
    TBstr& operator=(const TBstr&) = delete;

    BSTR get() const { return text_; }
    BSTR* out();
    std::u16string str() const;

private:
    BSTR text_ = nullptr;
};

class TVariant {
public:
    TVariant();
    ~TVariant();
    TVariant(const TVariant&) = delete;
    TVariant& operator=(const TVariant&) = delete;
    TVariant(TVariant&& other) noexcept;
    TVariant& operator=(TVariant&&) = delete;

    // A one-dimensional byte array (lower bound 0) holding `bytes`.
    static TVariant Bytes(const std::vector<std::uint8_t>& bytes);

    VARIANT* get() { return &value_; }
    // The bytes of a one-dimensional byte array (following one reference);
    // nothing when the variant holds anything else.
    std::optional<std::vector<std::uint8_t>> ToBytes() const;

private:
    VARIANT value_;
};

}  // namespace corvex::demo
