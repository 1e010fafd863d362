// TfUsers: the list of users that may sign in, with their passwords.
// Adding and editing save at once, a removal at the next Ok; Cancel forgets
// the removals. GetPassword answers from the list as last loaded or saved.
//
// Thread: the GUI thread. Failure: errors reading or writing the user file
// are ignored (the list is then empty or unsaved); a user name the file
// cannot hold ("=" or a line break in it) is refused with an error box.
#pragma once
#include <vector>

#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/core/users.h"
#include "demo/win32/form.h"

namespace corvex::demo {

class TfUsers final : public TForm {
public:
    // Loads the user file (FormCreate); `protector` outlives the dialog.
    TfUsers(const TDemoFiles& files, TProtector& protector, HWND owner);

    std::u16string GetPassword(std::u16string_view name) const { return users_.GetPassword(name); }
    // Fills the rows from the list (FormShow), then shows the dialog modally.
    int Execute();

    // A row shows the name and a fixed mask; the password stays out of the list.
    HWND lvUsers, btnOk, btnCancel, btnAdd, btnEdit, btnRemove;

    void lvUsersChange() { UpdateUserButtons(); }
    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnOkClick();

private:
    void FormShow();
    void SaveUsers();
    void UpdateUserButtons();
    void AddRow(const TUser& user);
    void ShowRow(int index);
    int SelectedRow() const;
    bool AskUser(TUser& user);

    TDemoFiles files_;
    TProtector& protector_;
    TUserList users_;         // as last loaded or saved
    std::vector<TUser> rows_;  // what the rows show, in row order
};

}  // namespace corvex::demo
