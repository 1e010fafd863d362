// DecryptJar on arbitrary frames: it must stay inside the jar (ASan), give a
// payload no longer than the frame allows, and give back what EncryptJar made.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "crypto/aes.h"
#include "crypto/caes.h"

using namespace corvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte picks the engine, so both are fuzzed.
    SelectAesEngine(data[0] & 1 ? AesEngine::Portable : AesEngine::Hardware);
    static const std::unique_ptr<CAES> cipher = CAES::Create("fuzzing key");

    TJar frame(data + 1, size - 1);
    if (cipher->DecryptJar(frame)) {
        if (frame.size() + 9 > size - 1) std::abort();
    } else if (!frame.empty()) {
        std::abort();
    }

    // Round trip of the same bytes as a payload.
    TJar payload(data + 1, size - 1);
    const TJar original = payload;
    cipher->EncryptJar(payload);
    if (payload.size() % 16 != 0 || !cipher->DecryptJar(payload) || !(payload == original)) std::abort();
    return 0;
}
