/*
 * Builds and runs the modal Settings dialog: a tab control with two pages whose controls are kept
 * in per-page lists and shown or hidden together. The constructor builds both pages, shows page 0
 * and loads the configuration file into the controls. Execute repeats that load before each modal
 * run, so edits dropped by Cancel are replaced whenever the file loads. Ok reads the controls back
 * into settings_ and writes them through the protector. The private key lives only in privateKey_,
 * and key generation and the IP list use the library when it is not null.
 */
#include "demo/win32/settings_form.h"

#include "demo/core/com_values.h"
#include "demo/win32/info_form.h"
#include "demo/win32/input_query.h"
#include "demo/win32/message_box.h"

namespace corvex::demo {
namespace {

constexpr int kWidth = 470, kHeight = 580;
constexpr int kPageLeft = 18, kPageTop = 36;

// LB_GETTEXT writes a terminator, so the buffer gets one extra wchar and is then cut back to the
// reported length; a 5-character item uses a 6-wchar buffer resized to 5.
std::vector<std::u16string> ListItems(HWND list) {
    std::vector<std::u16string> items;
    const auto count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const auto length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        text.resize(static_cast<std::size_t>(length));
        items.push_back(U16(text));
    }
    return items;
}

void AddListItem(HWND list, std::u16string_view item) {
    SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::wstring(Wide(item)).c_str()));
}

}  // namespace

TfSettings::TfSettings(ISocketLibrary* library, const TDemoFiles& files, TProtector& protector, TfInfo& info,
                       HWND owner)
    : library_(library), files_(files), protector_(protector), info_(info) {
    CreateForm(owner, u"Settings", kWidth, kHeight);
    // The pages' controls are the form's own, over the tab control, so their
    // notifications reach the form; the tab control stays below them.
    PageControl = AddControl(WC_TABCONTROLW, u"", WS_CLIPSIBLINGS | WS_TABSTOP, 8, 8, kWidth - 16, kHeight - 52);
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = const_cast<wchar_t*>(L" Options ");
    TabCtrl_InsertItem(PageControl, 0, &tab);
    tab.pszText = const_cast<wchar_t*>(L" Security ");
    TabCtrl_InsertItem(PageControl, 1, &tab);
    OnNotify(PageControl, TCN_SELCHANGE, [this](NMHDR&, LRESULT&) { ShowPage(TabCtrl_GetCurSel(PageControl)); });
    MakeOptionsPage();
    MakeSecurityPage();
    // Only the z-order changes (SWP_NOMOVE | SWP_NOSIZE); the page controls created after the tab
    // control now sit above it.
    SetWindowPos(PageControl, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    btnOk = AddButton(u"Ok", kWidth - 170, kHeight - 36, 75, 25, [this] { btnOkClick(); }, IDOK);
    btnCancel = AddButton(u"Cancel", kWidth - 87, kHeight - 36, 75, 25, [this] { Close(IDCANCEL); }, IDCANCEL);
    // Page 0 first, so every Security control starts hidden; radModeClick after loading enables
    // the key and secret controls to match the loaded mode.
    ShowPage(0);
    LoadSettings();  // FormCreate
    radModeClick();
}

// Records the control under its page for ShowPage, and returns the handle so creation and
// assignment fit in one expression.
HWND TfSettings::OnPage(int page, HWND control) {
    pages_[page].push_back(control);
    return control;
}

void TfSettings::MakeOptionsPage() {
    const int x = kPageLeft, y = kPageTop;
    OnPage(0, AddGroup(u" General ", x, y, 430, 136));
    const std::u16string_view generalLabels[] = {u"Listening port:", u"Protocol:", u"Server address:",
                                                 u"Client address:"};
    // Labels, edit members and default texts are parallel arrays indexed by row; rows sit 27
    // pixels apart, so row 2's edit is at y + 74.
    HWND* generalEdits[] = {&edPort, &edProtocol, &edSrvAddr, &edClnAddr};
    const std::u16string_view generalTexts[] = {u"2222", kProtocol, u"0.0.0.0", u"0.0.0.0"};
    for (int i = 0; i < 4; ++i) {
        OnPage(0, AddLabel(generalLabels[i], x + 12, y + 24 + i * 27, 120, 18));
        *generalEdits[i] = OnPage(0, AddEdit(generalTexts[i], x + 140, y + 20 + i * 27, 270, 22));
    }
    // The protocol edit shows kProtocol but cannot be typed into.
    SendMessageW(edProtocol, EM_SETREADONLY, TRUE, 0);

    const int socksY = y + 146;
    OnPage(0, AddGroup(u" Socks server  ", x, socksY, 430, 176));
    const std::u16string_view socksLabels[] = {u" Address:", u" Port:", u" Username:", u"Password:"};
    HWND* socksEdits[] = {&edSocksAddr, &edSocksPort, &edSocksUser, &edSocksPass};
    for (int i = 0; i < 4; ++i) {
        OnPage(0, AddLabel(socksLabels[i], x + 12, socksY + 24 + i * 27, 120, 18));
        *socksEdits[i] = OnPage(0, AddEdit(u"", x + 140, socksY + 20 + i * 27, 270, 22,
                                           ES_AUTOHSCROLL | (i == 3 ? ES_PASSWORD : 0)));
    }
    // BS_RADIOBUTTON does not check itself, so ChooseSocks sets both Socks radios on each click.
    radSock4 = OnPage(0, AddButton(u"Socks 4 protocol", x + 12, socksY + 128, 180, 20,
                                   [this] { ChooseSocks(radSock4); }, 0,
                                   BS_RADIOBUTTON));
    radSocks5 = OnPage(0, AddButton(u"Socks 5 protocol", x + 12, socksY + 150, 180, 20,
                                    [this] { ChooseSocks(radSocks5); }, 0,
                                    BS_RADIOBUTTON));
    // Socks 4 is the default until loaded settings say otherwise.
    SetChecked(radSock4, true);

    const int lowerY = socksY + 188;
    btnMyIP = OnPage(0, AddButton(u"What is my IP address ?", x, lowerY, 200, 25, [this] { btnMyIPClick(); }));
    chkFileCompression =
        OnPage(0, AddButton(u"Use File Compression", x, lowerY + 36, 160, 20, {}, 0, BS_AUTOCHECKBOX));
    chkAllowGuests = OnPage(0, AddButton(u"Allow sign-in without a user name (Guest)", x, lowerY + 60, 270, 20, {},
                                         0, BS_AUTOCHECKBOX));
}

void TfSettings::MakeSecurityPage() {
    const int x = kPageLeft, y = kPageTop;
    OnPage(1, AddGroup(u" Encryption mode ", x, y, 430, 88));
    const std::u16string_view modes[] = {u"Plain text - no encryption", u"Shared secret keys - symmetric encryption",
                                         u"Public/Private keys - asymmetric encryption"};
    HWND* radios[] = {&radPlain, &radSecret, &radPublic};
    for (int i = 0; i < 3; ++i) {
        // The lambda captures a pointer to the member, not its value: it is built before AddButton
        // returns the handle, and reads *radio only when clicked.
        HWND* radio = radios[i];
        *radio = OnPage(1, AddButton(modes[i], x + 12, y + 20 + i * 22, 400, 20,
                                     [this, radio] { ChooseMode(*radio); }, 0, BS_RADIOBUTTON));
    }
    SetChecked(radPlain, true);

    const int keysY = y + 96;
    OnPage(1, AddGroup(u"Key pair", x, keysY, 430, 210));
    lblPublic = OnPage(1, AddLabel(u"Public key:", x + 12, keysY + 20, 200, 16));
    mmPublic = OnPage(1, AddEdit(u"", x + 12, keysY + 38, 320, 70,
                                 ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL));
    btnGenerate = OnPage(1, AddButton(u"Generate", x + 342, keysY + 38, 76, 25, [this] { btnGenerateClick(); }));
    btnClear = OnPage(1, AddButton(u"Clear", x + 342, keysY + 68, 76, 25, [this] { btnClearClick(); }));
    lblPrivate = OnPage(1, AddLabel(u"Private key:", x + 12, keysY + 114, 200, 16));
    mmPrivate = OnPage(1, AddEdit(u"", x + 12, keysY + 132, 320, 22, ES_READONLY | ES_AUTOHSCROLL));
    lblFingerprint = OnPage(1, AddLabel(u"Fingerprint of the public key:", x + 12, keysY + 160, 300, 16));
    edFingerprint = OnPage(1, AddEdit(u"", x + 12, keysY + 178, 406, 22));

    const int trustedY = keysY + 218;
    OnPage(1, AddGroup(u"Valid peer fingerprints (optional)", x, trustedY, 430, 110));
    lstFingerprints = OnPage(1, AddControl(WC_LISTBOXW, u"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP, x + 12,
                                           trustedY + 20, 320, 80, 0, WS_EX_CLIENTEDGE));
    OnCommand(lstFingerprints, LBN_SELCHANGE, [this] { lstFingerprintsClick(); });
    btnAdd = OnPage(1, AddButton(u"Add", x + 342, trustedY + 20, 76, 25, [this] { btnAddClick(); }));
    btnRemove = OnPage(1, AddButton(u"Remove", x + 342, trustedY + 50, 76, 25, [this] { btnRemoveClick(); }));
    // Remove stays disabled until lstFingerprintsClick sees a selected fingerprint.
    EnableWindow(btnRemove, FALSE);

    const int secretY = trustedY + 118;
    OnPage(1, AddGroup(u"Secret key", x, secretY, 430, 52));
    edSecret = OnPage(1, AddEdit(u"", x + 12, secretY + 20, 406, 22, ES_AUTOHSCROLL | ES_PASSWORD));
}

// Sets the tab selection too, so code-driven calls keep the tab and the visible controls in step;
// each control of both pages is shown or hidden.
void TfSettings::ShowPage(int page) {
    TabCtrl_SetCurSel(PageControl, page);
    for (int shown = 0; shown < 2; ++shown)
        for (HWND control : pages_[shown]) ShowWindow(control, shown == page ? SW_SHOW : SW_HIDE);
}

// FormShow reloads the file each time, so the dialog opens on the saved values and not on values
// cancelled earlier.
int TfSettings::Execute() {
    FormShow();
    return ShowModal();
}

void TfSettings::FormShow() {
    ShowPage(0);
    LoadSettings();
    radModeClick();
}

// Manual exclusion of the three mode radios, followed by radModeClick so enabled states follow the
// new mode.
void TfSettings::ChooseMode(HWND radio) {
    for (HWND mode : {radPlain, radSecret, radPublic}) SetChecked(mode, mode == radio);
    radModeClick();
}

void TfSettings::ChooseSocks(HWND radio) {
    SetChecked(radSock4, radio == radSock4);
    SetChecked(radSocks5, radio == radSocks5);
}

// Maps the radios to 0 plain, 1 secret and 2 public; with none checked the result is 0.
int TfSettings::CheckedMode() const {
    if (IsChecked(radSecret)) return 1;
    if (IsChecked(radPublic)) return 2;
    return 0;
}

// The controls are refilled only when LoadSettingsFile reports success; otherwise they keep what
// they show.
void TfSettings::LoadSettings() {
    if (LoadSettingsFile(files_.configuration, protector_, settings_)) ShowSettings(settings_);
}

void TfSettings::ShowSettings(const TSettings& s) {
    // All three are cleared first, so exactly one mode is checked; any mode other than 1 or 2
    // shows Plain.
    for (HWND mode : {radPlain, radSecret, radPublic}) SetChecked(mode, false);
    SetChecked(s.mode == 1 ? radSecret : s.mode == 2 ? radPublic : radPlain, true);
    SetText(mmPublic, s.publicKey);
    // The private key is never put into a control; mmPrivate only says whether one is held.
    privateKey_ = s.privateKey;
    ShowPrivateKeyPresence();
    // Emptied first so repeated loads do not duplicate entries.
    SendMessageW(lstFingerprints, LB_RESETCONTENT, 0, 0);
    for (const auto& fingerprint : s.remoteFingerprints) AddListItem(lstFingerprints, fingerprint);
    SetText(edFingerprint, s.localFingerprint);
    SetText(edSecret, s.secretKey);
    SetText(edClnAddr, s.clientAddress);
    SetText(edPort, s.port);
    SetText(edSrvAddr, s.serverAddress);
    SetChecked(chkAllowGuests, s.allowGuests);
    // Both radios are set, so exactly one Socks version is checked.
    SetChecked(radSocks5, s.socks5);
    SetChecked(radSock4, !s.socks5);
    SetText(edSocksAddr, s.socksServer);
    SetText(edSocksPort, s.socksPort);
    SetText(edSocksUser, s.socksUser);
    SetText(edSocksPass, s.socksPass);
}

// The reverse of ShowSettings, field by field; the private key comes from privateKey_, not from a
// control.
TSettings TfSettings::SettingsOfControls() const {
    TSettings s;
    s.mode = CheckedMode();
    s.publicKey = TextOf(mmPublic);
    s.privateKey = privateKey_;
    s.remoteFingerprints = ListItems(lstFingerprints);
    s.localFingerprint = TextOf(edFingerprint);
    s.secretKey = TextOf(edSecret);
    s.clientAddress = TextOf(edClnAddr);
    s.port = TextOf(edPort);
    s.serverAddress = TextOf(edSrvAddr);
    s.allowGuests = IsChecked(chkAllowGuests);
    s.socks5 = IsChecked(radSocks5);
    s.socksServer = TextOf(edSocksAddr);
    s.socksPort = TextOf(edSocksPort);
    s.socksUser = TextOf(edSocksUser);
    s.socksPass = TextOf(edSocksPass);
    return s;
}

// The settings are in force from here on even when the file cannot take
// them; the user is told, as a silent failure would cost them at the next start.
void TfSettings::SaveSettings() {
    // settings_ takes the new values before any file step, so a failure below does not undo them.
    settings_ = SettingsOfControls();
    const std::u16string notSaved = u"The settings could not be saved to " + files_.configuration.u16string();
    TIniFile file;
    // An unopened file ends the save with one error box.
    if (!file.Open(files_.configuration)) return ShowMessage(Handle(), TBoxIcon::Error, u"Error!", notSaved);
    // A protection failure is reported, yet the file is still saved.
    if (!corvex::demo::SaveSettings(settings_, protector_, file))
        ShowMessage(Handle(), TBoxIcon::Error, u"Error!",
                    u"The secret values could not be protected, so they were not saved.\r\n" + protector_.LastError());
    if (!file.Save()) ShowMessage(Handle(), TBoxIcon::Error, u"Error!", notSaved);
}

void TfSettings::ShowPrivateKeyPresence() {
    SetText(mmPrivate, privateKey_.empty() ? u"" : u"(a private key is present)");
}

// Public-key mode needs a public key; without one the dialog stays open and nothing is saved.
void TfSettings::btnOkClick() {
    if (IsChecked(radPublic) && TextOf(mmPublic).empty()) {
        ShowMessage(Handle(), TBoxIcon::Error, u"Error!", u"No Public/Private keys");
        return;
    }
    Close(IDOK);
    SaveSettings();
}

// The key controls are enabled only in public-key mode and the secret edit only in secret-key
// mode; Remove is disabled until a new list selection re-enables it.
void TfSettings::radModeClick() {
    const bool keys = IsChecked(radPublic);
    for (HWND control : {lblPublic, mmPublic, lblPrivate, mmPrivate, lblFingerprint, edFingerprint, lstFingerprints,
                         btnGenerate, btnClear, btnAdd})
        EnableWindow(control, keys);
    EnableWindow(btnRemove, FALSE);
    EnableWindow(edSecret, IsChecked(radSecret));
}

// The info form stays up during the generation call and is hidden on success and failure alike.
void TfSettings::btnGenerateClick() {
    info_.ShowInfo(u"Just a second...", u"Generating new keys...");
    TBstr publicKey, privateKey, fingerprint;
    VARIANT_BOOL generated = VARIANT_FALSE;
    // Success needs a library, a succeeded HRESULT and a true generated flag.
    const bool ok = library_ != nullptr &&
                    SUCCEEDED(library_->GenerateKeypair(publicKey.out(), privateKey.out(), &generated)) &&
                    generated != VARIANT_FALSE;
    if (ok) {
        SetText(mmPublic, publicKey.str());
        privateKey_ = privateKey.str();
        ShowPrivateKeyPresence();
        // The fingerprint shown is taken from the newly generated public key.
        library_->TakeFingerprint(publicKey.get(), fingerprint.out());
        SetText(edFingerprint, fingerprint.str());
    } else {
        ShowMessage(Handle(), TBoxIcon::Error, u"Error!", u"Error generating Public/Private keys");
    }
    info_.Hide();
}

// Clears the own key pair and its fingerprint; the list of valid peer fingerprints is left as it
// is.
void TfSettings::btnClearClick() {
    SetText(mmPublic, u"");
    privateKey_.clear();
    ShowPrivateKeyPresence();
    SetText(edFingerprint, u"");
}

void TfSettings::btnAddClick() {
    std::u16string fingerprint;
    // A cancelled query adds nothing.
    if (InputQuery(Handle(), u"Add", u"Fingerprint", fingerprint)) AddListItem(lstFingerprints, fingerprint);
}

void TfSettings::btnRemoveClick() {
    const auto selected = SendMessageW(lstFingerprints, LB_GETCURSEL, 0, 0);
    // LB_ERR means nothing is selected, so the deletion is skipped.
    if (selected != LB_ERR) SendMessageW(lstFingerprints, LB_DELETESTRING, static_cast<WPARAM>(selected), 0);
    // No item is selected after a removal, so a second click removes nothing
    // that was never chosen.
    SendMessageW(lstFingerprints, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    // With the selection cleared, this disables Remove.
    lstFingerprintsClick();
}

void TfSettings::lstFingerprintsClick() {
    EnableWindow(btnRemove, SendMessageW(lstFingerprints, LB_GETCURSEL, 0, 0) != LB_ERR);
}

void TfSettings::btnMyIPClick() {
    TBstr addresses;
    if (library_ != nullptr) library_->get_LocalIPList(addresses.out());
    // Without a library the box shows an empty text.
    ShowMessage(Handle(), TBoxIcon::None, u"IP Address", addresses.str());
}

}  // namespace corvex::demo
