// The application protocol that corvex-cli and corvexdemo speak over packets,
// and the limits both keep towards a peer.
//   10 alert          text
//   20 chat           text
//   30 file offer     text name (no folders), integer size, boolean compressed
//   31 file accepted  no fields
//   32 file data      bytes: one piece (compressed when the offer said so), okay requested
//   33 upload aborted no fields
#pragma once
#include <cstdint>
#include <string_view>

namespace corvex::apps {

enum PacketCode : std::int32_t {
    kAlertPacket = 10,
    kChatPacket = 20,
    kFileOfferPacket = 30,
    kFileAcceptedPacket = 31,
    kFileDataPacket = 32,
    kUploadAbortedPacket = 33,
};

// Sizes travel as 32-bit signed integers.
inline constexpr std::int64_t kMaxTransferSize = INT32_MAX;

// Offers a peer may make in one session before we stop accepting them: enough
// for ordinary use, far from a flood of files or of refusals.
inline constexpr int kDefaultMaxFilesPerSession = 100;

// Room left in the downloads folder's file system after a received file: a
// peer must not fill the disk the user works on.
inline constexpr std::uintmax_t kFreeSpaceReserve = std::uintmax_t{64} << 20;

// The protocol has no refusal from the receiver: a refused offer is simply not
// accepted, and an alert starting with this text tells the sender why.
inline constexpr const char* kRefusalPrefix = "File refused: ";
inline constexpr std::u16string_view kRefusalPrefix16 = u"File refused: ";

}  // namespace corvex::apps
