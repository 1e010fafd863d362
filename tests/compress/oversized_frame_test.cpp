// A coded payload that would make a frame above 33,792 bytes is never written:
// every reader refuses such a frame, so the compressor stores the chunk
// instead. Real chunks of 32,768 bytes stay far below the limit with this
// coder, so the block writer is driven here with a symbol list made to
// overflow: 16,384 matches whose codes and extra bits take 20 bits each.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "compress/compressor.h"

namespace corvex::compress {
namespace {

TEST(OversizedFrame, CodedPayloadAboveTheFrameLimitIsRefusedBeforeWriting) {
    auto storage = std::make_unique<TCompressorStorage>();
    storage->symbol_count = 0;
    storage->literal_counts.fill(0);
    storage->distance_counts.fill(0);
    storage->symbols[static_cast<std::size_t>(storage->symbol_count++)] = 'a';
    ++storage->literal_counts['a'];
    for (int i = 0; i < 16383; ++i) {
        const int distance_code = 28 + i % 2;  // 13 extra bits
        storage->symbols[static_cast<std::size_t>(storage->symbol_count++)] = 284u | 31u << 16;  // 5 extra bits
        storage->symbols[static_cast<std::size_t>(storage->symbol_count++)] =
            static_cast<std::uint32_t>(distance_code) | 8191u << 16;
        ++storage->literal_counts[284];
        ++storage->distance_counts[static_cast<std::size_t>(distance_code)];
    }
    std::fill(storage->frame.begin(), storage->frame.end(), std::uint8_t{0xA5});
    int payload_bytes = 0;
    EXPECT_FALSE(storage->WriteBlock(payload_bytes));
    EXPECT_GT(payload_bytes, kMaxPayloadBytes);
    EXPECT_TRUE(std::all_of(storage->frame.begin(), storage->frame.end(), [](std::uint8_t b) { return b == 0xA5; }))
        << "nothing is written once the size is known to be too large";
}

}  // namespace
}  // namespace corvex::compress
