/*
 * Parses and formats IPv4 addresses as 32-bit numbers with the first part in the top byte, and
 * resolves host text to such a number. ResolveHost tries the dotted form first, falls back to a
 * platform name lookup, and treats a result of 0 as failure.
 */
#include "engine/address.h"

#include "foundation/errors.h"
#include "platform/socket.h"

namespace corvex {
namespace {

// Only spaces are trimmed, not tabs or other whitespace.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool IsDottedQuad(std::string_view text, std::uint32_t* address) {
    text = TrimSpaces(text);
    std::uint32_t result = 0;
    std::size_t at = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at >= text.size() || text[at] != '.') return false;
            ++at;
        }
        // Each part must start with a digit, and leading zeros are accepted, so "010" reads as 10.
        if (at >= text.size() || !IsDigit(text[at])) return false;
        std::uint32_t number = 0;
        while (at < text.size() && IsDigit(text[at])) {
            number = number * 10 + static_cast<std::uint32_t>(text[at] - '0');
            // The check after each digit stops overflow: "256" fails at its third digit, "1000" at
            // its fourth.
            if (number > 255) return false;
            ++at;
        }
        result = result << 8 | number;
    }
    // Trailing text such as a fifth part in "1.2.3.4.5" rejects the whole text.
    if (at != text.size()) return false;
    if (address != nullptr) *address = result;
    return true;
}

std::string DottedAddress(std::uint32_t address) {
    return std::to_string(address >> 24) + '.' + std::to_string(address >> 16 & 0xFF) + '.' +
           std::to_string(address >> 8 & 0xFF) + '.' + std::to_string(address & 0xFF);
}

std::int32_t ResolveHost(std::string_view text, std::uint32_t& address) {
    address = 0;
    // The length is checked before trimming, so surrounding spaces count toward kMaxHostText.
    if (text.empty() || text.size() > kMaxHostText) return kUnknownError;
    text = TrimSpaces(text);
    if (!IsDottedQuad(text, &address)) {
        if (text.empty()) return kUnknownError;
        std::int32_t error = platform::LookupHostName(std::string(text), address);
        if (error != 0) {
            address = 0;
            return error;
        }
    }
    return address == 0 ? kUnknownError : 0;
}

}  // namespace corvex
