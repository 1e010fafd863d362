// Windows: the protector's key is the user's logon secret, so a scratch
// folder needs no environment, and a test cannot take the key away.
#include <windows.h>
#include <wincrypt.h>

#include <string>

#include "platform/text.h"
#include "../core/scratch_folder.h"

namespace corvex::demo::testing {

void TScratchFolder::BecomeHome() const {}

std::u16string ProtectedUnderAnotherKey(std::u16string_view value) {
    // Entropy is part of the key: data protected with some opens only with
    // the same, as data of another program (or another purpose) would.
    std::string plain = platform::WideToUtf8(value);
    char purpose[] = "another program's purpose";
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
    DATA_BLOB entropy{sizeof purpose - 1, reinterpret_cast<BYTE*>(purpose)};
    DATA_BLOB sealed{};
    if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed)) return {};
    DWORD size = 0;
    std::wstring text;
    constexpr DWORD kForm = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
    if (CryptBinaryToStringW(sealed.pbData, sealed.cbData, kForm, nullptr, &size)) {
        text.resize(size);
        if (CryptBinaryToStringW(sealed.pbData, sealed.cbData, kForm, text.data(), &size)) text.resize(size);
        else text.clear();
    }
    LocalFree(sealed.pbData);
    return std::u16string(text.begin(), text.end());
}

bool SpoilProtectionKey(const TScratchFolder&) { return false; }

}  // namespace corvex::demo::testing
