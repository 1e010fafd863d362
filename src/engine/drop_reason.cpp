/*
 * Gives each drop reason a fixed short text for the trace.
 */
#include "engine/drop_reason.h"

namespace corvex {

std::string_view DropReasonText(TDropReason reason) {
    // Every enumerator is listed and there is no default, so a compiler's switch warning can flag
    // a reason added without a text.
    switch (reason) {
        // kNone has a text too, so tracing a stream that is not refused still gives something
        // readable.
        case TDropReason::kNone: return "no reason";
        case TDropReason::kBytesBeforeMarker: return "bytes before a cart marker";
        case TDropReason::kPieceWithoutSack: return "piece of a sack that was never begun";
        case TDropReason::kNoMarkerWithinBound: return "no cart marker within the bound";
        case TDropReason::kCartLengthTooSmall: return "cart length below 4";
        case TDropReason::kCartLengthTooLarge: return "cart length above the bound";
        case TDropReason::kSackTooLarge: return "sack larger than the largest sack";
        case TDropReason::kTooManyPartialSacks: return "too many unfinished sacks";
        case TDropReason::kPartialBytesTooLarge: return "unfinished sacks hold too many bytes";
        case TDropReason::kSocksWrongVersion: return "SOCKS reply of another version";
        case TDropReason::kSocks4Refused: return "SOCKS 4 request not granted";
        case TDropReason::kSocks5NoAcceptableMethod: return "SOCKS 5 proxy accepts no offered method";
        case TDropReason::kSocks5LoginRefused: return "SOCKS 5 login refused";
        case TDropReason::kSocks5ConnectRefused: return "SOCKS 5 connect refused";
        case TDropReason::kSocksFieldTooLong: return "SOCKS field longer than 255 bytes";
    }
    // A value outside the enumerators, such as one cast from a byte, falls past the switch and
    // gets this text.
    return "unknown reason";
}

}  // namespace corvex
