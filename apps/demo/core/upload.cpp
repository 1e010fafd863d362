// Sending a file: offer (30), the peer's acceptance (31), pieces (32) paced by
// their okays and the session's free room, abort (33).
#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/transfer_protocol.h"
#include "demo/core/main_core.h"

namespace corvex::demo {
namespace {

namespace fs = std::filesystem;

// At most this many data packets wait for their okay at a time.
constexpr LONG kPiecesInFlight = 2;

// Pieces follow the session's free room; this cap only keeps one piece, even
// grown by compression's frame records, far below the largest packet a peer
// takes.
constexpr std::int64_t kMaxPieceBytes = std::int64_t{1} << 20;

}  // namespace

void TMainCore::SendClick(std::u16string_view path) {
    TPeer* peer = CheckConnectedPeer();
    if (peer == nullptr) return;
    const fs::path file(path);
    std::error_code failure;
    if (!fs::exists(file, failure) || fs::is_directory(file, failure)) {
        view_.ShowMessage(TBoxIcon::None, u"", u"File does not exist!", false);
        return;
    }
    if (peer->uploadFile) {
        view_.SetTransferStatus(peer->uploadRow, u"Canceled");
        EndUpload(*peer);
    }
    auto stream = std::make_unique<std::ifstream>(file, std::ios::binary);
    const std::uintmax_t size = fs::file_size(file, failure);
    if (!*stream || failure) {
        view_.ShowMessage(TBoxIcon::None, u"", u"Cannot open " + std::u16string(path), false);
        return;
    }
    if (size > static_cast<std::uintmax_t>(apps::kMaxTransferSize)) {
        view_.ShowMessage(TBoxIcon::Error, u"Error!",
                          u"Cannot send " + std::u16string(path) +
                              u": the transfer carries sizes in 32 bits, so files of 2 GiB or more cannot be sent.",
                          false);
        return;
    }
    peer->uploadFile = std::move(stream);
    peer->uploadPath = path;
    peer->uploadRow = AddTransfer(*peer, path, u"upload");
    peer->uploadCompressed = dialogs_.UseFileCompression();
    peer->uploadSent = 0;
    peer->uploadSize = static_cast<std::int32_t>(size);
    peer->offerSent = false;
    peer->uploadAccepted = false;
    SendOfferWhenClear(*peer);
}

void TMainCore::SendOfferWhenClear(TPeer& peer) {
    // Packets of different codes overtake each other: an offer sent while
    // pieces of the previous file are still under way could reach the peer
    // first, and those pieces would land in the new file. It leaves once the
    // last of them is acknowledged.
    if (library_->GetOkayCount(peer.sessionHandle, apps::kFileDataPacket) > 0) return;
    const LONG handle = peer.sessionHandle;
    library_->TextToBuffer(handle, fs::path(peer.uploadPath).filename().u16string());
    library_->IntegerToBuffer(handle, peer.uploadSize);
    library_->BooleanToBuffer(handle, peer.uploadCompressed);
    library_->SendPacket(handle, apps::kFileOfferPacket, false);
    peer.offerSent = true;
}

void TMainCore::ReceiveAccepted(TPeer& peer) {
    if (peer.uploadRow == 0 || !peer.offerSent) return;
    peer.uploadAccepted = true;
    SendPieces(peer);
}

void TMainCore::SendPieces(TPeer& peer) {
    const LONG handle = peer.sessionHandle;
    while (peer.uploadRow != 0 && peer.uploadAccepted &&
           library_->GetOkayCount(handle, apps::kFileDataPacket) < kPiecesInFlight) {
        if (peer.uploadSent >= peer.uploadSize) {
            view_.SetTransferStatus(peer.uploadRow, u"Done.");
            view_.SetTransferProgress(peer.uploadRow, peer.uploadSize, peer.uploadSize);
            return EndUpload(peer);
        }
        const std::int64_t piece = std::min<std::int64_t>(
            {std::int64_t{peer.uploadSize} - peer.uploadSent, library_->GetFreeRoom(handle), kMaxPieceBytes});
        if (piece <= 0) return;  // the next okay or flow-control report brings room
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(piece));
        peer.uploadFile->read(reinterpret_cast<char*>(bytes.data()), piece);
        if (peer.uploadFile->gcount() != piece) return FailUpload(peer, u"Error reading");
        if (peer.uploadCompressed && !library_->CompressData(bytes)) return FailUpload(peer, u"Error compressing");
        library_->BytesToBuffer(handle, bytes);
        if (!library_->SendPacket(handle, apps::kFileDataPacket, true)) return FailUpload(peer, u"Error sending");
        peer.uploadSent += static_cast<std::int32_t>(piece);
    }
}

void TMainCore::FailUpload(TPeer& peer, std::u16string_view status) {
    // The receiver would wait for the rest for as long as the session lasts:
    // tell it the upload has stopped, so it drops the unfinished file.
    view_.SetTransferStatus(peer.uploadRow, status);
    EndUpload(peer);
    library_->SendPacket(peer.sessionHandle, apps::kUploadAbortedPacket, false);
}

void TMainCore::EndUpload(TPeer& peer) {
    peer.uploadFile.reset();
    const TRowId row = peer.uploadRow;
    peer.uploadRow = 0;
    peer.offerSent = false;
    peer.uploadAccepted = false;
    ClearTransferRow(row);
}

void TMainCore::AbortClick() {
    const auto found = transferPeers_.find(view_.SelectedTransferRow());
    if (found == transferPeers_.end()) return;
    TPeer& peer = *found->second;
    if (peer.uploadRow == 0) return;
    view_.SetTransferStatus(peer.uploadRow, u"Aborted");
    EndUpload(peer);
    library_->SendPacket(peer.sessionHandle, apps::kUploadAbortedPacket, false);
}

void TMainCore::ReceiveRefusal(TPeer& peer, std::u16string_view) {
    if (peer.uploadRow == 0 || peer.uploadAccepted) return;
    view_.SetTransferStatus(peer.uploadRow, u"Refused");
    EndUpload(peer);
}

}  // namespace corvex::demo
