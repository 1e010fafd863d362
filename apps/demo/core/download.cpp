// Receiving a file: the peer's offer (30) is accepted (31) into a temporary
// file in the downloads folder; its pieces (32) are checked against what the
// offer announced and written; the file takes a free name of its own when
// complete. An abort (33), a failure or the end of the session removes it.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "common/transfer_protocol.h"
#include "demo/core/compressed_piece.h"
#include "demo/core/main_core.h"
#include "demo/core/peer_text.h"
#include "platform/text.h"

namespace corvex::demo {
namespace {

namespace fs = std::filesystem;

// Longest file name most file systems take (bytes of UTF-8).
constexpr std::size_t kMaxNameBytes = 255;

constexpr std::u16string_view kDamaged = u"Error: a piece does not decompress";
constexpr std::u16string_view kTooMuch = u"Error: more data than offered";

std::u16string Wide(const std::string& utf8) { return platform::Utf8ToWide(utf8); }

}  // namespace

void TMainCore::ReceiveOffer(TPeer& peer) {
    if (peer.downloadFile) {
        view_.SetTransferStatus(peer.downloadRow, u"Canceled");
        EndDownload(peer);
    }
    peer.downloadReceived = 0;
    const LONG handle = peer.sessionHandle;
    const std::u16string offered = library_->TextFromBuffer(handle);
    const std::int32_t size = library_->IntegerFromBuffer(handle);
    const bool compressed = library_->BooleanFromBuffer(handle);
    if (++peer.offersReceived > apps::kDefaultMaxFilesPerSession + 1) return;  // the refusal was said once
    const std::u16string name = apps::ReceivedFileName(apps::RawLastComponent(offered));
    if (const std::u16string refusal = OfferRefusal(peer, offered, size); !refusal.empty())
        return RefuseOffer(peer, VisiblePeerText(offered), refusal);
    std::error_code failure;
    fs::create_directories(downloads_, failure);
    auto file = std::make_unique<apps::PartFile>();
    std::string error;
    if (!file->Create(apps::PathToUtf8(downloads_), error)) {
        view_.ShowMessage(TBoxIcon::None, u"", u"Cannot create " + name + u": " + Wide(error), false);
        return;
    }
    peer.downloadFile = std::move(file);
    peer.downloadName = name;
    peer.downloadSize = size;
    peer.downloadCompressed = compressed;
    peer.downloadRow = AddTransfer(peer, name, u"download");
    library_->SendPacket(handle, apps::kFileAcceptedPacket, false);
    // No data packet comes for an empty file: it is complete already.
    if (size == 0) FinishDownload(peer);
}

std::u16string TMainCore::OfferRefusal(TPeer& peer, std::u16string_view offered, std::int32_t size) {
    if (peer.offersReceived > apps::kDefaultMaxFilesPerSession)
        return u"more than " + Wide(std::to_string(apps::kDefaultMaxFilesPerSession)) + u" files in one session";
    const std::u16string_view last = apps::RawLastComponent(offered);
    if (!apps::IsFileComponent(last)) return u"the offered name names no file";
    if (platform::WideToUtf8(last).size() > kMaxNameBytes) return u"the offered name is too long";
    if (size < 0) return u"the offer announces a negative size";
    std::error_code failure;
    fs::create_directories(downloads_, failure);
    const fs::space_info space = fs::space(downloads_, failure);
    if (failure) return u"the downloads folder cannot be used";
    if (space.available < static_cast<std::uintmax_t>(size) + apps::kFreeSpaceReserve)
        return u"not enough free space in the downloads folder";
    return {};
}

void TMainCore::RefuseOffer(TPeer& peer, std::u16string_view name, std::u16string_view reason) {
    // The protocol has no refusal: the offer is not accepted (no packet 31),
    // the user sees why in the list, and an alert tells the sender.
    view_.AddTransferRow({std::u16string(name), u"download", peer.shownName, u"Refused: " + std::u16string(reason)});
    library_->TextToBuffer(peer.sessionHandle,
                           std::u16string(apps::kRefusalPrefix16) + std::u16string(name) + u": " + std::u16string(reason));
    library_->SendPacket(peer.sessionHandle, apps::kAlertPacket, false);
}

void TMainCore::ReceiveData(TPeer& peer) {
    if (!peer.downloadFile) return;  // after its download ended, or before any offer
    std::optional<std::vector<std::uint8_t>> piece = library_->BytesFromBuffer(peer.sessionHandle);
    if (!piece) return;
    const std::int64_t expected = std::int64_t{peer.downloadSize} - peer.downloadReceived;
    if (peer.downloadCompressed) {
        // Bound what the piece may decode to before decoding it, then check
        // what it did decode to; a damaged piece written as it came would
        // leave a corrupt file that looks complete.
        const std::optional<std::int64_t> frames = CountFrames(*piece);
        if (!frames) return FailDownload(peer, kDamaged, u"a piece is damaged");
        if (!FramesFit(*frames, expected)) return FailDownload(peer, kTooMuch, u"more data than offered");
        if (!library_->DecompressData(*piece)) return FailDownload(peer, kDamaged, u"a piece is damaged");
    }
    if (static_cast<std::int64_t>(piece->size()) > expected)
        return FailDownload(peer, kTooMuch, u"more data than offered");
    if (!peer.downloadFile->Write(piece->data(), piece->size()))
        return FailDownload(peer, u"Error writing", {});
    peer.downloadReceived += static_cast<std::int32_t>(piece->size());
    if (peer.downloadReceived == peer.downloadSize) FinishDownload(peer);
}

void TMainCore::FinishDownload(TPeer& peer) {
    std::string stored, error;
    if (!peer.downloadFile->Commit(platform::WideToUtf8(peer.downloadName), stored, error))
        return FailDownload(peer, u"Error writing", {});
    view_.SetTransferFile(peer.downloadRow, Wide(stored));
    view_.SetTransferStatus(peer.downloadRow, u"Done.");
    view_.SetTransferProgress(peer.downloadRow, peer.downloadSize, peer.downloadSize);
    EndDownload(peer);
}

void TMainCore::FailDownload(TPeer& peer, std::u16string_view status, std::u16string_view reason) {
    view_.SetTransferStatus(peer.downloadRow, status);
    const std::u16string name = peer.downloadName;
    EndDownload(peer);
    if (reason.empty()) return;  // our own failure: nothing the sender did
    library_->TextToBuffer(peer.sessionHandle,
                           std::u16string(apps::kRefusalPrefix16) + name + u": " + std::u16string(reason));
    library_->SendPacket(peer.sessionHandle, apps::kAlertPacket, false);
}

void TMainCore::ReceiveAbort(TPeer& peer) {
    if (peer.downloadRow == 0) return;
    view_.SetTransferStatus(peer.downloadRow, u"Aborted");
    EndDownload(peer);
}

void TMainCore::EndDownload(TPeer& peer) {
    peer.downloadFile.reset();  // removes the temporary file unless it was committed
    const TRowId row = peer.downloadRow;
    peer.downloadRow = 0;
    ClearTransferRow(row);
}

}  // namespace corvex::demo
