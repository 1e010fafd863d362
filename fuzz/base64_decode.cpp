// Base64Decode on arbitrary text: the lenient rules fix the result's length,
// and decoding what the encoder made gives the bytes back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/base64.h"

using namespace corvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = Base64Decode(text);
    std::size_t expected = 0;
    if (size >= 4 && size % 4 == 0) {
        std::size_t padding = 0;
        while (padding < size && text[size - 1 - padding] == '=') ++padding;
        expected = size / 4 * 3 > padding ? size / 4 * 3 - padding : 0;
    }
    if (decoded.size() != expected) std::abort();

    const std::string encoded = Base64Encode(text);
    if (Base64Decode(encoded) != text) std::abort();
    return 0;
}
