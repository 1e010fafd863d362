// The per-session record of the demonstration program and the owning list of
// them. The library keeps a 32-bit moniker per session; a pointer does not fit
// in 32 bits on a 64-bit system, so the moniker is a number that this list
// maps back to its peer.
//
// Ownership: TPeers owns every TPeer; Remove frees it. A TPeer owns its open
// upload file and its unfinished download (a temporary file removed unless it
// was committed). Row ids belong to the view. Thread: the program's one thread.
#pragma once
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/part_file.h"
#include "corvex/socket_library.h"
#include "demo/core/main_view.h"

namespace corvex::demo {

struct TPeer {
    LONG sessionHandle = 0;
    TRowId peerRow = 0;
    bool uploadCompressed = false;
    bool downloadCompressed = false;
    std::u16string downloadName;
    std::unique_ptr<std::ifstream> uploadFile;  // null when none is open
    std::int32_t uploadSize = 0;
    std::int32_t uploadSent = 0;
    std::unique_ptr<apps::PartFile> downloadFile;  // null when none is open
    std::int32_t downloadSize = 0;
    std::int32_t downloadReceived = 0;
    TRowId uploadRow = 0;    // 0: no upload under way
    TRowId downloadRow = 0;  // 0: no download under way

    // Ours, beyond the fields above.
    std::u16string uploadPath;  // as the user typed it
    LONG moniker = 0;
    std::u16string shownName;   // the user name as the peer list shows it
    bool offerSent = false;     // the upload's offer has left (it waits while old pieces are under way)
    bool uploadAccepted = false;  // the peer answered the offer with packet 31
    int offersReceived = 0;     // offers this peer made in this session
};

class TPeers {
public:
    // A new peer for `handle` with the next free moniker number (never 0).
    TPeer& Add(LONG handle);
    // Null for 0 and for numbers no peer holds.
    TPeer* FindByMoniker(LONG moniker) const;
    TPeer* FindByRow(TRowId row) const;
    // Frees the peer.
    void Remove(const TPeer* peer);

    std::size_t size() const { return peers_.size(); }
    const std::vector<std::unique_ptr<TPeer>>& all() const { return peers_; }

private:
    std::vector<std::unique_ptr<TPeer>> peers_;
    LONG lastMoniker_ = 0;
};

}  // namespace corvex::demo
