// The transfer list's rows and the 200 ms progress of the transfers under way.
#include <string>

#include "demo/core/main_core.h"
#include "platform/text.h"

namespace corvex::demo {
namespace {

// Status text as done/size, for example "1024/4096".
std::u16string Progress(std::int64_t done, std::int64_t size) {
    return platform::Utf8ToWide(std::to_string(done) + "/" + std::to_string(size));
}

}  // namespace

// The row starts as "handshaking". transferPeers_ maps it to its peer so that AbortClick can find
// the owner of the selected row.
TRowId TMainCore::AddTransfer(TPeer& peer, std::u16string_view file, std::u16string_view operation) {
    const TRowId row = view_.AddTransferRow({std::u16string(file), std::u16string(operation), peer.shownName,
                                             u"handshaking"});
    transferPeers_[row] = &peer;
    return row;
}

void TMainCore::ClearTransferRow(TRowId row) {
    // Row 0 stands for no row, so there is nothing to clear.
    if (row == 0) return;
    transferPeers_.erase(row);
    // The removed row may be the selected one, so the Abort button is checked again.
    TransfersSelectionChanged();
}

void TMainCore::TransfersSelectionChanged() {
    const auto found = transferPeers_.find(view_.SelectedTransferRow());
    // Abort is enabled only while the selected row belongs to a transfer still in the map.
    view_.EnableButton(TButton::Abort, found != transferPeers_.end());
}

void TMainCore::TimerTick() {
    for (const auto& peer : peers_.all()) {
        // A row of 0 means no transfer in that direction. Each live row gets both its status text
        // and its progress bar.
        if (peer->uploadRow != 0) {
            view_.SetTransferStatus(peer->uploadRow, Progress(peer->uploadSent, peer->uploadSize));
            view_.SetTransferProgress(peer->uploadRow, peer->uploadSent, peer->uploadSize);
        }
        if (peer->downloadRow != 0) {
            view_.SetTransferStatus(peer->downloadRow, Progress(peer->downloadReceived, peer->downloadSize));
            view_.SetTransferProgress(peer->downloadRow, peer->downloadReceived, peer->downloadSize);
        }
    }
}

}  // namespace corvex::demo
