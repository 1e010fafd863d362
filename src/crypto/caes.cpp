#include "crypto/caes.h"

#include <cstring>

#include "crypto/md5.h"
#include "foundation/secret.h"
#include "platform/random.h"

namespace corvex {
namespace {

std::size_t FillCount(std::size_t payload_length) {
    const std::size_t rest = (payload_length + kFrameOverhead) % 16;
    return rest == 0 ? 0 : 16 - rest;
}

}  // namespace

std::unique_ptr<CAES> CAES::Create(std::string_view key_text, std::string_view* error) {
    if (key_text.empty()) {
        if (error) *error = kMissingKeyText;
        return nullptr;
    }
    std::uint8_t key[16];
    MD5Buffer(key_text.data(), key_text.size(), key);
    std::uint32_t seed = 0;
    platform::SecureRandomBytes(&seed, sizeof seed);
    std::unique_ptr<CAES> cipher(new CAES(key, seed));
    SecureWipe(key, sizeof key);
    return cipher;
}

CAES::CAES(const std::uint8_t key[16], std::uint32_t stamp_seed) : aes_(key), stamp_(stamp_seed) {
    MD5Buffer(kIvText.data(), kIvText.size(), iv_);
}

void CAES::EncryptJar(TJar& jar) {
    const std::size_t length = jar.size();
    const std::size_t fill = FillCount(length);
    const std::size_t total = length + kFrameOverhead + fill;

    // The frame is built in the jar itself: a jar with room to spare (one
    // reused from an earlier frame) takes no new memory, and the payload moves
    // by four bytes instead of being copied into a fresh buffer.
    ++stamp_;
    jar.resize(total);
    std::uint8_t* frame = jar.data();
    std::memmove(frame + 4, frame, length);
    StoreLe32(frame, stamp_);
    std::memset(frame + 4 + length, 0, fill);
    StoreLe32(frame + 4 + length + fill, stamp_ + kCheckWordAddend);
    frame[total - 1] = static_cast<std::uint8_t>(fill);
    aes_.EncryptCbc(iv_, frame, total);
}

bool CAES::DecryptJar(TJar& jar) {
    const std::size_t total = jar.size();
    if (total == 0 || total % 16 != 0) {
        jar.clear();
        return false;
    }
    std::uint8_t* frame = jar.data();
    aes_.DecryptCbc(iv_, frame, total);
    const std::uint32_t stamp = LoadLe32(frame);
    const std::uint32_t check = LoadLe32(frame + total - 5);
    const std::size_t fill = frame[total - 1];
    if (check != stamp + kCheckWordAddend || fill + kFrameOverhead > total) {
        jar.clear();
        return false;
    }
    const std::size_t length = total - kFrameOverhead - fill;
    jar.resize(4 + length);
    jar.drop_front(4);  // O(1): the jar moves its start instead of the bytes
    return true;
}

void CAES::EncryptCBC(void* buffer, std::size_t length) const {
    aes_.EncryptCbc(iv_, static_cast<std::uint8_t*>(buffer), length);
}

void CAES::DecryptCBC(void* buffer, std::size_t length) const {
    aes_.DecryptCbc(iv_, static_cast<std::uint8_t*>(buffer), length);
}

}  // namespace corvex
