// Engine settings that are stored in another form than the host gives them.
#include "engine/mill.h"
#include "platform/text.h"

namespace corvex {

std::u16string CMill::GetSecretKey() const { return platform::CodePageToWide(SecretKey); }

void CMill::SetSecretKey(const std::u16string& key) {
    // Remember a lossy conversion: a secret that became '?' characters must not
    // be used as a key (every such secret would be the same key).
    SecretKeyExact = true;
    std::string text = platform::WideToCodePage(key, &SecretKeyExact);
    SecretKey = text;
    WipeString(text);
}

std::u16string CMill::GetFingerprints() const {
    std::string text;
    for (std::size_t i = 0; i < Fingerprints.size(); ++i) {
        if (i > 0) text += ',';
        text += Fingerprints[i];
    }
    return platform::CodePageToWide(text);
}

void CMill::SetFingerprints(const std::u16string& list) {
    // Comma text: every comma separates two entries, so a trailing comma adds an
    // empty entry (which matches no fingerprint). An empty text is an empty list.
    Fingerprints.clear();
    std::string text = platform::WideToCodePage(list);
    if (text.empty()) return;
    std::size_t start = 0;
    while (true) {
        std::size_t comma = text.find(',', start);
        Fingerprints.push_back(text.substr(start, comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

}  // namespace corvex
