// Why input from a peer was dropped or refused: one name per rule, so a test
// (and a reader of the trace) can tell which rule fired. The units that read
// peer bytes return these; the pipe writes them to the engine's trace.
// Pure data; any thread.
#pragma once
#include <cstdint>
#include <string_view>

namespace corvex {

enum class TDropReason : std::uint8_t {
    kNone = 0,
    // --- dropped: the stream goes on ---
    kBytesBeforeMarker,     // bytes in front of a cart marker, skipped to resynchronise
    kPieceWithoutSack,      // a later piece of a sack whose first piece never came
    // --- refused: the pipe ends with "Invalid data" ---
    kNoMarkerWithinBound,   // more bytes without a marker than one whole cart
    kCartLengthTooSmall,    // a length field below the 4 bytes of the code
    kCartLengthTooLarge,    // a length field above the bound of the pipe's state
    kSackTooLarge,          // a sack whose pieces add up to more than the largest sack
    kTooManyPartialSacks,   // a new sack begun while too many are unfinished
    kPartialBytesTooLarge,  // unfinished sacks holding more bytes than the state allows
    // --- refused: a SOCKS exchange ends with "Cannot connect to SOCKS server" ---
    kSocksWrongVersion,        // a proxy reply of another protocol version
    kSocks4Refused,            // the SOCKS 4 request was not granted
    kSocks5NoAcceptableMethod, // the proxy accepts none of the offered methods
    kSocks5LoginRefused,       // the proxy refused the user name and password
    kSocks5ConnectRefused,     // the proxy could not or would not connect
    kSocksFieldTooLong,        // a name or password longer than a SOCKS field holds
};

// A short text for the trace, e.g. "cart length above the bound".
std::string_view DropReasonText(TDropReason reason);

}  // namespace corvex
