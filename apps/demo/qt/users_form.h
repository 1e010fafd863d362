// TfUsers: the list of users that may sign in, with their passwords.
#pragma once
#include <QDialog>

#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/core/users.h"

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
};

}  // namespace corvex::demo
