// Error codes: one signed 32-bit numbering for the whole library. 0 is no
// error, 1 to 112 are the library's own codes, 10004 and up are socket error
// numbers (the same numbers on every platform; the platform layer maps its own).
#pragma once
#include <cstdint>
#include <string_view>

namespace corvex {

enum ErrorCode : std::int32_t {
    kNoError = 0,
    kCancelledByUser = 1,
    kUnknownError = 2,
    kInvalidHandle = 3,
    kInvalidData = 4,
    kNoEventHandler = 5,
    kBadEncryptionKey = 8,
    kConnectionRefused = 11,
    kConnectionTimeout = 12,
    kSocksFailure = 21,
    kWrongUserOrPassword = 22,
    kAccessDenied = 23,
};

// The fixed English message for the absolute value of the code; "Unknown error"
// for a code without an entry. Several messages end in a blank that belongs to them.
std::string_view ErrorText(std::int32_t code);

}  // namespace corvex
