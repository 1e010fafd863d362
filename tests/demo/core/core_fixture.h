// Cores of the main window without any window: each with a recording view and
// a real SocketLibrary object made through activation, on loopback. A raw
// peer (the library object alone, with a recording sink) plays a hostile
// sender that builds its packets by hand.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "demo/core/main_core.h"
#include "platform/socket.h"
#include "pump.h"
#include "registration.h"

namespace corvex::demo::testing {


// A loopback port of our own, bound (and listening when asked) until Close
// or the end of the object; port() is 0 when none could be had.
class TLoopbackPort {
public:
    explicit TLoopbackPort(bool listening);
    ~TLoopbackPort() { Close(); }
    TLoopbackPort(const TLoopbackPort&) = delete;
    TLoopbackPort& operator=(const TLoopbackPort&) = delete;
    LONG port() const { return port_; }
    void Close();

private:
    platform::SocketHandle socket_ = platform::kNoSocket;
    LONG port_ = 0;
};

struct TRecordedBox {
    TBoxIcon icon;
    std::u16string caption, text;
    bool systemModal;
};

struct TRecordedTransfer {
    TTransferRow row;
    std::int64_t done = -1, size = -1;
};

class TRecordingView final : public TMainView, public TDialogValues {
public:
    void ShowMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text, bool systemModal) override;
    TRowId AddPeerRow(const TPeerRow& row) override;
    void DeletePeerRow(TRowId row) override;
    std::vector<TRowId> PeerRows() override;
    TRowId SelectedPeerRow() override { return selectedPeer; }
    void SelectPeerRow(TRowId row) override { selectedPeer = row; }
    TRowId AddTransferRow(const TTransferRow& row) override;
    void SetTransferFile(TRowId row, std::u16string_view file) override { transfers.at(row).row.file = file; }
    void SetTransferStatus(TRowId row, std::u16string_view status) override { transfers.at(row).row.status = status; }
    void SetTransferProgress(TRowId row, std::int64_t done, std::int64_t size) override;
    TRowId SelectedTransferRow() override { return selectedTransfer; }
    void AppendChat(std::u16string_view line) override { chat.emplace_back(line); }
    void SetStatusPanel(int panel, std::u16string_view text) override { panels[panel] = text; }
    void EnableButton(TButton button, bool enabled) override { buttons[button] = enabled; }

    const TSettings& Settings() override { return settings; }
    bool UseFileCompression() override { return compression; }
    std::u16string PasswordOf(std::u16string_view username) override;

    // The last transfer row added with this operation ("upload", "download").
    const TRecordedTransfer* LastTransfer(std::u16string_view operation) const;
    TRowId LastTransferRow(std::u16string_view operation) const;
    bool HasBox(std::u16string_view text) const;

    std::vector<TRecordedBox> boxes;
    std::vector<std::pair<TRowId, TPeerRow>> peers;
    std::map<TRowId, TRecordedTransfer> transfers;
    std::vector<std::u16string> chat;
    std::u16string panels[3];
    std::map<TButton, bool> buttons;
    TRowId selectedPeer = 0, selectedTransfer = 0;
    TSettings settings;
    bool compression = false;
    std::map<std::u16string, std::u16string> users;  // name in lower case -> password
    // Runs inside ShowMessage after the box is recorded, as a real box runs
    // its own event loop.
    std::function<void()> whileBoxIsOpen;

private:
    TRowId nextRow_ = 0;
};

// One main window's core with its view and its own downloads folder.
struct TCoreSide {
    TCoreSide();
    // Listens on a free port (through the core's Listen button); gives it.
    LONG Listen();

    TTempFolder folder;
    TRecordingView view;
    std::unique_ptr<TMainCore> core;
    std::filesystem::path downloads() const { return folder.path() / "Downloads"; }
};

std::u16string PortText(LONG port);

// Connects `opener` to `listener` through the Connect button; true when both
// list the peer.
bool ConnectSides(TCoreSide& opener, TCoreSide& listener, LONG port, std::u16string_view user = u"ann",
                  std::u16string_view password = u"pw");

// The library object alone, as a hand-driven peer.
class TRawPeer final : public TLibraryEvents {
public:
    TRawPeer();
    LONG Open(LONG port, std::u16string_view user = u"ann", std::u16string_view password = u"pw",
              std::u16string_view protocol = kProtocol);
    bool WaitOpen();

    void SendOffer(std::u16string_view name, std::int32_t size, bool compressed);
    void SendData(const std::vector<std::uint8_t>& bytes);
    void SendAbort();

    void DoSessionOpen(LONG handle) override { opened.push_back(handle); }
    void DoSessionInvoked(LONG) override {}
    void DoSessionRejected(LONG handle, LONG code) override { rejected.emplace_back(handle, code); }
    void DoSessionClosed(LONG, LONG) override { ++closed; }
    void DoSessionRequest(LONG, std::u16string_view, std::u16string_view, std::u16string&, bool&) override {}
    void DoInvocationRejected(LONG, LONG) override {}
    void DoPacketReceived(LONG handle, LONG code) override;
    void DoPacketSent(LONG, LONG code) override { okays.push_back(code); }

    std::unique_ptr<TLibrary> library;
    LONG session = 0;
    std::vector<LONG> opened;
    std::vector<std::pair<LONG, LONG>> rejected;
    int closed = 0;
    std::vector<LONG> received;          // packet codes
    std::vector<std::u16string> alerts;  // texts of packets 10
    std::vector<LONG> okays;             // codes of acknowledged packets
};

// One frame record of the compressed form holding `payload` stored as it is.
std::vector<std::uint8_t> StoredFrame(const std::vector<std::uint8_t>& payload, std::uint8_t end = 0x47);

}  // namespace corvex::demo::testing
