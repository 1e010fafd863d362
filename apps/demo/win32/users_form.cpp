/*
 * Builds the users dialog and keeps two copies of the list: users_, loaded at creation and
 * replaced at each save, and rows_, which mirrors the list view row for row. Each Execute rebuilds
 * rows_ and the view from users_. Adding and editing go through AskUser, change rows_ and save at
 * once. A removal changes only rows_ and the view, so it is written by the next Ok, add or edit.
 */
#include "demo/win32/users_form.h"

#include "demo/win32/input_box2.h"
#include "demo/win32/list_view.h"
#include "demo/win32/message_box.h"

namespace corvex::demo {
namespace {

// The same mask for every password, so not even its length shows.
constexpr std::u16string_view kMaskedPassword = u"********";

}  // namespace

TfUsers::TfUsers(const TDemoFiles& files, TProtector& protector, HWND owner) : files_(files), protector_(protector) {
    CreateForm(owner, u"Users", 330, 230);
    lvUsers = AddReportList(8, 8, 220, 214, {{L"Username", 99}, {L"Password", 99}});
    btnAdd = AddButton(u"Add", 240, 8, 82, 25, [this] { btnAddClick(); });
    btnEdit = AddButton(u"Edit", 240, 38, 82, 25, [this] { btnEditClick(); });
    btnRemove = AddButton(u"Remove", 240, 68, 82, 25, [this] { btnRemoveClick(); });
    btnOk = AddButton(u"Ok", 240, 166, 82, 25, [this] { btnOkClick(); }, IDOK);
    btnCancel = AddButton(u"Cancel", 240, 197, 82, 25, [this] { Close(IDCANCEL); }, IDCANCEL);
    OnNotify(lvUsers, LVN_ITEMCHANGED, [this](NMHDR&, LRESULT&) { lvUsersChange(); });
    users_.Load(files_.users, protector_);  // FormCreate: errors leave the list empty
    UpdateUserButtons();
}

int TfUsers::Execute() {
    FormShow();
    return ShowModal();
}

void TfUsers::FormShow() {
    // The view and rows_ are rebuilt from users_, so a removal that was never saved shows again at
    // the next showing.
    ListView_DeleteAllItems(lvUsers);
    rows_.clear();
    for (const auto& user : users_.Users()) AddRow(user);
    UpdateUserButtons();
}

void TfUsers::AddRow(const TUser& user) {
    rows_.push_back(user);
    // The new row goes at the end, so a third user lands in row 2, beside rows_[2].
    InsertRow(lvUsers, static_cast<int>(rows_.size()) - 1, 0, {user.name, std::u16string(kMaskedPassword)});
}

// Only the name column is rewritten; the password column keeps the fixed mask.
void TfUsers::ShowRow(int index) { SetCellText(lvUsers, index, 0, rows_[static_cast<std::size_t>(index)].name); }

int TfUsers::SelectedRow() const { return SelectedIndex(lvUsers); }

void TfUsers::SaveUsers() {
    // The whole of rows_ is stored, so a save after an add or edit also writes any removal still
    // pending.
    users_.Replace(rows_);
    users_.Save(files_.users, protector_);  // errors ignored: the list stays unsaved
}

void TfUsers::UpdateUserButtons() {
    const bool selected = SelectedRow() >= 0;
    EnableWindow(btnEdit, selected);
    EnableWindow(btnRemove, selected);
}

bool TfUsers::AskUser(TUser& user) {
    if (!InputBox2(Handle(), u"New user", u"Username:", u"Password:", user.name, user.password)) return false;
    if (IsStorableUserName(user.name)) return true;
    ShowMessage(Handle(), TBoxIcon::Error, u"Error!", u"A user name cannot hold \"=\" or a line break");
    return false;
}

void TfUsers::btnAddClick() {
    TUser user;
    if (!AskUser(user)) return;
    AddRow(user);
    SaveUsers();
}

void TfUsers::btnEditClick() {
    const int row = SelectedRow();
    if (row < 0) return;
    // The edit works on a copy, so a cancelled or refused edit leaves the row as it was.
    TUser user = rows_[static_cast<std::size_t>(row)];
    if (!AskUser(user)) return;
    rows_[static_cast<std::size_t>(row)] = user;
    ShowRow(row);
    SaveUsers();
}

void TfUsers::btnRemoveClick() {
    const int row = SelectedRow();
    if (row >= 0) {
        // Both removals use the same index, which keeps rows_ aligned with the view.
        rows_.erase(rows_.begin() + row);
        ListView_DeleteItem(lvUsers, row);
    }
    UpdateUserButtons();
}

void TfUsers::btnOkClick() {
    SaveUsers();
    Close(IDOK);
}

}  // namespace corvex::demo
