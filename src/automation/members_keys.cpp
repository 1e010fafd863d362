// Key pairs, fingerprints and compression. The facade keeps key texts and
// fingerprints as 8-bit text; they cross the boundary through the system
// code page.
#include "automation/member_scope.h"
#include "automation/text.h"
#include "automation/variant_jar.h"
#include "library/sock_lib.h"
#include "platform/text.h"

namespace corvex {

using automation::FromBstr;
using automation::ToBstr;
using automation::ToVariantBool;

HRESULT TSocketLibrary::GenerateKeypair(BSTR* aPublicKey, BSTR* aPrivateKey, VARIANT_BOOL* Value) {
    if (aPublicKey == nullptr || aPrivateKey == nullptr || Value == nullptr) return E_POINTER;
    // [out] texts: whatever the caller held is its own; ours start empty.
    *aPublicKey = nullptr;
    *aPrivateKey = nullptr;
    *Value = VARIANT_FALSE;
    return Member([&] {
        std::string publicKey;
        std::string privateKey;
        // The facade's outcome is kept in made and reported only at the end; both key texts are
        // converted and handed out even when made is false.
        const bool made = library_->GenerateKeypair(publicKey, privateKey);
        BSTR publicText = ToBstr(platform::CodePageToWide(publicKey));
        BSTR privateText = nullptr;
        // If the second conversion throws, the first BSTR is freed before rethrowing, so the guard
        // reports the failure without leaking it and both outputs stay null.
        try {
            privateText = ToBstr(platform::CodePageToWide(privateKey));
        } catch (...) {
            SysFreeString(publicText);
            throw;
        }
        *aPublicKey = publicText;
        *aPrivateKey = privateText;
        *Value = ToVariantBool(made);
    });
}

HRESULT TSocketLibrary::TakeFingerprint(BSTR aPublicKey, BSTR* Value) {
    if (Value == nullptr) return E_POINTER;
    *Value = nullptr;
    return Member([&] {
        // The caller's key is narrowed to the system code page inside the guard, so a conversion
        // failure becomes the HRESULT rather than escaping the member.
        const std::string key = platform::WideToCodePage(FromBstr(aPublicKey));
        *Value = ToBstr(platform::CodePageToWide(library_->TakeFingerprint(key)));
    });
}

HRESULT TSocketLibrary::CompressData(VARIANT* aData, VARIANT_BOOL* Result) {
    if (Result == nullptr) return E_POINTER;
    *Result = VARIANT_FALSE;
    // aData goes to CompressVariant as given; the result only says whether that helper succeeded.
    return Member([&] { *Result = ToVariantBool(CompressVariant(*library_, aData)); });
}

HRESULT TSocketLibrary::DecompressData(VARIANT* aData, VARIANT_BOOL* Result) {
    if (Result == nullptr) return E_POINTER;
    *Result = VARIANT_FALSE;
    // This has the same shape as CompressData, with DecompressVariant doing the work on the same
    // VARIANT.
    return Member([&] { *Result = ToVariantBool(DecompressVariant(*library_, aData)); });
}

}  // namespace corvex
