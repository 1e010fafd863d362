// The SOCKS client on arbitrary proxy replies: the input's first byte picks the
// exchange (SOCKS 4, SOCKS 5 with or without a login), the rest is a sequence
// of replies, each prefixed by its length. Checks that the client only ever
// moves forward, sends a message exactly when it awaits the next reply, and
// names a reason exactly when it fails.
#include <cstdint>
#include <cstdlib>

#include "engine/socks_client.h"

using namespace corvex;

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

bool AwaitsReply(TSocksStage stage) {
    return stage == TSocksStage::kSocks4Request || stage == TSocksStage::kSocks5Greeting ||
           stage == TSocksStage::kSocks5Login || stage == TSocksStage::kSocks5Connect;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    CSocksClient client;
    switch (data[0] % 3) {
        case 0: client.StartSocks4(0x7F000001, 80); break;
        case 1: client.StartSocks5("peer.test", 80, "", ""); break;
        default: client.StartSocks5("peer.test", 80, "ann", "pw"); break;
    }
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        const TJar reply(data + at + 1, length);
        at += 1 + length;
        const TSocksStage before = client.Stage();
        TJar out;
        const TSocksStage stage = client.Take(reply, out);
        Check(stage == client.Stage());
        Check((client.Failure() != TDropReason::kNone) == (stage == TSocksStage::kFailed));
        if (!AwaitsReply(before)) Check(stage == before && out.empty());
        // A message goes out exactly when a further reply is awaited.
        Check(out.empty() != (AwaitsReply(stage) && stage != before));
        Check(out.size() <= 3 + 2 * 256);
    }
    return 0;
}
