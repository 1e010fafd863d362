// Windows: values protected with the system's per-user data protection.
//
// A protected value is Base64 (the original alphabet, with padding, one line)
// of CryptProtectData's output for the value's UTF-8, with no extra entropy
// and no description, so files written by other programs that follow the same
// rule open here and the other way round. The system binds it to the user's
// logon secret and checks its integrity: a value changed on disk, or
// protected by another user or for another purpose, does not open.
#include <windows.h>
#include <wincrypt.h>

#include <limits>
#include <string>
#include <vector>

#include "demo/core/protector.h"
#include "platform/text.h"

namespace corvex::demo {
namespace {

// Releases what CryptProtectData / CryptUnprotectData allocated, wiped first
// when it may hold the clear value.
class TSystemBlob {
public:
    explicit TSystemBlob(bool secret) : secret_(secret) {}
    ~TSystemBlob() {
        if (blob.pbData == nullptr) return;
        if (secret_) SecureZeroMemory(blob.pbData, blob.cbData);
        LocalFree(blob.pbData);
    }
    TSystemBlob(const TSystemBlob&) = delete;
    TSystemBlob& operator=(const TSystemBlob&) = delete;
    DATA_BLOB blob{};

private:
    bool secret_;
};

std::u16string Wide(const wchar_t* text) { return std::u16string(text, text + wcslen(text)); }

std::u16string SystemReason(const wchar_t* what) {
    const DWORD code = GetLastError();
    wchar_t* message = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<LPWSTR>(&message), 0, nullptr);
    std::u16string reason = Wide(what) + u": ";
    reason += message != nullptr ? Wide(message) : u"error " + platform::Utf8ToWide(std::to_string(code));
    LocalFree(message);
    while (!reason.empty() && (reason.back() == u'\n' || reason.back() == u'\r' || reason.back() == u' '))
        reason.pop_back();
    return reason;
}

class TUserProtector final : public TProtector {
public:
    std::u16string Protect(std::u16string_view value) override {
        error_.clear();
        std::string plain = platform::WideToUtf8(value);
        if (plain.size() > std::numeric_limits<DWORD>::max() / 2) {
            SecureZeroMemory(plain.data(), plain.size());
            error_ = u"The value is too long to protect";
            return {};
        }
        DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(plain.data())};
        TSystemBlob sealed(false);
        const BOOL done =
            CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &sealed.blob);
        if (!done) error_ = SystemReason(L"The system's data protection refused the value");
        SecureZeroMemory(plain.data(), plain.size());
        if (!done) return {};
        return Base64(sealed.blob);
    }

    std::optional<std::u16string> Unprotect(std::u16string_view stored) override {
        error_.clear();
        std::vector<BYTE> sealed;
        if (!FromBase64(stored, sealed)) return std::nullopt;
        DATA_BLOB in{static_cast<DWORD>(sealed.size()), sealed.data()};
        TSystemBlob plain(true);
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &plain.blob))
            return std::nullopt;
        std::string utf8(reinterpret_cast<const char*>(plain.blob.pbData), plain.blob.cbData);
        auto value = platform::Utf8ToWide(utf8);
        SecureZeroMemory(utf8.data(), utf8.size());
        return value;
    }

    std::u16string LastError() const override { return error_; }

private:
    static std::u16string Base64(const DATA_BLOB& bytes) {
        constexpr DWORD kForm = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
        DWORD size = 0;
        if (!CryptBinaryToStringW(bytes.pbData, bytes.cbData, kForm, nullptr, &size) || size == 0) return {};
        std::wstring text(size, L'\0');
        if (!CryptBinaryToStringW(bytes.pbData, bytes.cbData, kForm, text.data(), &size)) return {};
        text.resize(size);  // the second call gives the length without the closing 0
        return std::u16string(text.begin(), text.end());
    }

    // Only the Base64 alphabet of one line: a clear value with blanks or line
    // breaks is not read as Base64 by the system's lenient decoder.
    static bool FromBase64(std::u16string_view text, std::vector<BYTE>& bytes) {
        if (text.empty() || text.size() % 4 != 0) return false;
        for (char16_t c : text) {
            const bool alphabet = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') ||
                                  c == u'+' || c == u'/' || c == u'=';
            if (!alphabet) return false;
        }
        const std::wstring wide(text.begin(), text.end());
        DWORD size = 0;
        if (!CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64, nullptr, &size,
                                  nullptr, nullptr))
            return false;
        bytes.resize(size);
        if (!CryptStringToBinaryW(wide.c_str(), static_cast<DWORD>(wide.size()), CRYPT_STRING_BASE64, bytes.data(),
                                  &size, nullptr, nullptr))
            return false;
        bytes.resize(size);
        return true;
    }

    std::u16string error_;
};

}  // namespace

std::unique_ptr<TProtector> MakeUserProtector() { return std::make_unique<TUserProtector>(); }

}  // namespace corvex::demo
