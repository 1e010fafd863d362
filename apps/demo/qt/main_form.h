// TfMain: the main window of the demonstration program. It draws what the
// core (demo/core/main_core.h) tells it and forwards its controls' events to
// the core's handlers; every rule lives in the core. It owns the other forms
// (About, Settings, Connect, Info, Users) and the library's message pump.
//
// Controls carry their design names (btnListen, lvPeers, ...) as object names, so tests and
// screenshots find them. Thread: the GUI thread.
// Failure: Ready() is false when the SocketLibrary object cannot be created
// (the class is not registered); StartResult() then holds the HRESULT.
#pragma once
#include <QMainWindow>
#include <memory>

#include "demo/core/demo_files.h"
#include "demo/core/main_core.h"
#include "demo/core/protector.h"
#include "demo/qt/message_pump.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class QFileDialog;

namespace corvex::demo {

class TfAbout;
class TfConnect;
class TfInfo;
class TfSettings;
class TfUsers;

class TfMain final : public QMainWindow, private TMainView, private TDialogValues {
    Q_OBJECT
public:
    // `files` and `protector` outlive the window.
    TfMain(const TDemoFiles& files, TProtector& protector, QWidget* parent = nullptr);
    ~TfMain() override;  // frees the library and the peers, then stores the position

    bool Ready() const { return ready_; }
    HRESULT StartResult() const { return startResult_; }
    TMainCore& Core() { return *core_; }

    // Shows the About box modally (no control of the window is bound to it).
    void btnAboutClick();

    QPushButton *btnListen, *btnConnect, *btnCancel, *btnDisconnect, *btnSettings, *btnUsers, *btnExit;
    QTreeWidget* lvPeers;
    QTreeWidget* lvTransfers;
    QLineEdit* edFile;
    QPushButton *btnBrowse, *btnSend, *btnAbort;
    QFileDialog* dlgOpen;
    QPlainTextEdit* mmChat;
    QLineEdit* edChat;
    QPushButton* btnChat;
    QLineEdit* edAlert;
    QPushButton* btnAlert;
    QLabel* StatusPanels[3];
    QTimer* Timer1;

    TfAbout* fAbout;
    TfSettings* fSettings;
    TfConnect* fConnect;
    TfInfo* fInfo;
    TfUsers* fUsers;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* BuildButtonRow();
    QWidget* BuildPeers();
    QWidget* BuildTransfers();
    QWidget* BuildChat();
    QWidget* BuildAlert();
    void BuildStatusBar();
    void ConnectHandlers();
    void LoadForm();
    void SaveForm();

    void btnConnectClick();
    void btnSettingsClick();
    void btnBrowseClick();

    QTreeWidgetItem* PeerItem(TRowId row) const;
    QTreeWidgetItem* TransferItem(TRowId row) const;

    // TMainView
    void ShowMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text, bool systemModal) override;
    TRowId AddPeerRow(const TPeerRow& row) override;
    void DeletePeerRow(TRowId row) override;
    std::vector<TRowId> PeerRows() override;
    TRowId SelectedPeerRow() override;
    void SelectPeerRow(TRowId row) override;
    TRowId AddTransferRow(const TTransferRow& row) override;
    void SetTransferFile(TRowId row, std::u16string_view file) override;
    void SetTransferStatus(TRowId row, std::u16string_view status) override;
    void SetTransferProgress(TRowId row, std::int64_t done, std::int64_t size) override;
    TRowId SelectedTransferRow() override;
    void AppendChat(std::u16string_view line) override;
    void SetStatusPanel(int panel, std::u16string_view text) override;
    void EnableButton(TButton button, bool enabled) override;

    // TDialogValues
    const TSettings& Settings() override;
    bool UseFileCompression() override;
    std::u16string PasswordOf(std::u16string_view username) override;

    TDemoFiles files_;
    TMessagePump pump_;
    std::unique_ptr<TMainCore> core_;
    bool ready_ = false;
    HRESULT startResult_ = S_OK;
    TRowId lastRow_ = 0;
};

}  // namespace corvex::demo
