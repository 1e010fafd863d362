/*
 * Test doubles for the main window's core. TRecordingView stores every box, row, chat line, panel
 * text and button state the core hands it instead of drawing them. TCoreSide wires such a view to
 * a started TMainCore. TRawPeer drives a TLibrary by hand, acting as its own event sink. Peer rows
 * and transfer rows take their ids from one shared counter. ConnectSides and TRawPeer::WaitOpen
 * depend on PumpUntil to run events until their condition holds, and StoredFrame builds byte
 * records for a raw peer to send.
 */
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>

namespace corvex::demo::testing {

TLoopbackPort::TLoopbackPort(bool listening) {
    constexpr std::uint32_t kLoopback = 0x7F000001;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    if (!platform::StartSockets() || platform::SocketCreate(socket_) != 0) return;
    // Binding to port 0 lets the system pick a free port, which SocketLocalAddress then reads
    // back. port_ stays 0 if sockets cannot start, if no socket can be made, or if bind, listen or
    // the read-back fails; a socket that was created is still held until Close.
    if (platform::SocketBind(socket_, kLoopback, 0) == 0 && (!listening || platform::SocketListen(socket_, 4) == 0) &&
        platform::SocketLocalAddress(socket_, address, port) == 0)
        port_ = port;
}

// Resetting socket_ makes any later Close, the destructor's included, pass kNoSocket instead of
// the old handle.
void TLoopbackPort::Close() {
    platform::SocketClose(socket_);
    socket_ = platform::kNoSocket;
}

void TRecordingView::ShowMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text,
                                 bool systemModal) {
    // The hook runs after the box is stored, so code inside it already finds this box in boxes.
    boxes.push_back({icon, std::u16string(caption), std::u16string(text), systemModal});
    if (whileBoxIsOpen) whileBoxIsOpen();
}

// Peer rows and transfer rows share nextRow_, so ids are unique across both lists and start at 1,
// which leaves 0 to mean no row.
TRowId TRecordingView::AddPeerRow(const TPeerRow& row) {
    peers.emplace_back(++nextRow_, row);
    return nextRow_;
}

// Clearing the selection keeps SelectedPeerRow from returning an id that is no longer listed.
void TRecordingView::DeletePeerRow(TRowId row) {
    std::erase_if(peers, [row](const auto& entry) { return entry.first == row; });
    if (selectedPeer == row) selectedPeer = 0;
}

std::vector<TRowId> TRecordingView::PeerRows() {
    std::vector<TRowId> rows;
    for (const auto& entry : peers) rows.push_back(entry.first);
    return rows;
}

TRowId TRecordingView::AddTransferRow(const TTransferRow& row) {
    transfers[++nextRow_].row = row;
    return nextRow_;
}

// at throws std::out_of_range for a row that AddTransferRow never returned.
void TRecordingView::SetTransferProgress(TRowId row, std::int64_t done, std::int64_t size) {
    transfers.at(row).done = done;
    transfers.at(row).size = size;
}

// Only ASCII A to Z are lowered, to match the lower-case keys of users, so "ANN" finds "ann". An
// unknown name gives an empty password.
std::u16string TRecordingView::PasswordOf(std::u16string_view username) {
    std::u16string key(username);
    for (char16_t& c : key)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    const auto found = users.find(key);
    return found == users.end() ? std::u16string() : found->second;
}

// transfers is ordered by row id and ids only grow, so walking it backwards meets the most
// recently added matching row first.
const TRecordedTransfer* TRecordingView::LastTransfer(std::u16string_view operation) const {
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it)
        if (it->second.row.operation == operation) return &it->second;
    return nullptr;
}

// Returns 0, the no-row id, when no transfer has this operation.
TRowId TRecordingView::LastTransferRow(std::u16string_view operation) const {
    for (auto it = transfers.rbegin(); it != transfers.rend(); ++it)
        if (it->second.row.operation == operation) return it->first;
    return 0;
}

bool TRecordingView::HasBox(std::u16string_view text) const {
    return std::any_of(boxes.begin(), boxes.end(), [&](const TRecordedBox& box) { return box.text == text; });
}

// The view serves as both TMainView and TDialogValues. Members are destroyed in reverse order, so
// core goes before the view it was given, and the view goes before folder. A failing Start prints
// its HRESULT in hex.
TCoreSide::TCoreSide() {
    EXPECT_TRUE(RegisterLibrary());
    view.users[u"ann"] = u"pw";
    core = std::make_unique<TMainCore>(view, view, downloads());
    HRESULT result = S_OK;
    EXPECT_TRUE(core->Start(result)) << std::hex << result;
    core->SetProperties();
}

// Tries up to 50 random ports from 20000 to 49999. If ListenClick adds no box, the port counts as
// listening. If it adds one, that box is popped so boxes is as before, and the next port is tried.
// Example: random() giving 40123 yields 20000 + 10123 = 30123.
LONG TCoreSide::Listen() {
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 50; ++attempt) {
        const LONG port = 20000 + static_cast<LONG>(random() % 30000);
        view.settings.port = PortText(port);
        const std::size_t boxes = view.boxes.size();
        core->ListenClick(true);
        if (view.boxes.size() == boxes) return port;
        view.boxes.pop_back();
    }
    ADD_FAILURE() << "no free port to listen on";
    return 0;
}

// Widens each ASCII digit of the decimal text to a char16_t, so 2222 becomes u"2222".
std::u16string PortText(LONG port) {
    const std::string text = std::to_string(port);
    return {text.begin(), text.end()};
}

// Peer counts are taken before connecting, so the wait succeeds only once each side lists more
// peers than it did before. The result is whatever PumpUntil returns.
bool ConnectSides(TCoreSide& opener, TCoreSide& listener, LONG port, std::u16string_view user,
                  std::u16string_view password) {
    const std::size_t openerPeers = opener.core->Peers().size();
    const std::size_t listenerPeers = listener.core->Peers().size();
    opener.core->ConnectClick(u"127.0.0.1", PortText(port), user, password);
    return PumpUntil([&] {
        return opener.core->Peers().size() > openerPeers && listener.core->Peers().size() > listenerPeers;
    });
}

// The library is created with this object as its event sink, so session and packet events land in
// the recorded fields.
TRawPeer::TRawPeer() {
    EXPECT_TRUE(RegisterLibrary());
    HRESULT result = S_OK;
    library = TLibrary::Create(*this, result);
    EXPECT_NE(library, nullptr) << std::hex << result;
}

// The handle is kept in session, which WaitOpen and every Send method use.
LONG TRawPeer::Open(LONG port, std::u16string_view user, std::u16string_view password, std::u16string_view protocol) {
    session = library->OpenSession(u"127.0.0.1", port, protocol, user, password);
    return session;
}

// True once DoSessionOpen has reported the handle from Open. The events arrive only while
// PumpUntil runs.
bool TRawPeer::WaitOpen() {
    return PumpUntil([&] { return std::find(opened.begin(), opened.end(), session) != opened.end(); });
}

// The fields go into the session's buffer in this order (text, integer, boolean) before SendPacket
// sends them under code 30.
void TRawPeer::SendOffer(std::u16string_view name, std::int32_t size, bool compressed) {
    library->TextToBuffer(session, name);
    library->IntegerToBuffer(session, size);
    library->BooleanToBuffer(session, compressed);
    library->SendPacket(session, 30, false);
}

void TRawPeer::SendData(const std::vector<std::uint8_t>& bytes) {
    library->BytesToBuffer(session, bytes);
    library->SendPacket(session, 32, true);
}

void TRawPeer::SendAbort() { library->SendPacket(session, 33, false); }

// Every code is logged in received; only packets with code 10 have their text read from the buffer
// into alerts.
void TRawPeer::DoPacketReceived(LONG handle, LONG code) {
    received.push_back(code);
    if (code == 10) alerts.push_back(library->TextFromBuffer(handle));
}

// The two leading bytes hold length little-endian, and length counts the marker, the payload and
// the end byte but not those two bytes. Example: a 3-byte payload gives length 5 and the record 05
// 00 4D p0 p1 p2 end, seven bytes in all, which is what reserve(length + 2) allows for.
std::vector<std::uint8_t> StoredFrame(const std::vector<std::uint8_t>& payload, std::uint8_t end) {
    const std::size_t length = payload.size() + 2;  // marker and end byte
    std::vector<std::uint8_t> record;
    record.reserve(length + 2);
    record.push_back(static_cast<std::uint8_t>(length & 0xFF));
    record.push_back(static_cast<std::uint8_t>(length >> 8));
    record.push_back(0x4D);
    for (std::uint8_t byte : payload) record.push_back(byte);
    record.push_back(end);
    return record;
}

}  // namespace corvex::demo::testing
