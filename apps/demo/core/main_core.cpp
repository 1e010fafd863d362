/*
 * Handles the main window's non-drawing work: it holds the library object, copies the settings
 * into it, keeps the status bar and top-row buttons in step with the pending connection and the
 * peer list, and turns clicks into library calls. A session handle leads to its peer through the
 * moniker the library keeps for it, and a view row leads to its peer through TPeers.
 * pendingHandle_ is nonzero from a successful OpenSession until the session opens, is rejected or
 * is cancelled, and UpdateStatus reads it to enable either Connect or Cancel. The click handlers
 * do nothing while Start has not created the library.
 */
#include "demo/core/main_core.h"

#include <string>

#include "demo/core/peer_text.h"
#include "platform/text.h"

namespace corvex::demo {
namespace {

// The GetPeerState value that CheckConnectedPeer accepts as a connected session.
constexpr LONG kOpenState = 2;

std::u16string Decimal(std::int64_t value) { return platform::Utf8ToWide(std::to_string(value)); }

// Strips only spaces, not tabs, from both ends, and empty or all-space text gives an empty string;
// for example u"  host " has first 2 and last 5, so substr(2, 4) gives u"host".
std::u16string Trimmed(std::u16string_view text) {
    const auto first = text.find_first_not_of(u' ');
    if (first == std::u16string_view::npos) return {};
    const auto last = text.find_last_not_of(u' ');
    return std::u16string(text.substr(first, last - first + 1));
}

}  // namespace

TMainCore::TMainCore(TMainView& view, TDialogValues& dialogs, std::filesystem::path downloads)
    : view_(view), dialogs_(dialogs), downloads_(std::move(downloads)) {}

TMainCore::~TMainCore() {
    // The library goes first: releasing it closes every session without
    // events, so no handler runs on a half-destroyed core.
    library_.reset();
}

// On failure library_ is null and result holds the reason, so the other members that check
// library_ stay inert.
bool TMainCore::Start(HRESULT& result) {
    library_ = TLibrary::Create(*this, result);
    return library_ != nullptr;
}

// Only the SOCKS server, user and password are trimmed, not the keys or addresses. The SOCKS
// version is 5 when socks5 is set and 4 otherwise. UpdateStatus runs before the warning box opens.
void TMainCore::SetProperties() {
    if (!library_) return;
    const TSettings& s = dialogs_.Settings();
    library_->SetSecurityMode(s.mode);
    library_->SetPublicKey(s.publicKey);
    library_->SetPrivateKey(s.privateKey);
    library_->SetSecretKey(s.secretKey);
    library_->SetFingerprints(JoinCommaText(s.remoteFingerprints));
    library_->SetServerAddress(s.serverAddress);
    library_->SetClientAddress(s.clientAddress);
    library_->SetSocksVersion(s.socks5 ? 5 : 4);
    library_->SetSocksServer(Trimmed(s.socksServer));
    library_->SetSocksPort(FieldNumber(s.socksPort));
    library_->SetSocksUsername(Trimmed(s.socksUser));
    library_->SetSocksPassword(Trimmed(s.socksPass));
    UpdateStatus();
    WarnAboutSecretKey(s);
}

void TMainCore::WarnAboutSecretKey(const TSettings& settings) {
    // The library keys its cipher from the secret's 8-bit form; a character
    // that form cannot hold would make every such secret the same key, so the
    // library refuses those sessions. Say why before they fail.
    if (settings.mode != 1) return;
    // Only the lossless flag is used; the converted text is dropped.
    bool lossless = true;
    platform::WideToCodePage(settings.secretKey, &lossless);
    if (lossless) return;
    view_.ShowMessage(TBoxIcon::Warning, u"Settings",
                      u"The shared secret key holds characters that the system's 8-bit code page cannot hold: "
                      u"sessions with it will fail (Bad encryption key). Choose a key of such characters only.",
                      false);
}

void TMainCore::UpdateStatus() {
    if (!library_) return;
    // Exactly one of Connect and Cancel is enabled at a time, depending on whether a connection is
    // pending.
    view_.EnableButton(TButton::Connect, pendingHandle_ <= 0);
    view_.EnableButton(TButton::Cancel, pendingHandle_ > 0);
    // A mode of 0 or below shows as off.
    view_.SetStatusPanel(0, library_->SecurityMode() <= 0 ? u" Encryption: OFF" : u" Encryption: ON");
    view_.SetStatusPanel(1, library_->IsListening() ? u" Server: ON" : u" Server: OFF");
    std::u16string connections = u" No active connection";
    if (const std::size_t rows = view_.PeerRows().size(); rows > 0) connections = u" " + Decimal(rows) + u" connection(s)";
    // A pending connection overrides the row count: with two rows and a pending handle the panel
    // shows " Connecting to host:port", using the texts ConnectClick kept.
    if (pendingHandle_ != 0) connections = u" Connecting to " + connectHost_ + u":" + connectPort_;
    view_.SetStatusPanel(2, connections);
}

// Maps a handle back through the moniker set when its session opened; a moniker that no peer
// holds, as after RemovePeer, gives null.
TPeer* TMainCore::PeerOf(LONG handle) { return peers_.FindByMoniker(library_->GetMoniker(handle)); }

TPeer* TMainCore::CheckConnectedPeer() {
    // With nothing selected, the first row in display order whose session is open gets selected. A
    // selected peer that is not open is refused with a box rather than replaced.
    if (view_.SelectedPeerRow() == 0) {
        for (TRowId row : view_.PeerRows()) {
            const TPeer* peer = peers_.FindByRow(row);
            if (peer != nullptr && library_->GetPeerState(peer->sessionHandle) == kOpenState) {
                view_.SelectPeerRow(row);
                break;
            }
        }
    }
    TPeer* selected = peers_.FindByRow(view_.SelectedPeerRow());
    if (selected == nullptr) {
        view_.ShowMessage(TBoxIcon::None, u"", u"There is no connected peer!", false);
        return nullptr;
    }
    if (library_->GetPeerState(selected->sessionHandle) == kOpenState) return selected;
    view_.ShowMessage(TBoxIcon::None, u"", u"The selected peer is not connected!", false);
    return nullptr;
}

void TMainCore::AddPeer(TPeer& peer) {
    const LONG handle = peer.sessionHandle;
    const std::u16string username = library_->GetUsername(handle);
    // An empty user name shows as Guest; any other passes through VisiblePeerText so the peer's
    // control characters cannot shape the row.
    peer.shownName = username.empty() ? u"Guest" : VisiblePeerText(username);
    peer.peerRow = view_.AddPeerRow({peer.shownName, library_->GetRemoteAddress(handle),
                                     Decimal(library_->GetRemotePort(handle)),
                                     library_->ServerConnection(handle) ? u"Server" : u"Client"});
    UpdateStatus();
}

void TMainCore::RemovePeer(TPeer* peer) {
    if (peer == nullptr) return;
    // The handle is zeroed before both transfers end; after Remove the peer is freed, so callers
    // must not touch it again.
    peer->sessionHandle = 0;
    EndUpload(*peer);
    EndDownload(*peer);  // an unfinished received file is removed
    view_.DeletePeerRow(peer->peerRow);
    peers_.Remove(peer);
    UpdateStatus();
}

void TMainCore::ShowPeerMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text) {
    // Each box runs a nested event loop in which the next one can open: a
    // peer sending alerts in a loop must not stack boxes without end.
    constexpr int kMaxPeerBoxes = 4;
    // For example, with four boxes already open a fifth becomes one chat line "[time] caption:
    // text", with CR and LF turned into spaces so that it stays a single line.
    if (peerBoxesOpen_ >= kMaxPeerBoxes) {
        std::u16string line = u"[" + TimeText() + u"] " + std::u16string(caption) + u": ";
        for (char16_t c : text) line += c == u'\r' || c == u'\n' ? u' ' : c;
        view_.AppendChat(line);
        return;
    }
    // The count stays raised for the whole modal call, so boxes opened from its nested event loop
    // see it.
    ++peerBoxesOpen_;
    view_.ShowMessage(icon, caption, text, true);
    --peerBoxesOpen_;
}

void TMainCore::ListenClick(bool down) {
    if (!library_) return;
    if (down) {
        if (!library_->StartListening(FieldNumber(dialogs_.Settings().port)))
            view_.ShowMessage(TBoxIcon::Error, u"Error!", u"Cannot start listening", false);
    } else {
        library_->StopListening();
    }
    UpdateStatus();
}

void TMainCore::ConnectClick(std::u16string_view host, std::u16string_view portText, std::u16string_view username,
                             std::u16string_view password) {
    if (!library_) return;
    // Kept before OpenSession so DoSessionRejected and the status panel can name the target, even
    // when events arrive during the call.
    connectHost_ = host;
    connectPort_ = portText;
    const LONG handle = library_->OpenSession(host, FieldNumber(portText), kProtocol, username, password);
    // A handle of 0 means the session was not created; the library's LastError number goes into
    // the box.
    if (handle == 0) {
        view_.ShowMessage(TBoxIcon::Error, u"Error!", u"Cannot create Handle: " + Decimal(library_->LastError()), false);
        return;
    }
    pendingHandle_ = handle;
    UpdateStatus();
}

void TMainCore::CancelClick() {
    if (!library_ || pendingHandle_ == 0) return;
    // Reports the rejection (and its box) before it returns.
    library_->CloseSession(pendingHandle_);
    // Cleared after CloseSession returns, so the rejection reported inside that call already sees
    // the cancelled connection.
    pendingHandle_ = 0;
    UpdateStatus();
}

void TMainCore::DisconnectClick() {
    // The row stays until DoSessionClosed removes the peer.
    if (const TPeer* peer = peers_.FindByRow(view_.SelectedPeerRow()); peer != nullptr && library_)
        library_->CloseSession(peer->sessionHandle);  // the row goes with the closing event
}

void TMainCore::PeersSelectionChanged() {
    // Disconnect is enabled only while a peer row is selected.
    view_.EnableButton(TButton::Disconnect, view_.SelectedPeerRow() != 0);
    UpdateStatus();
}

}  // namespace corvex::demo
