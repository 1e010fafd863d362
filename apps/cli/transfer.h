// File transfer of one session, in the packet protocol of the window program:
//   30 file offer     text name (no folders), integer size, boolean compressed
//   31 file accepted  no fields
//   32 file data      bytes: one piece (compressed when the offer said so), okay requested
//   33 upload aborted no fields
// No packet marks the end: the receiver is done when it has written the size
// the offer announced, the sender when it has sent it all. The sender keeps at
// most two data packets waiting for their okay and cuts pieces to the
// session's free room. One upload and one download per session at a time: a
// new offer from the peer replaces its running one ("Canceled"); files we are
// asked to send while an upload runs wait their turn, and the next offer
// leaves only when every piece of the previous file was acknowledged
// (packets of different codes may overtake each other, so an early offer
// could cut off the peer's download before its last piece).
//
// A received file lands in the downloads folder only when complete (see
// part_file.h). The protocol has no refusal from the receiver: an offer over
// the limits is simply not accepted (no packet 31) and an alert starting with
// kRefusalPrefix tells the peer why; a corvex-cli sender recognises it and
// ends its upload. A transfer that breaks a limit while its data arrives
// ends the whole session (MustClose), since the peer would keep sending.
//
// Thread: the facade's thread, called from its events and from input lines.
#pragma once
#include <cstdint>
#include <deque>
#include <fstream>
#include <string>

#include "cli/events.h"
#include "common/part_file.h"
#include "common/transfer_protocol.h"
#include "library/sock_lib.h"

namespace corvex::cli {

using apps::kAlertPacket;
using apps::kChatPacket;
using apps::kFileAcceptedPacket;
using apps::kFileDataPacket;
using apps::kFileOfferPacket;
using apps::kMaxTransferSize;
using apps::kRefusalPrefix;
using apps::kUploadAbortedPacket;
using apps::PartFile;

struct TransferSettings {
    std::string downloads;  // folder for received files
    bool compressPieces = false;
    std::int64_t maxFileSize = kMaxTransferSize;  // largest offer accepted
    std::int32_t maxFiles = 0;                    // offers accepted per session
};

class SessionTransfers {
public:
    SessionTransfers(CSockLib& library, TSessionHandle session, EventWriter& events, TransferSettings settings);
    ~SessionTransfers();
    SessionTransfers(const SessionTransfers&) = delete;
    SessionTransfers& operator=(const SessionTransfers&) = delete;

    // Input commands. Abort stops the running upload and drops the waiting ones.
    void Offer(const std::string& path);
    void Abort();

    // Packets and okays of this session.
    void OnOffer();
    void OnAccepted();
    void OnData();
    void OnUploadAborted();
    void OnAlert(const std::string& text);
    void OnDataAcknowledged() { SendPieces(); }
    // The session has ended: unfinished transfers stop where they are.
    void OnSessionEnded();

    // True once a transfer failed or was cut off by the end of the session
    // (not when a user aborted it on purpose).
    bool HadFailure() const { return failed_; }
    // True once the peer broke a limit while sending data: the caller closes
    // the session (not from inside this object, which closing destroys).
    bool MustClose() const { return mustClose_; }

    // True while an upload runs or waits, or pieces of it wait for their okay.
    bool UploadBusy();

private:
    struct Upload {
        bool active = false;
        bool accepted = false;  // the peer answered the offer with packet 31
        std::ifstream file;
        TransferInfo info;
    };
    struct Download {
        bool active = false;
        PartFile file;
        TransferInfo info;
        int lastPercent = -1;
    };

    void SendPieces();
    void StartNextUpload();
    void EndUpload(TransferEvent kind, const std::string& reason = {});
    void EndDownload(TransferEvent kind, const std::string& reason = {});
    void ReportDownloadProgress();
    std::string OfferRefusal(std::int64_t size);
    void RefuseOffer(const TransferInfo& info, const std::string& reason);
    void AbandonDownload(const std::string& reason);
    void WritePiece(const TJar& piece);

    CSockLib& library_;
    TSessionHandle session_;
    EventWriter& events_;
    TransferSettings settings_;
    std::deque<std::string> waitingUploads_;
    Upload upload_;
    Download download_;
    int uploadPercent_ = -1;
    bool failed_ = false;
    bool mustClose_ = false;
    std::int32_t offersAccepted_ = 0;
};

}  // namespace corvex::cli
