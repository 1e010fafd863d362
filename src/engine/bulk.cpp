/*
 * Chooses a new bulk size from one bulk's arrival time, by four time bands.
 */
#include "engine/bulk.h"

namespace corvex {

std::int32_t TuneBulkSize(std::uint32_t ms_per_bulk, std::int32_t bulk) {
    if (ms_per_bulk > 1110) return bulk > kSmallestBulk ? bulk / 2 : 0;
    if (ms_per_bulk >= 556) return bulk > kSmallestBulk ? bulk - bulk / 8 : 0;
    // Shrinking at 1 KiB or below also gives 0.
    if (bulk >= kLargestBulk) return 0;
    if (ms_per_bulk >= 277) return bulk + bulk / 8;
    return 2 * bulk;
}

}  // namespace corvex
