// Engine settings that are stored in another form than the host gives them.
#include "engine/mill.h"
#include "platform/text.h"

namespace corvex {

std::u16string CMill::GetSecretKey() const { return platform::CodePageToWide(Settings.SecretKey); }

void CMill::SetSecretKey(const std::u16string& key) {
    // Remember a lossy conversion: a secret that became '?' characters must not
    // be used as a key (every such secret would be the same key).
    SecretExact = true;
    std::string text = platform::WideToCodePage(key, &SecretExact);
    Settings.SecretKey = text;
    WipeString(text);
}

}  // namespace corvex
