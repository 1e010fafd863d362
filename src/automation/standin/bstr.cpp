// BSTR: [byte length, 4 bytes][code units][0 code unit]. The pointer handed out
// points at the first code unit, so hosts read the length 4 bytes before it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "corvex/com.h"

namespace {

constexpr std::size_t kPrefixBytes = sizeof(std::uint32_t);
constexpr std::size_t kTerminatorBytes = sizeof(OLECHAR);
// The byte length must fit the 4-byte prefix together with what surrounds it.
constexpr UINT kMaxLength = (UINT32_MAX - kPrefixBytes - kTerminatorBytes) / sizeof(OLECHAR);

std::uint32_t ByteLength(BSTR text) {
    std::uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char*>(text) - kPrefixBytes, sizeof bytes);
    return bytes;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxLength) return nullptr;
    const std::uint32_t bytes = length * static_cast<std::uint32_t>(sizeof(OLECHAR));
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefixBytes + bytes + kTerminatorBytes));
    if (block == nullptr) return nullptr;
    std::memcpy(block, &bytes, kPrefixBytes);
    auto* units = reinterpret_cast<OLECHAR*>(block + kPrefixBytes);
    if (text != nullptr)
        std::memcpy(units, text, bytes);
    else
        std::memset(units, 0, bytes);
    units[length] = 0;
    return units;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    if (length > kMaxLength) return nullptr;
    return SysAllocStringLen(text, static_cast<UINT>(length));
}

UINT SysStringByteLen(BSTR text) { return text == nullptr ? 0 : ByteLength(text); }

UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<unsigned char*>(text) - kPrefixBytes);
}
