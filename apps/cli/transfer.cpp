#include "cli/transfer.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "library/codes.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace corvex::cli {

using apps::PathFromUtf8;
using apps::ReceivedFileName;
namespace {

namespace fs = std::filesystem;

// Pieces follow the session's free room; this cap only keeps one piece, even
// after compression grew it by its frame headers, far below the largest packet
// a peer accepts (a larger one would be refused and its bytes lost).
constexpr std::int64_t kMaxPieceBytes = std::int64_t{1} << 20;
static_assert(kMaxPieceBytes * 2 < static_cast<std::int64_t>(kMaxPacketPayload));

// A received piece may be larger than ours: the window program cuts its pieces
// to the session's free room, which flow control keeps below 2 MiB. A piece
// beyond that comes from no sender of this protocol; refusing it before
// decompression keeps a peer from making us decode gigabytes.
constexpr std::int64_t kMaxReceivedPieceBytes = std::int64_t{4} << 20;
static_assert(kMaxReceivedPieceBytes > 2 * kMaxPieceBytes);

// At most this many data packets wait for their okay at a time.
constexpr std::int32_t kPiecesInFlight = 2;

constexpr const char* kSessionEnded = "the session ended";

int Percent(const TransferInfo& t) { return t.size > 0 ? static_cast<int>(t.done * 100 / t.size) : 100; }

}  // namespace

SessionTransfers::SessionTransfers(CSockLib& library, TSessionHandle session, EventWriter& events,
                                   TransferSettings settings)
    : library_(library), session_(session), events_(events), settings_(std::move(settings)) {}

SessionTransfers::~SessionTransfers() = default;

void SessionTransfers::Offer(const std::string& path) {
    waitingUploads_.push_back(path);
    StartNextUpload();
}

void SessionTransfers::StartNextUpload() {
    if (upload_.active || waitingUploads_.empty()) return;
    if (library_.GetOkayCount(session_, kFileDataPacket) > 0) return;  // the last pieces are still under way
    const std::string path = std::move(waitingUploads_.front());
    waitingUploads_.pop_front();
    TransferInfo info;
    info.session = session_;
    info.upload = true;
    info.name = path;
    info.compressed = settings_.compressPieces;
    const fs::path file = PathFromUtf8(path);
    std::error_code failure;
    if (!fs::is_regular_file(file, failure)) {
        failed_ = true;
        events_.Transfer(TransferEvent::Error, info, "File does not exist!");
        return StartNextUpload();
    }
    const auto size = fs::file_size(file, failure);
    if (failure || size > static_cast<std::uintmax_t>(kMaxTransferSize)) {
        failed_ = true;
        events_.Transfer(TransferEvent::Error, info,
                         failure ? "Cannot open " + path : "files of 2 GiB or more cannot be sent");
        return StartNextUpload();
    }
    upload_.file = std::ifstream(file, std::ios::binary);
    if (!upload_.file) {
        failed_ = true;
        events_.Transfer(TransferEvent::Error, info, "Cannot open " + path);
        return StartNextUpload();
    }
    info.size = static_cast<std::int64_t>(size);
    info.startTick = platform::TickCount();
    upload_.info = info;
    upload_.active = true;
    upload_.accepted = false;
    uploadPercent_ = -1;
    library_.TextToBuffer(session_, file.filename().u16string());
    library_.IntegerToBuffer(session_, static_cast<std::int32_t>(size));
    library_.BooleanToBuffer(session_, settings_.compressPieces);
    // With an okay, so that lines typed after /send wait until it has left.
    library_.SendPacket(session_, kFileOfferPacket, true);
    events_.Transfer(TransferEvent::Offer, info);
}

void SessionTransfers::Abort() {
    waitingUploads_.clear();
    if (!upload_.active) return;
    EndUpload(TransferEvent::Aborted, "aborted here");
    library_.SendPacket(session_, kUploadAbortedPacket, false);
}

void SessionTransfers::OnAccepted() {
    if (upload_.active) upload_.accepted = true;
    SendPieces();
}

void SessionTransfers::SendPieces() {
    StartNextUpload();
    // Pieces flow only once the peer has accepted the offer (packet 31).
    while (upload_.active && upload_.accepted && library_.GetOkayCount(session_, kFileDataPacket) < kPiecesInFlight) {
        TransferInfo& info = upload_.info;
        if (info.done >= info.size) {
            EndUpload(TransferEvent::Done);
            return;
        }
        const std::int64_t room = library_.GetFreeRoom(session_);
        const std::int64_t piece = std::min({info.size - info.done, room, kMaxPieceBytes});
        if (piece <= 0) return;  // the next okay or flow-control report brings room
        TJar bytes;
        bytes.resize(static_cast<std::size_t>(piece));
        upload_.file.read(reinterpret_cast<char*>(bytes.data()), piece);
        if (upload_.file.gcount() != piece) {
            EndUpload(TransferEvent::Error, "Error reading");
            return;
        }
        if (info.compressed) library_.CompressData(bytes);
        library_.BytesToBuffer(session_, bytes);
        if (!library_.SendPacket(session_, kFileDataPacket, true)) {
            EndUpload(TransferEvent::Error, "the session refused a data packet");
            return;
        }
        info.done += piece;
        if (Percent(info) != uploadPercent_) {
            uploadPercent_ = Percent(info);
            events_.Transfer(TransferEvent::Progress, info);
        }
    }
}

void SessionTransfers::EndUpload(TransferEvent kind, const std::string& reason) {
    upload_.active = false;
    if (kind == TransferEvent::Error || (kind == TransferEvent::Aborted && reason == kSessionEnded)) failed_ = true;
    upload_.file.close();
    events_.Transfer(kind, upload_.info, reason);
    StartNextUpload();
}

bool SessionTransfers::UploadBusy() {
    return upload_.active || !waitingUploads_.empty() || library_.GetOkayCount(session_, kFileDataPacket) > 0;
}

void SessionTransfers::OnOffer() {
    if (download_.active) EndDownload(TransferEvent::Canceled);
    const std::u16string offered = library_.TextFromBuffer(session_);
    const std::int32_t size = library_.IntegerFromBuffer(session_);
    const bool compressed = library_.BooleanFromBuffer(session_);
    TransferInfo info;
    info.session = session_;
    info.name = platform::WideToUtf8(ReceivedFileName(offered));
    info.size = size;
    info.compressed = compressed;
    if (const std::string refusal = OfferRefusal(size); !refusal.empty()) return RefuseOffer(info, refusal);
    std::string error;
    if (!download_.file.Create(settings_.downloads, error)) {
        failed_ = true;
        events_.Transfer(TransferEvent::Error, info, "Cannot create " + info.name + ": " + error);
        return;
    }
    ++offersAccepted_;
    info.startTick = platform::TickCount();
    download_.info = info;
    download_.active = true;
    download_.lastPercent = -1;
    events_.Transfer(TransferEvent::Offer, info);
    library_.SendPacket(session_, kFileAcceptedPacket, false);
    // Nothing more will come for an empty file: it is complete already.
    if (size == 0) WritePiece(TJar());
}

std::string SessionTransfers::OfferRefusal(std::int64_t size) {
    if (size < 0) return "the offer announces a negative size";
    if (size > settings_.maxFileSize)
        return "larger than the limit of " + std::to_string(settings_.maxFileSize) + " bytes (--max-file-size)";
    if (offersAccepted_ >= settings_.maxFiles)
        return "more than " + std::to_string(settings_.maxFiles) + " files in one session (--max-files)";
    const fs::path folder = PathFromUtf8(settings_.downloads);
    std::error_code failure;
    fs::create_directories(folder, failure);
    const fs::space_info space = fs::space(folder, failure);
    if (failure) return "the downloads folder cannot be used: " + failure.message();
    if (space.available < static_cast<std::uintmax_t>(size) + apps::kFreeSpaceReserve)
        return "not enough free space in the downloads folder";
    return {};
}

void SessionTransfers::RefuseOffer(const TransferInfo& info, const std::string& reason) {
    events_.Transfer(TransferEvent::Error, info, "refused: " + reason);
    library_.TextToBuffer(session_, platform::Utf8ToWide(kRefusalPrefix + info.name + ": " + reason));
    library_.SendPacket(session_, kAlertPacket, false);
}

void SessionTransfers::AbandonDownload(const std::string& reason) {
    const std::string name = download_.info.name;
    EndDownload(TransferEvent::Error, reason);
    library_.TextToBuffer(session_, platform::Utf8ToWide(kRefusalPrefix + name + ": " + reason));
    library_.SendPacket(session_, kAlertPacket, false);
    mustClose_ = true;
}

void SessionTransfers::OnData() {
    if (!download_.active) return;  // after the end of a download, or before any offer
    std::optional<TJar> piece = library_.BytesFromBuffer(session_);
    if (!piece) return;
    const TransferInfo& info = download_.info;
    if (static_cast<std::int64_t>(piece->size()) > kMaxReceivedPieceBytes)
        return AbandonDownload("a piece is larger than any sender makes");
    // A piece that does not decompress is damaged: writing it as it came would
    // leave a corrupt file that looks complete. Its output may not pass what
    // the offer still allows, so a small piece cannot claim gigabytes.
    const auto allowed = static_cast<std::size_t>(std::min(info.size - info.done, kMaxReceivedPieceBytes));
    if (info.compressed && !piece->empty() && !library_.DecompressData(*piece, allowed))
        return AbandonDownload("a piece does not decompress within what the offer allows");
    if (info.done + static_cast<std::int64_t>(piece->size()) > info.size)
        return AbandonDownload("more data than the offer announced");
    WritePiece(*piece);
}

void SessionTransfers::WritePiece(const TJar& piece) {
    TransferInfo& info = download_.info;
    if (!download_.file.Write(piece.data(), piece.size())) return EndDownload(TransferEvent::Error, "Error writing");
    info.done += static_cast<std::int64_t>(piece.size());
    ReportDownloadProgress();
    if (info.done < info.size) return;
    std::string stored, error;
    if (!download_.file.Commit(info.name, stored, error)) return EndDownload(TransferEvent::Error, error);
    info.name = stored;
    EndDownload(TransferEvent::Done);
}

void SessionTransfers::ReportDownloadProgress() {
    if (Percent(download_.info) == download_.lastPercent) return;
    download_.lastPercent = Percent(download_.info);
    events_.Transfer(TransferEvent::Progress, download_.info);
}

void SessionTransfers::OnAlert(const std::string& text) {
    // Our offer was refused: no packet 31 will ever come for it.
    if (upload_.active && !upload_.accepted && text.starts_with(kRefusalPrefix)) EndUpload(TransferEvent::Error, text);
}

void SessionTransfers::OnUploadAborted() {
    if (download_.active) EndDownload(TransferEvent::Aborted, "aborted by the sender");
}

void SessionTransfers::EndDownload(TransferEvent kind, const std::string& reason) {
    download_.active = false;
    if (kind == TransferEvent::Error || (kind == TransferEvent::Aborted && reason == kSessionEnded)) failed_ = true;
    download_.file.Discard();  // nothing after a commit; an unfinished file goes
    events_.Transfer(kind, download_.info, reason);
}

void SessionTransfers::OnSessionEnded() {
    waitingUploads_.clear();
    if (upload_.active) EndUpload(TransferEvent::Aborted, kSessionEnded);
    if (download_.active) EndDownload(TransferEvent::Aborted, kSessionEnded);
}

}  // namespace corvex::cli
