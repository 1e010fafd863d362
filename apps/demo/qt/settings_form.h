// TfSettings: the settings dialog (pages " Options " and " Security ").
// Loads the stored settings at creation and at every showing (so a cancelled
// edit is forgotten), saves them on Ok. The main window reads the confirmed
// values through Settings() and the compression choice through
// UseFileCompression().
//
// Thread: the GUI thread. Failure: a configuration file that cannot be read
// leaves the values shown; one that cannot be written, or secrets that
// cannot be protected, are reported in an error box when Ok is pressed (the
// settings are in force for this run all the same).
#pragma once
#include <QDialog>

#include "corvex/socket_library.h"
#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/core/settings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace corvex::demo {

class TfInfo;

class TfSettings : public QDialog {
    Q_OBJECT
public:
    // `library` makes keys and fingerprints and lists the local addresses;
    // `info` is shown while keys are generated. All outlive the dialog.
    TfSettings(ISocketLibrary* library, const TDemoFiles& files, TProtector& protector, TfInfo& info,
               QWidget* parent = nullptr);

    // The settings as last loaded or confirmed with Ok (the stored mode and
    // the private key included).
    const TSettings& Settings() const;
    // The "Use File Compression" box (not stored).
    bool UseFileCompression() const;
    // The protocol text (fixed).
    QString Protocol() const;

    // Shows the dialog modally after reloading the stored values (FormShow).
    int exec() override;

    // The controls, by their object names. The main window reads them only
    // through Settings() and UseFileCompression().
    QTabWidget* PageControl;
    QLineEdit* edPort;
    QLineEdit* edProtocol;
    QLineEdit* edSrvAddr;
    QLineEdit* edClnAddr;
    QLineEdit* edSocksAddr;
    QLineEdit* edSocksPort;
    QLineEdit* edSocksUser;
    QLineEdit* edSocksPass;  // masked
    QRadioButton* radSock4;
    QRadioButton* radSocks5;
    QPushButton* btnMyIP;
    QCheckBox* chkFileCompression;
    QCheckBox* chkAllowGuests;
    QRadioButton* radPlain;
    QRadioButton* radSecret;
    QRadioButton* radPublic;
    QLabel* lblPublic;
    QPlainTextEdit* mmPublic;
    QPushButton* btnGenerate;
    QPushButton* btnClear;
    QLabel* lblPrivate;
    QPlainTextEdit* mmPrivate;  // shows that a private key is present, never the key
    QLabel* lblFingerprint;
    QLineEdit* edFingerprint;
    QListWidget* lstFingerprints;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QLineEdit* edSecret;  // masked
    QPushButton* btnOk;
    QPushButton* btnCancel;

public slots:
    void btnOkClick();
    void radModeClick();
    void btnGenerateClick();
    void btnClearClick();
    void btnAddClick();
    void btnRemoveClick();
    void lstFingerprintsClick();
    void btnMyIPClick();

private:
    QWidget* MakeOptionsPage();
    QWidget* MakeSecurityPage();
    void ConnectHandlers();
    void FormShow();
    void LoadSettings();
    // Keeps the dialog's values as the settings in force and writes them to
    // the configuration file; says so when that file or a secret could not be
    // written.
    void SaveSettings();
    void ShowPrivateKeyPresence();
    int CheckedMode() const;
    void ShowSettings(const TSettings& settings);
    TSettings SettingsOfControls() const;

    ISocketLibrary* library_;
    TDemoFiles files_;
    TProtector& protector_;
    TfInfo& info_;
    TSettings settings_;
    std::u16string privateKey_;  // the dialog's private key, shown only by its presence
};

}  // namespace corvex::demo
