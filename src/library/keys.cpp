// Key pairs, fingerprints and compression of byte jars.
#include "compress/qvdef.h"
#include "crypto/fingerprint.h"
#include "crypto/keypair.h"
#include "library/sock_lib.h"
#include "library/step_guard.h"

namespace corvex {

bool CSockLib::GenerateKeypair(std::string& publicKey, std::string& privateKey) {
    publicKey.clear();
    privateKey.clear();
    // Generation lets this thread's messages run: events may arrive nested and
    // drop records, which must stay allocated until this call is over.
    StepGuard step(*this);
    return MakeKeyPair(publicKey, privateKey);
}

std::string CSockLib::TakeFingerprint(const std::string& publicKey) const { return corvex::TakeFingerprint(publicKey); }

bool CSockLib::CompressData(TJar& data) { return defObj_->CompressJar(data); }

bool CSockLib::DecompressData(TJar& data) { return defObj_->DecompressJar(data); }

bool CSockLib::DecompressData(TJar& data, std::size_t maxOutput) { return defObj_->DecompressJar(data, maxOutput); }

}  // namespace corvex
