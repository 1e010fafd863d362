// What the main window's core asks of a face (Qt on Linux, Win32 on Windows):
// message boxes, the rows of the peer and transfer lists, the chat log, the
// status bar and the enabled state of buttons; and what it reads from the
// other dialogs at the moment it needs it.
//
// Rows are named by ids the face hands out (never 0, never reused while the
// window lives); the core keeps what a row stands for. Texts from a peer
// reach the face as plain text: it must not interpret them (no markup).
//
// Thread: the program's one thread. A message box may run a nested event
// loop, during which library events and further calls of the core can run.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "demo/core/settings.h"

namespace corvex::demo {

using TRowId = std::uint64_t;

enum class TBoxIcon { None, Information, Warning, Error };

enum class TButton { Connect, Cancel, Disconnect, Abort };

struct TPeerRow {
    std::u16string username, address, port, connection;
};

struct TTransferRow {
    std::u16string file, operation, username, status;
};

class TMainView {
public:
    // Modal; `systemModal` for what must be seen even when the program is not in front.
    virtual void ShowMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text,
                             bool systemModal) = 0;

    virtual TRowId AddPeerRow(const TPeerRow& row) = 0;
    virtual void DeletePeerRow(TRowId row) = 0;
    // In display order.
    virtual std::vector<TRowId> PeerRows() = 0;
    virtual TRowId SelectedPeerRow() = 0;  // 0: none
    virtual void SelectPeerRow(TRowId row) = 0;

    virtual TRowId AddTransferRow(const TTransferRow& row) = 0;
    virtual void SetTransferFile(TRowId row, std::u16string_view file) = 0;
    virtual void SetTransferStatus(TRowId row, std::u16string_view status) = 0;
    // The bar beside the status: done of size bytes (size 0 counts as complete).
    virtual void SetTransferProgress(TRowId row, std::int64_t done, std::int64_t size) = 0;
    virtual TRowId SelectedTransferRow() = 0;  // 0: none

    virtual void AppendChat(std::u16string_view line) = 0;
    // 0 encryption, 1 server, 2 connections.
    virtual void SetStatusPanel(int panel, std::u16string_view text) = 0;
    virtual void EnableButton(TButton button, bool enabled) = 0;

protected:
    ~TMainView() = default;
};

// The values of the other dialogs, read when they are needed.
class TDialogValues {
public:
    // As last loaded or confirmed in the settings dialog.
    virtual const TSettings& Settings() = 0;
    virtual bool UseFileCompression() = 0;
    // The stored password of a user; empty when the user is unknown.
    virtual std::u16string PasswordOf(std::u16string_view username) = 0;

protected:
    ~TDialogValues() = default;
};

}  // namespace corvex::demo
