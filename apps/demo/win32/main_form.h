// TfMain: the main window of the demonstration program's Win32 face. It
// draws what the core (demo/core/main_core.h) tells it and forwards its
// controls' notifications to the core's handlers; every rule lives in the
// core. It owns the other forms (About, Settings, Connect, Info, Users).
//
// Thread: the GUI thread, which must run a message loop (the library's
// passes and events arrive as its messages). Failure: Ready() is false when
// the SocketLibrary object cannot be created (the class is not registered);
// StartResult() then holds the HRESULT.
#pragma once
#include <functional>
#include <map>
#include <memory>

#include "demo/core/demo_files.h"
#include "demo/core/main_core.h"
#include "demo/core/protector.h"
#include "demo/win32/form.h"

namespace corvex::demo {

class TfAbout;
class TfConnect;
class TfInfo;
class TfSettings;
class TfUsers;

class TfMain final : public TForm, private TMainView, private TDialogValues {
public:
    // `files` and `protector` outlive the window. `onClose` runs when the
    // user closes the window or presses Exit (the program ends its loop).
    TfMain(const TDemoFiles& files, TProtector& protector, std::function<void()> onClose = {});
    ~TfMain() override;  // frees the library and the peers, then stores the position

    bool Ready() const { return ready_; }
    HRESULT StartResult() const { return startResult_; }
    TMainCore& Core() { return *core_; }
    // FormShow: shows the window and copies the settings into the library.
    void Show();

    void btnAboutClick();

    HWND btnListen, btnConnect, btnCancel, btnDisconnect, btnSettings, btnUsers, btnExit;
    HWND lvPeers, lvTransfers, edFile, btnBrowse, btnSend, btnAbort;
    HWND mmChat, edChat, btnChat, edAlert, btnAlert;
    HWND StatusBar;

    std::unique_ptr<TfAbout> fAbout;
    std::unique_ptr<TfInfo> fInfo;
    std::unique_ptr<TfSettings> fSettings;
    std::unique_ptr<TfConnect> fConnect;
    std::unique_ptr<TfUsers> fUsers;

protected:
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void CloseRequested() override;

private:
    void BuildButtonRow();
    void BuildPeers(int y);
    void BuildTransfers(int y);
    void BuildChat(int y);
    void BuildAlert(int y);
    void BuildStatusBar();
    void LoadForm();
    void SaveForm();

    void btnConnectClick();
    void btnSettingsClick();
    void btnBrowseClick();
    void DrawProgress(NMLVCUSTOMDRAW& draw, LRESULT& result);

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
    std::function<void()> onClose_;
    std::unique_ptr<TMainCore> core_;
    bool ready_ = false;
    HRESULT startResult_ = S_OK;
    TRowId lastRow_ = 0;
    std::map<TRowId, int> progress_;  // per mille of each transfer row, drawn in its last column
};

}  // namespace corvex::demo
