/*
 * Builds the settings dialog's two tab pages in code, moves values between a TSettings record and
 * the controls, and writes them to the configuration file on Ok. The constructor and every exec()
 * reload the file through LoadSettings, which fills the controls via ShowSettings only when the
 * load succeeds; radModeClick then enables the controls that belong to the checked encryption
 * mode. On Ok, SettingsOfControls reads every control back into settings_, the record the main
 * window reads. The private key never reaches a control: it passes between the library,
 * privateKey_, settings_ and the file, while mmPrivate only shows whether one exists.
 */
#include "demo/qt/settings_form.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "demo/qt/info_form.h"
#include "demo/qt/message_box.h"

namespace corvex::demo {
namespace {

// A BSTR the library handed us: ours to free.
class TOwnedText {
public:
    TOwnedText() = default;
    ~TOwnedText() { SysFreeString(text_); }
    TOwnedText(const TOwnedText&) = delete;
    TOwnedText& operator=(const TOwnedText&) = delete;
    // Gives the address of the held pointer as an out parameter. A text already held would be
    // overwritten rather than freed, so each instance here serves a single call.
    BSTR* Out() { return &text_; }
    // Copies by the stored length from SysStringLen, so embedded nulls are kept. A null BSTR
    // becomes an empty string, because SysStringLen of null is 0.
    std::u16string Value() const { return {text_ == nullptr ? u"" : text_, SysStringLen(text_)}; }

private:
    BSTR text_ = nullptr;
};

// A BSTR we lend the library for one call.
class TLentText {
public:
    // Allocates a copy of exactly text.size() units, so the view need not end in a null. The
    // length is narrowed to the UINT that SysAllocStringLen takes.
    explicit TLentText(std::u16string_view text)
        : text_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~TLentText() { SysFreeString(text_); }
    TLentText(const TLentText&) = delete;
    TLentText& operator=(const TLentText&) = delete;
    // Lends the pointer without giving up ownership; the destructor frees it once the borrowing
    // call is over.
    BSTR Get() const { return text_; }

private:
    BSTR text_;
};

// Both sides are UTF-16, so these conversions only change the container and not the encoding.
QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }
std::u16string W(const QString& text) { return text.toStdU16String(); }

// Sets the object name and returns the same pointer, so each control can be created, named and
// stored in one expression.
template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The parent makes Qt delete the edit together with the page; the text defaults to empty.
QLineEdit* Edit(const char* name, QWidget* parent, const QString& text = {}) {
    return Named(new QLineEdit(text, parent), name);
}

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    return Named(new QPushButton(caption, parent), name);
}

// Plain text format keeps Qt from interpreting a caption as rich text.
QLabel* Caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ConnectHandlers and LoadSettings dereference the control fields, so they must run after both
// Make functions have assigned them.
TfSettings::TfSettings(ISocketLibrary* library, const TDemoFiles& files, TProtector& protector, TfInfo& info,
                       QWidget* parent)
    : QDialog(parent), library_(library), files_(files), protector_(protector), info_(info) {
    setObjectName(QStringLiteral("TfSettings"));
    setWindowTitle(QStringLiteral("Settings"));
    // The Make functions create the pages and also assign the control fields; tab 0 (Options) is
    // the one shown first.
    PageControl = Named(new QTabWidget(this), "PageControl");
    PageControl->addTab(MakeOptionsPage(), QStringLiteral(" Options "));
    PageControl->addTab(MakeSecurityPage(), QStringLiteral(" Security "));
    PageControl->setCurrentIndex(0);

    btnOk = Button("btnOk", QStringLiteral("Ok"), this);
    // As the default button, Ok is pressed by Enter in any field.
    btnOk->setDefault(true);
    btnCancel = Button("btnCancel", QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl);
    layout->addLayout(buttons);
    // The dialog takes its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ConnectHandlers();

    LoadSettings();  // FormCreate
    // ShowSettings checks radio buttons with setChecked, which does not emit clicked, so the
    // enabled states have to be refreshed here by hand.
    radModeClick();
}

QWidget* TfSettings::MakeOptionsPage() {
    auto* options = Named(new QWidget, "tsOptions");
    auto* general = new QGroupBox(QStringLiteral(" General "), options);
    auto* generalForm = new QFormLayout(general);
    edPort = Edit("edPort", general, QStringLiteral("2222"));
    edProtocol = Edit("edProtocol", general, Q(std::u16string(kProtocol)));
    // The protocol is the fixed kProtocol; Protocol() reads it back from this field.
    edProtocol->setReadOnly(true);
    edSrvAddr = Edit("edSrvAddr", general, QStringLiteral("0.0.0.0"));
    edClnAddr = Edit("edClnAddr", general, QStringLiteral("0.0.0.0"));
    generalForm->addRow(Caption(QStringLiteral("Listening port:"), general), edPort);
    generalForm->addRow(Caption(QStringLiteral("Protocol:"), general), edProtocol);
    generalForm->addRow(Caption(QStringLiteral("Server address:"), general), edSrvAddr);
    generalForm->addRow(Caption(QStringLiteral("Client address:"), general), edClnAddr);

    auto* socks = new QGroupBox(QStringLiteral(" Socks server  "), options);
    auto* socksForm = new QFormLayout(socks);
    edSocksAddr = Edit("edSocksAddr", socks);
    edSocksPort = Edit("edSocksPort", socks);
    edSocksUser = Edit("edSocksUser", socks);
    edSocksPass = Edit("edSocksPass", socks);
    edSocksPass->setEchoMode(QLineEdit::Password);
    radSock4 = Named(new QRadioButton(QStringLiteral("Socks 4 protocol"), socks), "radSock4");
    radSocks5 = Named(new QRadioButton(QStringLiteral("Socks 5 protocol"), socks), "radSocks5");
    // Both radio buttons share the socks group box as parent, so Qt's auto-exclusivity keeps
    // exactly one checked; Socks 4 is the default.
    radSock4->setChecked(true);
    socksForm->addRow(Caption(QStringLiteral(" Address:"), socks), edSocksAddr);
    socksForm->addRow(Caption(QStringLiteral(" Port:"), socks), edSocksPort);
    socksForm->addRow(Caption(QStringLiteral(" Username:"), socks), edSocksUser);
    socksForm->addRow(Caption(QStringLiteral("Password:"), socks), edSocksPass);
    socksForm->addRow(radSock4);
    socksForm->addRow(radSocks5);

    btnMyIP = Button("btnMyIP", QStringLiteral("What is my IP address ?"), options);
    chkFileCompression = Named(new QCheckBox(QStringLiteral("Use File Compression"), options), "chkFileCompression");
    chkAllowGuests =
        Named(new QCheckBox(QStringLiteral("Allow sign-in without a user name (Guest)"), options), "chkAllowGuests");
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(general);
    optionsLayout->addWidget(socks);
    optionsLayout->addWidget(btnMyIP);
    optionsLayout->addWidget(chkFileCompression);
    optionsLayout->addWidget(chkAllowGuests);
    optionsLayout->addStretch();
    return options;
}

// The key pair box uses a grid: column 0 holds the labels and fields, and column 1 holds Generate
// and Clear beside the public key.
QWidget* TfSettings::MakeSecurityPage() {
    auto* security = Named(new QWidget, "tsSecurity");
    auto* modes = new QGroupBox(QStringLiteral(" Encryption mode "), security);
    auto* modesLayout = new QVBoxLayout(modes);
    radPlain = Named(new QRadioButton(QStringLiteral("Plain text - no encryption"), modes), "radPlain");
    radSecret = Named(new QRadioButton(QStringLiteral("Shared secret keys - symmetric encryption"), modes), "radSecret");
    radPublic = Named(new QRadioButton(QStringLiteral("Public/Private keys - asymmetric encryption"), modes), "radPublic");
    radPlain->setChecked(true);
    modesLayout->addWidget(radPlain);
    modesLayout->addWidget(radSecret);
    modesLayout->addWidget(radPublic);

    auto* keyPair = new QGroupBox(QStringLiteral("Key pair"), security);
    auto* keyGrid = new QGridLayout(keyPair);
    lblPublic = Named(Caption(QStringLiteral("Public key:"), keyPair), "lblPublic");
    mmPublic = Named(new QPlainTextEdit(keyPair), "mmPublic");
    mmPublic->setReadOnly(true);
    mmPublic->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnGenerate = Button("btnGenerate", QStringLiteral("Generate"), keyPair);
    btnClear = Button("btnClear", QStringLiteral("Clear"), keyPair);
    lblPrivate = Named(Caption(QStringLiteral("Private key:"), keyPair), "lblPrivate");
    mmPrivate = Named(new QPlainTextEdit(keyPair), "mmPrivate");
    mmPrivate->setReadOnly(true);
    // Only a short note of presence is ever shown here, so the box is kept low.
    mmPrivate->setMaximumHeight(48);
    lblFingerprint = Named(Caption(QStringLiteral("Fingerprint of the public key:"), keyPair), "lblFingerprint");
    edFingerprint = Edit("edFingerprint", keyPair);
    keyGrid->addWidget(lblPublic, 0, 0);
    // The public key spans rows 1 and 2, so both buttons stand beside it.
    keyGrid->addWidget(mmPublic, 1, 0, 2, 1);
    keyGrid->addWidget(btnGenerate, 1, 1);
    keyGrid->addWidget(btnClear, 2, 1, Qt::AlignTop);
    keyGrid->addWidget(lblPrivate, 3, 0);
    keyGrid->addWidget(mmPrivate, 4, 0);
    keyGrid->addWidget(lblFingerprint, 5, 0);
    keyGrid->addWidget(edFingerprint, 6, 0);

    auto* trusted = new QGroupBox(QStringLiteral("Valid peer fingerprints (optional)"), security);
    auto* trustedLayout = new QGridLayout(trusted);
    lstFingerprints = Named(new QListWidget(trusted), "lstFingerprints");
    btnAdd = Button("btnAdd", QStringLiteral("Add"), trusted);
    btnRemove = Button("btnRemove", QStringLiteral("Remove"), trusted);
    // Remove stays disabled until lstFingerprintsClick sees a selection.
    btnRemove->setEnabled(false);
    trustedLayout->addWidget(lstFingerprints, 0, 0, 3, 1);
    trustedLayout->addWidget(btnAdd, 0, 1);
    trustedLayout->addWidget(btnRemove, 1, 1);

    auto* secret = new QGroupBox(QStringLiteral("Secret key"), security);
    auto* secretLayout = new QVBoxLayout(secret);
    edSecret = Edit("edSecret", secret);
    edSecret->setEchoMode(QLineEdit::Password);
    secretLayout->addWidget(edSecret);

    auto* securityLayout = new QVBoxLayout(security);
    securityLayout->addWidget(modes);
    securityLayout->addWidget(keyPair);
    securityLayout->addWidget(trusted);
    securityLayout->addWidget(secret);
    return security;
}

// Cancel is plain reject: nothing is written and settings_ keeps its last value. The mode buttons
// react to clicked, which only a user action fires, not setChecked in ShowSettings.
void TfSettings::ConnectHandlers() {
    connect(btnOk, &QPushButton::clicked, this, &TfSettings::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    for (QRadioButton* mode : {radPlain, radSecret, radPublic})
        connect(mode, &QRadioButton::clicked, this, &TfSettings::radModeClick);
    connect(btnGenerate, &QPushButton::clicked, this, &TfSettings::btnGenerateClick);
    connect(btnClear, &QPushButton::clicked, this, &TfSettings::btnClearClick);
    connect(btnAdd, &QPushButton::clicked, this, &TfSettings::btnAddClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfSettings::btnRemoveClick);
    // Selection changes also come from the keyboard and from clearSelection, so they keep Remove
    // in step where a click signal would not.
    connect(lstFingerprints, &QListWidget::itemSelectionChanged, this, &TfSettings::lstFingerprintsClick);
    connect(btnMyIP, &QPushButton::clicked, this, &TfSettings::btnMyIPClick);
}

const TSettings& TfSettings::Settings() const { return settings_; }
bool TfSettings::UseFileCompression() const { return chkFileCompression->isChecked(); }
QString TfSettings::Protocol() const { return edProtocol->text(); }

int TfSettings::exec() {
    // The file is reloaded before the modal loop starts, so the controls already hold the stored
    // values when the dialog appears.
    FormShow();
    return QDialog::exec();
}

void TfSettings::FormShow() {
    LoadSettings();
    radModeClick();
}

// Maps the buttons to the stored mode number: Plain 0, Secret 1, Public 2. ShowSettings uses the
// same numbers, and any other stored value shows as Plain.
int TfSettings::CheckedMode() const {
    if (radSecret->isChecked()) return 1;
    if (radPublic->isChecked()) return 2;
    return 0;
}

void TfSettings::LoadSettings() {
    // When loading fails, ShowSettings is skipped and the controls keep what they showed before.
    if (LoadSettingsFile(files_.configuration, protector_, settings_)) ShowSettings(settings_);
}

void TfSettings::ShowSettings(const TSettings& s) {
    (s.mode == 1 ? radSecret : s.mode == 2 ? radPublic : radPlain)->setChecked(true);
    mmPublic->setPlainText(Q(s.publicKey));
    // The private key goes to the member and not to a control; ShowPrivateKeyPresence only notes
    // that it exists.
    privateKey_ = s.privateKey;
    ShowPrivateKeyPresence();
    // Clearing first makes a reload replace the fingerprints rather than append them again.
    lstFingerprints->clear();
    for (const auto& fingerprint : s.remoteFingerprints) lstFingerprints->addItem(Q(fingerprint));
    edFingerprint->setText(Q(s.localFingerprint));
    edSecret->setText(Q(s.secretKey));
    edClnAddr->setText(Q(s.clientAddress));
    edPort->setText(Q(s.port));
    edSrvAddr->setText(Q(s.serverAddress));
    chkAllowGuests->setChecked(s.allowGuests);
    (s.socks5 ? radSocks5 : radSock4)->setChecked(true);
    edSocksAddr->setText(Q(s.socksServer));
    edSocksPort->setText(Q(s.socksPort));
    edSocksUser->setText(Q(s.socksUser));
    edSocksPass->setText(Q(s.socksPass));
}

// Mirrors ShowSettings field for field. The private key comes from privateKey_, and the
// fingerprints keep their row order.
TSettings TfSettings::SettingsOfControls() const {
    TSettings s;
    s.mode = CheckedMode();
    s.publicKey = W(mmPublic->toPlainText());
    s.privateKey = privateKey_;
    for (int row = 0; row < lstFingerprints->count(); ++row) s.remoteFingerprints.push_back(W(lstFingerprints->item(row)->text()));
    s.localFingerprint = W(edFingerprint->text());
    s.secretKey = W(edSecret->text());
    s.clientAddress = W(edClnAddr->text());
    s.port = W(edPort->text());
    s.serverAddress = W(edSrvAddr->text());
    s.allowGuests = chkAllowGuests->isChecked();
    // Only socks5 is stored; Socks 4 is its false value.
    s.socks5 = radSocks5->isChecked();
    s.socksServer = W(edSocksAddr->text());
    s.socksPort = W(edSocksPort->text());
    s.socksUser = W(edSocksUser->text());
    s.socksPass = W(edSocksPass->text());
    return s;
}

// The settings are in force from here on even when the file cannot take
// them; the user is told, as a silent failure would cost them at the next start.
void TfSettings::SaveSettings() {
    // settings_ changes before any file step, so the failures below leave the new values in force.
    settings_ = SettingsOfControls();
    const QString notSaved = QStringLiteral("The settings could not be saved to ") +
                             QString::fromStdString(files_.configuration.string());
    TIniFile file;
    // A file that cannot be opened stops the save before anything is written.
    if (!file.Open(files_.configuration)) {
        ShowMessage(this, TMessageIcon::Error, QStringLiteral("Error!"), notSaved);
        return;
    }
    // The qualified name calls the free SaveSettings function, which this member of the same name
    // would otherwise hide.
    if (!corvex::demo::SaveSettings(settings_, protector_, file))
        ShowMessage(this, TMessageIcon::Error, QStringLiteral("Error!"),
                    QStringLiteral("The secret values could not be protected, so they were not saved.\n") +
                        Q(protector_.LastError()));
    // Save runs even after the protection box has been shown, so one Ok can bring up two error
    // boxes.
    if (!file.Save()) ShowMessage(this, TMessageIcon::Error, QStringLiteral("Error!"), notSaved);
}

void TfSettings::ShowPrivateKeyPresence() {
    mmPrivate->setPlainText(privateKey_.empty() ? QString() : QStringLiteral("(a private key is present)"));
}

void TfSettings::btnOkClick() {
    // Public-key mode is refused without a public key; the check reads the control, not
    // privateKey_.
    if (radPublic->isChecked() && mmPublic->toPlainText().isEmpty()) {
        ShowMessage(this, TMessageIcon::Error, QStringLiteral("Error!"), QStringLiteral("No Public/Private keys"));
        return;
    }
    // accept() hides the dialog before SaveSettings, so any error box from saving appears after
    // the dialog has gone.
    accept();
    SaveSettings();
}

void TfSettings::radModeClick() {
    const bool keys = radPublic->isChecked();
    // Key controls are enabled only in public-key mode and the secret field only in secret mode;
    // Plain disables both groups.
    for (QWidget* control : std::initializer_list<QWidget*>{lblPublic, mmPublic, lblPrivate, mmPrivate, lblFingerprint,
                                                            edFingerprint, lstFingerprints, btnGenerate, btnClear, btnAdd})
        control->setEnabled(keys);
    // Remove is disabled whatever the mode; only lstFingerprintsClick enables it again.
    btnRemove->setEnabled(false);
    edSecret->setEnabled(radSecret->isChecked());
}

void TfSettings::btnGenerateClick() {
    info_.ShowInfo(QStringLiteral("Just a second..."), QStringLiteral("Generating new keys..."));
    TOwnedText publicKey, privateKey, fingerprint;
    VARIANT_BOOL generated = VARIANT_FALSE;
    // The && chain short-circuits, so a null library_ is never called. Success needs both a
    // successful HRESULT and a true VARIANT_BOOL.
    const bool ok = library_ != nullptr &&
                    SUCCEEDED(library_->GenerateKeypair(publicKey.Out(), privateKey.Out(), &generated)) &&
                    generated != VARIANT_FALSE;
    if (ok) {
        mmPublic->setPlainText(Q(publicKey.Value()));
        privateKey_ = privateKey.Value();
        ShowPrivateKeyPresence();
        // The public key is lent as a fresh BSTR that lives until the end of this block, which
        // covers the TakeFingerprint call.
        const TLentText lent(publicKey.Value());
        library_->TakeFingerprint(lent.Get(), fingerprint.Out());
        edFingerprint->setText(Q(fingerprint.Value()));
    } else {
        ShowMessage(this, TMessageIcon::Error, QStringLiteral("Error!"),
                    QStringLiteral("Error generating Public/Private keys"));
    }
    // The info box is hidden on both paths, after any error box has been closed.
    info_.hide();
}

// Clears only the local key pair and its fingerprint; the peer list stays as it is. Nothing is
// stored until Ok.
void TfSettings::btnClearClick() {
    mmPublic->clear();
    privateKey_.clear();
    ShowPrivateKeyPresence();
    edFingerprint->clear();
}

void TfSettings::btnAddClick() {
    bool ok = false;
    const QString fingerprint = QInputDialog::getText(this, QStringLiteral("Add"), QStringLiteral("Fingerprint"),
                                                      QLineEdit::Normal, QString(), &ok);
    // ok is false when the input box is cancelled. A text confirmed with OK is added as typed,
    // empty or repeated.
    if (ok) lstFingerprints->addItem(fingerprint);
}

void TfSettings::btnRemoveClick() {
    const int row = lstFingerprints->currentRow();
    // The current row can be an item that is not selected, so an item is removed only when it is
    // both current and selected. takeItem hands the item over to the caller, hence the delete.
    if (row >= 0 && lstFingerprints->item(row)->isSelected()) delete lstFingerprints->takeItem(row);
    // No item is selected after a removal (the list would otherwise move the
    // selection on, and a second click would remove an item never chosen).
    lstFingerprints->setCurrentRow(-1);
    lstFingerprints->clearSelection();
    // Called directly so that Remove is disabled now that nothing is selected.
    lstFingerprintsClick();
}

void TfSettings::lstFingerprintsClick() { btnRemove->setEnabled(!lstFingerprints->selectedItems().isEmpty()); }

void TfSettings::btnMyIPClick() {
    TOwnedText addresses;
    if (library_ != nullptr) library_->get_LocalIPList(addresses.Out());
    // Without a library, or when the call fills nothing, the box shows an empty text, since Value
    // turns null into an empty string.
    ShowMessage(this, TMessageIcon::None, QStringLiteral("IP Address"), Q(addresses.Value()));
}

}  // namespace corvex::demo
