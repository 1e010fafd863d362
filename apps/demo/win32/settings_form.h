// TfSettings: the settings dialog, a tab control with the pages " Options "
// and " Security ". Loads the stored settings at creation and at every
// showing (so a cancelled edit is forgotten), saves them on Ok. The main
// window reads the confirmed values through Settings() and the compression
// choice through UseFileCompression().
//
// Thread: the GUI thread. Failure: a configuration file that cannot be read
// leaves the values shown; one that cannot be written, or secrets that
// cannot be protected, are reported in an error box when Ok is pressed (the
// settings are in force for this run all the same).
#pragma once
#include <vector>

#include "corvex/socket_library.h"
#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/core/settings.h"
#include "demo/win32/form.h"

namespace corvex::demo {

class TfInfo;

class TfSettings final : public TForm {
public:
    // `library` makes keys and fingerprints and lists the local addresses;
    // `info` is shown while keys are generated. All outlive the dialog.
    TfSettings(ISocketLibrary* library, const TDemoFiles& files, TProtector& protector, TfInfo& info, HWND owner);

    const TSettings& Settings() const { return settings_; }
    bool UseFileCompression() const { return IsChecked(chkFileCompression); }
    // Reloads the stored values (FormShow), then shows the dialog modally.
    int Execute();
    // Shows one page (0 Options, 1 Security), as a click on its tab does.
    void ShowPage(int page);

    HWND PageControl;
    HWND edPort, edProtocol, edSrvAddr, edClnAddr;
    HWND edSocksAddr, edSocksPort, edSocksUser, edSocksPass, radSock4, radSocks5;
    HWND btnMyIP, chkFileCompression, chkAllowGuests;
    HWND radPlain, radSecret, radPublic;
    HWND lblPublic, mmPublic, btnGenerate, btnClear, lblPrivate, mmPrivate, lblFingerprint, edFingerprint;
    HWND lstFingerprints, btnAdd, btnRemove, edSecret;
    HWND btnOk, btnCancel;

    void btnOkClick();
    void radModeClick();
    void btnGenerateClick();
    void btnClearClick();
    void btnAddClick();
    void btnRemoveClick();
    void lstFingerprintsClick();
    void btnMyIPClick();

private:
    void MakeOptionsPage();
    void MakeSecurityPage();
    void FormShow();
    void LoadSettings();
    void SaveSettings();
    void ShowPrivateKeyPresence();
    void ChooseMode(HWND radio);
    void ChooseSocks(HWND radio);
    int CheckedMode() const;
    void ShowSettings(const TSettings& settings);
    TSettings SettingsOfControls() const;
    // Controls made from here on belong to page `page`.
    HWND OnPage(int page, HWND control);

    ISocketLibrary* library_;
    TDemoFiles files_;
    TProtector& protector_;
    TfInfo& info_;
    TSettings settings_;
    std::u16string privateKey_;  // the dialog's private key, shown only by its presence
    std::vector<HWND> pages_[2];
};

}  // namespace corvex::demo
