/*
 * Builds the main window and serves TMainCore as both its view and its source of dialog values.
 * Clicks and list notifications are handed to the core, which calls back through the TMainView and
 * TDialogValues methods here to fill the peers and transfers lists, the chat, the status bar and
 * the buttons. Rows of both lists are keyed by ids drawn from one counter, lastRow_. Each
 * transfer's progress, in thousandths, is kept in progress_, which custom drawing turns into a
 * bar. A 200 ms timer drives the core's TimerTick.
 */
#include "demo/win32/main_form.h"

#include <commdlg.h>

#include <iterator>
#include <string>

#include "demo/core/ini_file.h"
#include "demo/win32/about_form.h"
#include "demo/win32/connect_form.h"
#include "demo/win32/info_form.h"
#include "demo/win32/list_view.h"
#include "demo/win32/message_box.h"
#include "demo/win32/settings_form.h"
#include "demo/win32/users_form.h"

namespace corvex::demo {
namespace {

constexpr int kWidth = 620, kHeight = 690;
constexpr UINT_PTR kTimer1 = 1;
constexpr int kProgressColumn = 4;

// LVN_ITEMCHANGED also fires for focus and other state changes; the XOR of old and new states
// keeps only a flip of the selected bit. For example, going from selected|focused to focused
// leaves the selected bit set in the XOR, so this counts as a change.
bool SelectionChanged(const NMHDR& header) {
    const auto& change = reinterpret_cast<const NMLISTVIEW&>(header);
    return (change.uChanged & LVIF_STATE) != 0 &&
           ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) != 0;
}

}  // namespace

TfMain::TfMain(const TDemoFiles& files, TProtector& protector, std::function<void()> onClose)
    : files_(files), onClose_(std::move(onClose)) {
    // A fixed dialog-style window where the system places new windows.
    CreateForm(nullptr, u"QUORVANE Socket Library", kWidth, kHeight,
               WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, false);
    // The handlers registered here call core_ and the dialogs. They cannot fire before the window
    // is shown, and by then the constructor has made all of them.
    BuildButtonRow();
    BuildPeers(40);
    BuildTransfers(196);
    BuildChat(404);
    BuildAlert(578);
    BuildStatusBar();
    // LoadForm only moves the window to its saved position, before it is shown.
    LoadForm();

    // The form is passed twice: as the view the core updates, and as the source of settings and
    // passwords.
    core_ = std::make_unique<TMainCore>(static_cast<TMainView&>(*this), static_cast<TDialogValues&>(*this),
                                        files_.downloads);
    // A failed start leaves ready_ false and the reason in startResult_. The dialogs are still
    // made, and the settings form gets a null library.
    ready_ = core_->Start(startResult_);
    ISocketLibrary* library = ready_ ? core_->Library()->object() : nullptr;
    fAbout = std::make_unique<TfAbout>(Handle());
    fInfo = std::make_unique<TfInfo>(Handle());
    fSettings = std::make_unique<TfSettings>(library, files_, protector, *fInfo, Handle());
    fConnect = std::make_unique<TfConnect>(files_.connect, Handle());
    fUsers = std::make_unique<TfUsers>(files_, protector, Handle());
    // Every 200 ms a WM_TIMER reaches HandleMessage, which calls the core's TimerTick.
    SetTimer(Handle(), kTimer1, 200, nullptr);
}

TfMain::~TfMain() {
    // The timer goes first so no tick can reach a core that is being released.
    KillTimer(Handle(), kTimer1);
    core_.reset();  // the library first (no events), then the peers and their unfinished files
    // Saved while the window still exists, because ~TForm destroys it only after this body.
    SaveForm();
}

void TfMain::BuildButtonRow() {
    const auto button = [this](std::u16string_view caption, int index, std::function<void()> onClick,
                               DWORD style = BS_PUSHBUTTON) {
        // Buttons are 80 wide and 86 apart, starting at x = 8, so index 6 spans 524 to 604 of the
        // 620-wide client. Listen is a push-like check box; its handler reads the checked state,
        // which is already toggled when BN_CLICKED arrives.
        return AddButton(caption, 8 + index * 86, 8, 80, 26, std::move(onClick), 0, style);
    };
    // Listen stays down while pressed.
    btnListen = button(u"Listen", 0, [this] { core_->ListenClick(IsChecked(btnListen)); },
                       BS_AUTOCHECKBOX | BS_PUSHLIKE);
    btnConnect = button(u"Connect", 1, [this] { btnConnectClick(); });
    btnCancel = button(u"Cancel", 2, [this] { core_->CancelClick(); });
    btnDisconnect = button(u"Disconnect", 3, [this] { core_->DisconnectClick(); });
    btnSettings = button(u"Settings", 4, [this] { btnSettingsClick(); });
    btnUsers = button(u"Users", 5, [this] { fUsers->Execute(); });
    // Exit goes the same way as the close box.
    btnExit = button(u"Exit", 6, [this] { CloseRequested(); });
    // Cancel, Disconnect and Abort start disabled; the core turns them on through EnableButton.
    EnableWindow(btnCancel, FALSE);
    EnableWindow(btnDisconnect, FALSE);
}

void TfMain::BuildPeers(int y) {
    AddGroup(u" Peers ", 8, y, kWidth - 16, 150);
    lvPeers = AddReportList(18, y + 20, kWidth - 36, 120,
                            {{L"Username", 150}, {L"IP", 120}, {L"Port", 90}, {L"Connection", 120}});
    // The core hears only real selection changes, as filtered by SelectionChanged.
    OnNotify(lvPeers, LVN_ITEMCHANGED, [this](NMHDR& header, LRESULT&) {
        if (SelectionChanged(header)) core_->PeersSelectionChanged();
    });
}

void TfMain::BuildTransfers(int y) {
    AddGroup(u" Transfers ", 8, y, kWidth - 16, 200);
    lvTransfers = AddReportList(18, y + 20, kWidth - 36, 130,
                                {{L"File", 120}, {L"Operation", 70}, {L"Username", 80}, {L"Status", 150},
                                 {L"Progress", 120}});
    OnNotify(lvTransfers, LVN_ITEMCHANGED, [this](NMHDR& header, LRESULT&) {
        if (SelectionChanged(header)) core_->TransfersSelectionChanged();
    });
    // Custom drawing paints the progress column; the handler may set the result that steers the
    // list's painting.
    OnNotify(lvTransfers, NM_CUSTOMDRAW, [this](NMHDR& header, LRESULT& result) {
        DrawProgress(reinterpret_cast<NMLVCUSTOMDRAW&>(header), result);
    });
    const int row = y + 162;
    AddLabel(u"File Name:", 18, row + 4, 64, 18);
    edFile = AddEdit(u"", 84, row, 278, 24);
    btnBrowse = AddButton(u"Browse", 370, row, 72, 25, [this] { btnBrowseClick(); });
    // The path goes to the core as typed, or as Browse set it.
    btnSend = AddButton(u"Send", 448, row, 72, 25, [this] { core_->SendClick(TextOf(edFile)); });
    btnAbort = AddButton(u"Abort", 526, row, 72, 25, [this] { core_->AbortClick(); });
    EnableWindow(btnAbort, FALSE);
}

void TfMain::BuildChat(int y) {
    AddGroup(u" Chat ", 8, y, kWidth - 16, 168);
    // Read-only and multiline, so the chat grows only through AppendChat.
    mmChat = AddEdit(u"", 18, y + 20, kWidth - 36, 106, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL);
    edChat = AddEdit(u"", 18, y + 134, kWidth - 120, 24);
    btnChat = AddButton(u"Send", kWidth - 94, y + 133, 76, 25, [this] {
        // The edit is cleared only when the core accepts the line; otherwise the text stays so it
        // can be sent again.
        if (core_->ChatClick(TextOf(edChat))) SetText(edChat, u"");
    });
}

void TfMain::BuildAlert(int y) {
    AddGroup(u" Alert ", 8, y, kWidth - 16, 56);
    edAlert = AddEdit(u"", 18, y + 22, kWidth - 120, 24);
    btnAlert = AddButton(u"Send", kWidth - 94, y + 21, 76, 25, [this] {
        if (core_->AlertClick(TextOf(edAlert))) SetText(edAlert, u"");
    });
}

void TfMain::BuildStatusBar() {
    // A status bar places and sizes itself along the bottom of its parent, so the position and
    // size given are 0.
    StatusBar = AddControl(STATUSCLASSNAMEW, u"", 0, 0, 0, 0, 0);
    // Right edges of the panels 120, 99 and 140 wide.
    int edges[3] = {120, 219, 359};
    SendMessageW(StatusBar, SB_SETPARTS, 3, reinterpret_cast<LPARAM>(edges));
    SetStatusPanel(0, u"Encryption");
    SetStatusPanel(1, u" Server");
    SetStatusPanel(2, u" No active connections");
}

void TfMain::Show() {
    ShowWindow(Handle(), SW_SHOW);
    UpdateWindow(Handle());
    // The core applies the settings once the window is on screen.
    core_->SetProperties();  // FormShow
}

bool TfMain::HandleMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    // Other messages and other timers go on to the base handling.
    if (message != WM_TIMER || wParam != kTimer1) return false;
    core_->TimerTick();
    result = 0;
    return true;
}

void TfMain::CloseRequested() {
    // The window is only hidden. onClose_ ends the message loop in wWinMain, and the window is
    // destroyed with TfMain afterwards.
    ShowWindow(Handle(), SW_HIDE);
    if (onClose_) onClose_();
}

void TfMain::LoadForm() {
    TIniFile file;
    // A missing or unreadable configuration leaves the window where the system placed it.
    if (!file.Open(files_.configuration)) return;
    RECT frame{};
    GetWindowRect(Handle(), &frame);
    // Only the position is restored, with the current position as the default for a missing key;
    // SWP_NOSIZE keeps the fixed size.
    SetWindowPos(Handle(), nullptr, file.ReadInteger(u"Last", u"Left", frame.left),
                 file.ReadInteger(u"Last", u"Top", frame.top), 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TfMain::SaveForm() {
    TIniFile file;
    if (!file.Open(files_.configuration)) return;
    RECT frame{};
    GetWindowRect(Handle(), &frame);
    file.WriteInteger(u"Last", u"Left", frame.left);
    file.WriteInteger(u"Last", u"Top", frame.top);
    file.Save();
}

void TfMain::btnConnectClick() {
    // fConnect is kept between uses, so its edits still hold whatever was typed the last time the
    // dialog closed.
    if (fConnect->ShowModal() != IDOK) return;
    core_->ConnectClick(TextOf(fConnect->edHost), TextOf(fConnect->edPort), TextOf(fConnect->edUsername),
                        TextOf(fConnect->edPassword));
}

void TfMain::btnSettingsClick() {
    // The core re-reads the settings only when the dialog ends with OK.
    if (fSettings->Execute() == IDOK) core_->SetProperties();
}

void TfMain::btnBrowseClick() {
    // An empty first character means no file name is proposed. The buffer holds paths of up to
    // MAX_PATH * 4 units.
    wchar_t path[MAX_PATH * 4] = L"";
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = Handle();
    dialog.lpstrFile = path;
    dialog.nMaxFile = static_cast<DWORD>(std::size(path));
    dialog.lpstrTitle = L"Choose a file";
    dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_EXPLORER;
    // On Cancel or failure, edFile keeps its text.
    if (GetOpenFileNameW(&dialog)) SetText(edFile, U16(path));
}

void TfMain::btnAboutClick() { fAbout->ShowModal(); }

// The last column holds a bar of the transfer's progress, drawn in the row.
void TfMain::DrawProgress(NMLVCUSTOMDRAW& draw, LRESULT& result) {
    // The list asks at each paint stage. Answering CDRF_NOTIFYITEMDRAW at CDDS_PREPAINT and
    // CDRF_NOTIFYSUBITEMDRAW at CDDS_ITEMPREPAINT is what makes the sub-item stage arrive at all.
    switch (draw.nmcd.dwDrawStage) {
        case CDDS_PREPAINT: result = CDRF_NOTIFYITEMDRAW; return;
        case CDDS_ITEMPREPAINT: result = CDRF_NOTIFYSUBITEMDRAW; return;
        case CDDS_ITEMPREPAINT | CDDS_SUBITEM: break;
        default: result = CDRF_DODEFAULT; return;
    }
    result = CDRF_DODEFAULT;
    // Only column 4 is painted here. Other cells, and rows without a progress_ entry, are drawn by
    // the list.
    if (draw.iSubItem != kProgressColumn) return;
    const auto found = progress_.find(static_cast<TRowId>(draw.nmcd.lItemlParam));
    if (found == progress_.end()) return;
    RECT cell{};
    // LVM_GETSUBITEMRECT takes the sub-item index in top and the kind of rectangle in left.
    cell.top = kProgressColumn;
    cell.left = LVIR_BOUNDS;
    SendMessageW(lvTransfers, LVM_GETSUBITEMRECT, draw.nmcd.dwItemSpec, reinterpret_cast<LPARAM>(&cell));
    InflateRect(&cell, -2, -2);
    FillRect(draw.nmcd.hdc, &cell, GetSysColorBrush(COLOR_WINDOW));
    FrameRect(draw.nmcd.hdc, &cell, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT done = cell;
    InflateRect(&done, -1, -1);
    // The filled width is the inner width times thousandths over 1000, computed in 64 bits. An
    // inner width of 100 at 455 gives 45 pixels, and the label reads 45%.
    done.right = done.left + static_cast<LONG>((done.right - done.left) * static_cast<long long>(found->second) / 1000);
    FillRect(draw.nmcd.hdc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
    const std::wstring percent = std::to_wstring(found->second / 10) + L"%";
    SetBkMode(draw.nmcd.hdc, TRANSPARENT);
    SetTextColor(draw.nmcd.hdc, GetSysColor(COLOR_WINDOWTEXT));
    DrawTextW(draw.nmcd.hdc, percent.c_str(), static_cast<int>(percent.size()), &cell,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // Skipping the default stops the list from painting the cell's own text over the bar.
    result = CDRF_SKIPDEFAULT;
}

void TfMain::ShowMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text, bool systemModal) {
    demo::ShowMessage(Handle(), icon, caption, text, systemModal);
}

TRowId TfMain::AddPeerRow(const TPeerRow& row) {
    // Rows always go at the end; the core keeps the id, not the position. Peers and transfers take
    // ids from the same counter, so no two rows of either list share an id.
    InsertRow(lvPeers, RowCount(lvPeers), ++lastRow_, {row.username, row.address, row.port, row.connection});
    return lastRow_;
}

void TfMain::DeletePeerRow(TRowId row) {
    const int index = FindRow(lvPeers, row);
    if (index < 0) return;
    // Checked before the delete, because afterwards the row and its selection are gone.
    const bool wasSelected = SelectedIndex(lvPeers) == index;
    ListView_DeleteItem(lvPeers, index);
    // The list says nothing of a selection that goes with its row.
    if (wasSelected) core_->PeersSelectionChanged();
}

std::vector<TRowId> TfMain::PeerRows() {
    std::vector<TRowId> rows;
    // Ids are collected in display order.
    for (int i = 0; i < RowCount(lvPeers); ++i) rows.push_back(RowData(lvPeers, i));
    return rows;
}

TRowId TfMain::SelectedPeerRow() {
    const int index = SelectedIndex(lvPeers);
    // 0 stands for no selection.
    return index < 0 ? 0 : RowData(lvPeers, index);
}

void TfMain::SelectPeerRow(TRowId row) {
    const int index = FindRow(lvPeers, row);
    if (index >= 0) SelectIndex(lvPeers, index);
}

TRowId TfMain::AddTransferRow(const TTransferRow& row) {
    InsertRow(lvTransfers, RowCount(lvTransfers), ++lastRow_,
              {row.file, row.operation, row.username, row.status, u"0%"});
    // The entry exists from the start, so the bar is drawn at 0% before any progress arrives.
    progress_[lastRow_] = 0;
    return lastRow_;
}

void TfMain::SetTransferFile(TRowId row, std::u16string_view file) {
    // A row that is gone gives index -1, which SetCellText ignores.
    SetCellText(lvTransfers, FindRow(lvTransfers, row), 0, file);
}

void TfMain::SetTransferStatus(TRowId row, std::u16string_view status) {
    SetCellText(lvTransfers, FindRow(lvTransfers, row), 3, status);
}

void TfMain::SetTransferProgress(TRowId row, std::int64_t done, std::int64_t size) {
    // Progress is in thousandths of the size: 3,500 of 10,000 bytes gives 350, shown as 35%. A
    // size of 0 counts as done.
    const int perMille = size > 0 ? static_cast<int>(done * 1000 / size) : 1000;
    // DrawProgress paints the value stored in progress_.
    progress_[row] = perMille;
    // The text under the bar, so the value can be read back as well as seen.
    SetCellText(lvTransfers, FindRow(lvTransfers, row), kProgressColumn,
                std::u16string(U16(std::to_wstring(perMille / 10))) + u"%");
}

TRowId TfMain::SelectedTransferRow() {
    const int index = SelectedIndex(lvTransfers);
    return index < 0 ? 0 : RowData(lvTransfers, index);
}

void TfMain::AppendChat(std::u16string_view line) {
    // Selecting the end and replacing the selection there appends without resetting the edit, so
    // the view follows the new line. The line break is added only when text is already there.
    const int end = GetWindowTextLengthW(mmChat);
    std::u16string text(end > 0 ? u"\r\n" : u"");
    text += line;
    SendMessageW(mmChat, EM_SETSEL, static_cast<WPARAM>(end), end);
    SendMessageW(mmChat, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(std::wstring(Wide(text)).c_str()));
}

void TfMain::SetStatusPanel(int panel, std::u16string_view text) {
    SendMessageW(StatusBar, SB_SETTEXTW, static_cast<WPARAM>(panel),
                 reinterpret_cast<LPARAM>(std::wstring(Wide(text)).c_str()));
}

void TfMain::EnableButton(TButton button, bool enabled) {
    // Each case maps one enumerator to its button; other values change nothing.
    switch (button) {
        case TButton::Connect: EnableWindow(btnConnect, enabled); return;
        case TButton::Cancel: EnableWindow(btnCancel, enabled); return;
        case TButton::Disconnect: EnableWindow(btnDisconnect, enabled); return;
        case TButton::Abort: EnableWindow(btnAbort, enabled); return;
    }
}

// The settings, the compression flag and the passwords come from the dialogs that keep them, and
// reach the core through TDialogValues.
const TSettings& TfMain::Settings() { return fSettings->Settings(); }

bool TfMain::UseFileCompression() { return fSettings->UseFileCompression(); }

std::u16string TfMain::PasswordOf(std::u16string_view username) { return fUsers->GetPassword(username); }

}  // namespace corvex::demo
