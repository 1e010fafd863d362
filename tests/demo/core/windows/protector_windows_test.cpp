// Windows: values protected with the system's per-user data protection, as
// Base64 text; what cannot be unprotected is used unchanged.
#include <windows.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "demo/core/protector.h"
#include "platform/text.h"
#include "scratch_folder.h"

namespace corvex::demo {
namespace {

using testing::Utf8;

// Two calls: the first, with a null buffer, puts the needed byte count in size; the second fills
// the buffer and updates size to the bytes written. If either call fails, the result is an empty
// vector.
std::vector<BYTE> DecodeBase64(std::u16string_view text) {
    // Each char16_t unit is copied into a wchar_t, which is also 16 bits on Windows, so the text
    // is carried over unchanged.
    const std::wstring wide(text.begin(), text.end());
    DWORD size = 0;
    if (!CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64, nullptr, &size,
                              nullptr, nullptr))
        return {};
    std::vector<BYTE> bytes(size);
    if (!CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64, bytes.data(), &size,
                              nullptr, nullptr))
        return {};
    bytes.resize(size);
    return bytes;
}

// The first call, with a null buffer, gets the length including the terminating null; the second
// call reports the length without it, so the resize drops the null. NOCRLF keeps the output on one
// line, the form IsOneLineOfBase64 requires.
std::u16string EncodeBase64(const std::vector<BYTE>& bytes) {
    constexpr DWORD kForm = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    DWORD size = 0;
    if (!CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), kForm, nullptr, &size)) return {};
    std::wstring text(size, L'\0');
    if (!CryptBinaryToStringW(bytes.data(), static_cast<DWORD>(bytes.size()), kForm, text.data(), &size)) return {};
    text.resize(size);
    return std::u16string(text.begin(), text.end());
}

// Accepts only the standard alphabet and '=' padding, with a length that is a multiple of four:
// "QUJD" passes, while "QUJ", a blank or a line break fails it.
bool IsOneLineOfBase64(std::u16string_view text) {
    if (text.empty() || text.size() % 4 != 0) return false;
    for (char16_t c : text)
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
              c == u'/' || c == u'='))
            return false;
    return true;
}

// 5000 characters cycling through a..z: index 27 gives 27 % 26 = 1, so 'b'.
std::u16string LongValue() {
    std::u16string value;
    for (int i = 0; i < 5000; ++i) value += static_cast<char16_t>(u'a' + i % 26);
    return value;
}

TEST(DpapiProtector, ValuesRoundTripAsBase64AndAreNotInTheClear) {
    // The values cover an '=' and a blank, non-ASCII text, a single character and the long value.
    const std::u16string values[] = {u"SHARED-SECRET", u"pa=ss word", u"Grüße, 世界 ✓", u"x", LongValue()};
    auto protector = MakeUserProtector();
    for (const auto& value : values) {
        const std::u16string stored = protector->Protect(value);
        EXPECT_TRUE(protector->LastError().empty()) << Utf8(protector->LastError());
        ASSERT_TRUE(IsOneLineOfBase64(stored)) << Utf8(stored);
        const std::vector<BYTE> sealed = DecodeBase64(stored);
        const std::string clear = Utf8(value);
        // A value of a few bytes may turn up in any data by chance.
        if (clear.size() >= 8) {
            // Searches the decoded protected bytes for the value's UTF-8 bytes; the next check
            // also searches the Base64 text itself.
            EXPECT_EQ(std::search(sealed.begin(), sealed.end(), clear.begin(), clear.end()), sealed.end())
                << "the protected bytes hold the value in the clear: " << clear.substr(0, 40);
            EXPECT_EQ(Utf8(stored).find(clear), std::string::npos);
        }
        EXPECT_EQ(protector->Unprotect(stored), value);
        // Another run of the program (a new protector) opens it too.
        EXPECT_EQ(LoadProtected(*MakeUserProtector(), stored), value);
    }
}

TEST(DpapiProtector, WhatCannotBeUnprotectedLoadsUnchanged) {
    auto protector = MakeUserProtector();
    // The protected data ends with the encrypted value and then its check
    // value (a 4-byte length, then 20 bytes of HMAC-SHA1): change one byte
    // of each.
    const std::vector<BYTE> sealed = DecodeBase64(protector->Protect(u"SHARED-SECRET"));
    ASSERT_GT(sealed.size(), 64u);
    std::vector<BYTE> tamperedData = sealed, tamperedCheck = sealed;
    // size - 24 is where the check value starts, so 12 bytes before it lands inside the encrypted
    // value. For a 200-byte blob that is byte 164.
    tamperedData[sealed.size() - 24 - 12] ^= 0x01;
    // The last byte belongs to the 20-byte HMAC.
    tamperedCheck[sealed.size() - 1] ^= 0x01;
    std::vector<BYTE> truncated = DecodeBase64(protector->Protect(u"SHARED-SECRET"));
    // Dropping 16 bytes from the end leaves the check value incomplete.
    truncated.resize(truncated.size() - 16);
    // 64 bytes of one repeated value: Base64 that decodes cleanly but is no protected data.
    const std::vector<BYTE> noise(64, 0x5A);
    // "password" has eight characters from the Base64 alphabet, so it decodes, and Unprotect must
    // reject the bytes themselves rather than the alphabet.
    const struct {
        const char* what;
        std::u16string stored;
    } cases[] = {
        {"clear text that is no Base64", u"PRIVATE-KEY-TEXT"},
        {"clear text that is Base64 by chance", u"password"},
        {"clear text with blanks", u"my secret pass"},
        {"Base64 of bytes that are no protected data", EncodeBase64(noise)},
        {"a protected value changed in its encrypted bytes", EncodeBase64(tamperedData)},
        {"a protected value changed in its check value", EncodeBase64(tamperedCheck)},
        {"a protected value cut short", EncodeBase64(truncated)},
        {"a value protected for another purpose", testing::ProtectedUnderAnotherKey(u"their secret")},
    };
    for (const auto& row : cases) {
        // An EncodeBase64 failure would give an empty string, which the empty-input check below
        // would pass trivially.
        ASSERT_FALSE(row.stored.empty()) << row.what;
        EXPECT_FALSE(protector->Unprotect(row.stored).has_value()) << row.what;
        // When Unprotect gives no value, LoadProtected is expected to hand back the stored text
        // itself.
        EXPECT_EQ(LoadProtected(*protector, row.stored), row.stored) << row.what;
    }
    // An empty stored value loads as empty.
    EXPECT_EQ(LoadProtected(*protector, u""), u"");
}

}  // namespace
}  // namespace corvex::demo
