// Chat lines (packet 20) and alerts (packet 10): one text field each, sent to
// the selected peer without an okay.
#include "common/transfer_protocol.h"
#include "demo/core/main_core.h"
#include "demo/core/peer_text.h"

namespace corvex::demo {

bool TMainCore::ChatClick(std::u16string_view text) {
    TPeer* peer = CheckConnectedPeer();
    if (peer == nullptr) return false;
    library_->TextToBuffer(peer->sessionHandle, text);
    library_->SendPacket(peer->sessionHandle, apps::kChatPacket, false);
    view_.AppendChat(u"[" + TimeText() + u"] Me:" + std::u16string(text));
    return true;
}

bool TMainCore::AlertClick(std::u16string_view text) {
    TPeer* peer = CheckConnectedPeer();
    if (peer == nullptr) return false;
    library_->TextToBuffer(peer->sessionHandle, text);
    library_->SendPacket(peer->sessionHandle, apps::kAlertPacket, false);
    return true;
}

void TMainCore::ReceiveChat(TPeer& peer) {
    const std::u16string text = VisiblePeerText(library_->TextFromBuffer(peer.sessionHandle));
    view_.AppendChat(u"[" + TimeText() + u"] " + library_->GetRemoteAddress(peer.sessionHandle) + u":" + text);
}

void TMainCore::ReceiveAlert(TPeer& peer) {
    const std::u16string received = library_->TextFromBuffer(peer.sessionHandle);
    const std::u16string text = u"From " + library_->GetRemoteAddress(peer.sessionHandle) + u" at " + TimeText() +
                                u"\r\r" + VisiblePeerText(received);
    // Our own offer refused by the peer: no acceptance will ever come for it.
    if (received.starts_with(apps::kRefusalPrefix16)) ReceiveRefusal(peer, received);
    // The box runs a nested event loop: the peer may be gone when it returns.
    ShowPeerMessage(TBoxIcon::Warning, u"Alert", text);
}

}  // namespace corvex::demo
