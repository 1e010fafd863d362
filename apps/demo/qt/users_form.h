// TfUsers: the list of users that may sign in, with their passwords.
// Adding and editing save at once, a removal at the next Ok; Cancel forgets
// the removals. GetPassword answers from the list as last loaded or saved.
//
// Thread: the GUI thread. Failure: errors reading or writing the user file
// are ignored (the list is then empty or unsaved); a user name the file
// cannot hold ("=" or a line break in it) is refused with an error box.
#pragma once
#include <QDialog>

#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/core/users.h"

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace corvex::demo {

class TfUsers : public QDialog {
    Q_OBJECT
public:
    // Loads the user file (FormCreate); `protector` outlives the dialog.
    TfUsers(const TDemoFiles& files, TProtector& protector, QWidget* parent = nullptr);

    // The stored password of `name` (trimmed, letter case ignored); empty when unknown.
    std::u16string GetPassword(std::u16string_view name) const;

    // Fills the rows from the list (FormShow), then shows the dialog modally.
    int exec() override;

    // The controls, by their object names. A row holds the name in its first
    // column; the password column shows only asterisks (the password is the
    // row's data).
    QTreeWidget* lvUsers;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnRemove;

public slots:
    void lvUsersChange();
    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnOkClick();

private:
    void FormShow();
    void LoadUsers();
    void SaveUsers();  // errors are ignored: the list then stays unsaved
    void UpdateUserButtons();
    void AddRow(const TUser& user);
    static void SetRow(QTreeWidgetItem* row, const TUser& user);
    // InputBox2 for a user; false when cancelled or the name cannot be kept.
    bool AskUser(TUser& user);

    TDemoFiles files_;
    TProtector& protector_;
    TUserList users_;  // as last loaded or saved
};

}  // namespace corvex::demo
