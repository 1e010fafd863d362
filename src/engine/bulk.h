// How a receiver retunes its bulk size from the time a full bulk took to
// arrive: it grows while bulks arrive in under about a quarter second, shrinks
// when they take longer than about half a second, never below 1 KiB and never
// grows past 1 MiB.
//
// Pure function, any thread.
#pragma once
#include <cstdint>

namespace corvex {

inline constexpr std::int32_t kSmallestBulk = 1024;
inline constexpr std::int32_t kLargestBulk = 1048576;
// A pipe whose last done-bulk report is this old reports anyway and halves its bulk.
inline constexpr std::uint32_t kIdleBulkMs = 8888;
// Width of the windows the send-rate cap counts bytes in.
inline constexpr std::uint32_t kRateWindowMs = 1000;

// The new bulk size for `bulk` when a full bulk took `ms_per_bulk`
// milliseconds, or 0 to leave it as it is.
std::int32_t TuneBulkSize(std::uint32_t ms_per_bulk, std::int32_t bulk);

}  // namespace corvex
