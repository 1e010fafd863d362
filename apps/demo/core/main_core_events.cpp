// The eight library events of the main window.
#include <string>

#include "common/transfer_protocol.h"
#include "demo/core/main_core.h"
#include "platform/text.h"

namespace corvex::demo {

// Our own outgoing connection has opened, so nothing is pending any longer. The moniker stored
// here is what PeerOf later maps this handle back through.
void TMainCore::DoSessionOpen(LONG handle) {
    pendingHandle_ = 0;
    TPeer& peer = peers_.Add(handle);
    library_->SetMoniker(handle, peer.moniker);
    AddPeer(peer);
}

// A session a remote peer opened to us: handled like DoSessionOpen, but any pending outgoing
// connection is left as it is.
void TMainCore::DoSessionInvoked(LONG handle) {
    TPeer& peer = peers_.Add(handle);
    library_->SetMoniker(handle, peer.moniker);
    AddPeer(peer);
}

void TMainCore::DoSessionRejected(LONG, LONG) {
    pendingHandle_ = 0;
    UpdateStatus();
    view_.ShowMessage(TBoxIcon::None, u"", u"Cannot connect to " + connectHost_ + u":" + connectPort_, false);
}

void TMainCore::DoSessionClosed(LONG handle, LONG) { RemovePeer(PeerOf(handle)); }

void TMainCore::DoSessionRequest(LONG, std::u16string_view protocol, std::u16string_view username,
                                 std::u16string& password, bool& accept) {
    // Starts refused, so a foreign protocol and every early return refuse the sign-in.
    accept = false;
    if (protocol != kProtocol) return;
    if (username.empty()) {
        // Without a user name no password is checked: such a sign-in is
        // admitted only when the user allowed guests.
        accept = dialogs_.Settings().allowGuests;
        return;
    }
    // With a user name the sign-in goes on, and the stored password is handed back through
    // `password`; it is empty for an unknown user.
    accept = true;
    password = dialogs_.PasswordOf(username);
}

void TMainCore::DoInvocationRejected(LONG pipe, LONG) {
    const std::u16string text = u"Invocation rejected from " + library_->GetRemoteAddress(pipe) + u":" +
                                platform::Utf8ToWide(std::to_string(library_->GetRemotePort(pipe)));
    // Goes through ShowPeerMessage, so a burst of rejections cannot stack boxes without end.
    ShowPeerMessage(TBoxIcon::Warning, u"Information", text);
}

void TMainCore::DoPacketReceived(LONG handle, LONG code) {
    TPeer* peer = PeerOf(handle);
    // Packets from a handle with no peer, and unknown codes, are ignored.
    if (peer == nullptr) return;
    switch (code) {
        case apps::kAlertPacket: return ReceiveAlert(*peer);
        case apps::kChatPacket: return ReceiveChat(*peer);
        case apps::kFileOfferPacket: return ReceiveOffer(*peer);
        case apps::kFileAcceptedPacket: return ReceiveAccepted(*peer);
        case apps::kFileDataPacket: return ReceiveData(*peer);
        case apps::kUploadAbortedPacket: return ReceiveAbort(*peer);
        default: return;
    }
}

void TMainCore::DoPacketSent(LONG handle, LONG code) {
    // Only a finished data packet moves an upload on, and only while one is under way: the offer
    // is sent first, then the following pieces.
    if (code != apps::kFileDataPacket) return;
    TPeer* peer = PeerOf(handle);
    if (peer == nullptr || peer->uploadRow == 0) return;
    if (!peer->offerSent) return SendOfferWhenClear(*peer);
    SendPieces(*peer);
}

}  // namespace corvex::demo
