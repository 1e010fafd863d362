/*
 * Keeps the user list in a TUserList loaded from the users file and shows it as rows of a
 * QTreeWidget. Each row holds the name in column 0 and the real password as data of column 1 under
 * kPasswordRole. The constructor loads the file once, and every exec() rebuilds the rows from
 * users_, so rows that were changed on screen but never saved are dropped. SaveUsers goes the
 * other way: it reads every row back into TUser records, replaces the list and writes the file.
 */
#include "demo/qt/users_form.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "demo/qt/input_box2.h"
#include "demo/qt/message_box.h"

namespace corvex::demo {
namespace {

// The same mask for every password, so not even its length shows.
const QString kMaskedPassword = QStringLiteral("********");
// Qt::UserRole is the first role left free for application data, so the password never mixes with
// the masked display text.
constexpr int kPasswordRole = Qt::UserRole;

QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    return button;
}

// The password is read from the role data, never from the masked text shown in column 1.
TUser UserOfRow(const QTreeWidgetItem* row) {
    return {row->text(0).toStdU16String(), row->data(1, kPasswordRole).toString().toStdU16String()};
}

}  // namespace

TfUsers::TfUsers(const TDemoFiles& files, TProtector& protector, QWidget* parent)
    : QDialog(parent),
      lvUsers(new QTreeWidget(this)),
      btnOk(Button("btnOk", QStringLiteral("Ok"), this)),
      btnCancel(Button("btnCancel", QStringLiteral("Cancel"), this)),
      btnAdd(Button("btnAdd", QStringLiteral("Add"), this)),
      btnEdit(Button("btnEdit", QStringLiteral("Edit"), this)),
      btnRemove(Button("btnRemove", QStringLiteral("Remove"), this)),
      files_(files),
      protector_(protector) {
    setObjectName(QStringLiteral("TfUsers"));
    setWindowTitle(QStringLiteral("Users"));
    lvUsers->setObjectName(QStringLiteral("lvUsers"));
    lvUsers->setHeaderLabels({QStringLiteral("Username"), QStringLiteral("Password")});
    lvUsers->setRootIsDecorated(false);
    // With single selection, selectedItems().front() is the only selected row.
    lvUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    lvUsers->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvUsers->header()->resizeSection(0, 99);
    lvUsers->header()->resizeSection(1, 99);
    btnOk->setDefault(true);
    btnRemove->setEnabled(false);

    auto* side = new QVBoxLayout;
    for (QPushButton* button : {btnAdd, btnEdit, btnRemove}) side->addWidget(button);
    side->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(lvUsers);
    top->addLayout(side);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(btnOk);
    bottom->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(bottom);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(lvUsers, &QTreeWidget::itemSelectionChanged, this, &TfUsers::lvUsersChange);
    connect(btnAdd, &QPushButton::clicked, this, &TfUsers::btnAddClick);
    connect(btnEdit, &QPushButton::clicked, this, &TfUsers::btnEditClick);
    connect(btnRemove, &QPushButton::clicked, this, &TfUsers::btnRemoveClick);
    connect(btnOk, &QPushButton::clicked, this, &TfUsers::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    LoadUsers();  // FormCreate
    // No rows exist yet, because they are added only in FormShow, so Edit and Remove start
    // disabled.
    UpdateUserButtons();
}

std::u16string TfUsers::GetPassword(std::u16string_view name) const { return users_.GetPassword(name); }

int TfUsers::exec() {
    FormShow();
    return QDialog::exec();
}

void TfUsers::FormShow() {
    lvUsers->clear();
    for (const auto& user : users_.Users()) AddRow(user);
    UpdateUserButtons();
}

void TfUsers::LoadUsers() { users_.Load(files_.users, protector_); }

// Rows are saved in their on-screen order, and the list in memory is replaced before the file is
// written.
void TfUsers::SaveUsers() {
    std::vector<TUser> rows;
    for (int i = 0; i < lvUsers->topLevelItemCount(); ++i) rows.push_back(UserOfRow(lvUsers->topLevelItem(i)));
    users_.Replace(std::move(rows));
    users_.Save(files_.users, protector_);
}

void TfUsers::UpdateUserButtons() {
    const bool selected = !lvUsers->selectedItems().isEmpty();
    btnEdit->setEnabled(selected);
    btnRemove->setEnabled(selected);
}

void TfUsers::lvUsersChange() { UpdateUserButtons(); }

void TfUsers::SetRow(QTreeWidgetItem* row, const TUser& user) {
    row->setText(0, QString::fromStdU16String(user.name));
    row->setText(1, kMaskedPassword);
    row->setData(1, kPasswordRole, QString::fromStdU16String(user.password));
}

// Constructing the item with the tree as parent appends it as a top-level row that the tree owns.
void TfUsers::AddRow(const TUser& user) { SetRow(new QTreeWidgetItem(lvUsers), user); }

bool TfUsers::AskUser(TUser& user) {
    QString name = QString::fromStdU16String(user.name);
    QString password = QString::fromStdU16String(user.password);
    if (!InputBox2(this, QStringLiteral("New user"), QStringLiteral("Username:"), QStringLiteral("Password:"), name,
                   password))
        return false;
    // user is overwritten even when the name is then refused; both callers discard it when false
    // is returned.
    user = {name.toStdU16String(), password.toStdU16String()};
    if (IsStorableUserName(user.name)) return true;
    ShowMessage(this, TMessageIcon::Error, QStringLiteral("Error!"),
                QStringLiteral("A user name cannot hold \"=\" or a line break"));
    return false;
}

void TfUsers::btnAddClick() {
    TUser user;
    if (!AskUser(user)) return;
    AddRow(user);
    SaveUsers();
}

// The selected row is changed in place, so it keeps its position in the list.
void TfUsers::btnEditClick() {
    const auto selected = lvUsers->selectedItems();
    if (selected.isEmpty()) return;
    TUser user = UserOfRow(selected.front());
    if (!AskUser(user)) return;
    SetRow(selected.front(), user);
    SaveUsers();
}

void TfUsers::btnRemoveClick() {
    const auto selected = lvUsers->selectedItems();
    // Deleting a QTreeWidgetItem removes it from its tree.
    if (!selected.isEmpty()) delete selected.front();
    UpdateUserButtons();
}

void TfUsers::btnOkClick() {
    // The rows are saved before accept(), so the file is written before exec() returns.
    SaveUsers();
    accept();
}

}  // namespace corvex::demo
