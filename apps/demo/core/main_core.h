// The main window's work that is not drawing: the library object and its
// eight events, the peer list, the status bar, the top-row buttons, chat and
// alerts, and file transfer. A face (Qt, Win32) forwards its controls' events
// to the handlers here and draws what the core tells its TMainView.
//
// Application packets (code: fields):
//   10 alert: text              20 chat: text
//   30 file offer: text name, integer size, boolean compressed
//   31 file accepted            32 file data: bytes (okay requested)
//   33 upload aborted
//
// Ownership: owns the library object and every TPeer; the view and the
// dialog values outlive the core. Thread: the program's one thread; library
// events arrive on it, some inside the core's own library calls.
// Failure: shown to the user through the view; nothing throws.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "demo/core/library.h"
#include "demo/core/main_view.h"
#include "demo/core/peers.h"

namespace corvex::demo {

class TMainCore final : private TLibraryEvents {
public:
    // `downloads`: the folder received files go to (created when needed).
    TMainCore(TMainView& view, TDialogValues& dialogs, std::filesystem::path downloads);
    ~TMainCore();  // frees the library (no events), then every peer: unfinished downloads are removed
    TMainCore(const TMainCore&) = delete;
    TMainCore& operator=(const TMainCore&) = delete;

    // Creates the library object and binds the events; false with the
    // HRESULT when the class cannot be created (not registered).
    bool Start(HRESULT& result);
    TLibrary* Library() const { return library_.get(); }

    // Copies the settings into the library, then UpdateStatus.
    void SetProperties();
    void UpdateStatus();

    // The top row.
    void ListenClick(bool down);
    // After the connect dialog's Ok: its host, port text, user name and password.
    void ConnectClick(std::u16string_view host, std::u16string_view portText, std::u16string_view username,
                      std::u16string_view password);
    void CancelClick();
    void DisconnectClick();
    void PeersSelectionChanged();

    // Chat and alerts; true when the text was sent (the face then empties its edit).
    bool ChatClick(std::u16string_view text);
    bool AlertClick(std::u16string_view text);

    // File transfer.
    void SendClick(std::u16string_view path);
    void AbortClick();
    void TransfersSelectionChanged();
    void TimerTick();

    LONG PendingHandle() const { return pendingHandle_; }
    const TPeers& Peers() const { return peers_; }

private:
    // Library events.
    void DoSessionOpen(LONG handle) override;
    void DoSessionInvoked(LONG handle) override;
    void DoSessionRejected(LONG handle, LONG code) override;
    void DoSessionClosed(LONG handle, LONG code) override;
    void DoSessionRequest(LONG handle, std::u16string_view protocol, std::u16string_view username,
                          std::u16string& password, bool& accept) override;
    void DoInvocationRejected(LONG pipe, LONG code) override;
    void DoPacketReceived(LONG handle, LONG code) override;
    void DoPacketSent(LONG handle, LONG code) override;

    TPeer* PeerOf(LONG handle);
    TPeer* CheckConnectedPeer();
    void AddPeer(TPeer& peer);
    void RemovePeer(TPeer* peer);
    void WarnAboutSecretKey(const TSettings& settings);
    // Boxes a peer can cause are bounded: beyond a few open at once, what
    // they would say goes into the chat log instead.
    void ShowPeerMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text);

    // Chat and alerts (chat_alerts.cpp).
    void ReceiveChat(TPeer& peer);
    void ReceiveAlert(TPeer& peer);

    // Uploads (upload.cpp).
    void SendOfferWhenClear(TPeer& peer);
    void SendPieces(TPeer& peer);
    void EndUpload(TPeer& peer);
    void FailUpload(TPeer& peer, std::u16string_view status);
    void ReceiveAccepted(TPeer& peer);
    void ReceiveRefusal(TPeer& peer, std::u16string_view alert);

    // Downloads (download.cpp).
    void ReceiveOffer(TPeer& peer);
    void ReceiveData(TPeer& peer);
    void ReceiveAbort(TPeer& peer);
    void EndDownload(TPeer& peer);
    void FailDownload(TPeer& peer, std::u16string_view status, std::u16string_view reason);
    void RefuseOffer(TPeer& peer, std::u16string_view name, std::u16string_view reason);
    std::u16string OfferRefusal(TPeer& peer, std::u16string_view offered, std::int32_t size);
    void FinishDownload(TPeer& peer);

    // Transfer rows (transfer_rows.cpp).
    TRowId AddTransfer(TPeer& peer, std::u16string_view file, std::u16string_view operation);
    void ClearTransferRow(TRowId row);

    TMainView& view_;
    TDialogValues& dialogs_;
    std::filesystem::path downloads_;
    TPeers peers_;
    std::unique_ptr<TLibrary> library_;
    LONG pendingHandle_ = 0;
    std::u16string connectHost_, connectPort_;
    // A transfer row's data: its peer while the transfer is under way.
    std::map<TRowId, TPeer*> transferPeers_;
    int peerBoxesOpen_ = 0;
};

}  // namespace corvex::demo
