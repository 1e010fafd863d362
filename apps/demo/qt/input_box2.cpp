/*
 * Provides a modal box with two labelled edits, the second masked. TfrmInpBox2 builds the widgets.
 * Its Ok button goes through btnOkClick, which refuses to close while either edit is blank and
 * shows a message instead. InputBox2 creates a fresh box for each call and sets the caption,
 * labels and starting values. It then runs the box modally, copies both edits back into the
 * caller's strings and reports whether Ok closed it.
 */
#include "demo/qt/input_box2.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "demo/core/users.h"
#include "demo/qt/message_box.h"

namespace corvex::demo {
namespace {

// The edit's text is converted to UTF-16 for IsBlank. What counts as blank is decided there, not
// here.
bool IsBlankField(const QLineEdit* edit) { return IsBlank(edit->text().toStdU16String()); }

}  // namespace

TfrmInpBox2::TfrmInpBox2(QWidget* parent)
    : QDialog(parent),
      Label1(new QLabel(this)),
      Edit1(new QLineEdit(this)),
      Label2(new QLabel(this)),
      Edit2(new QLineEdit(this)),
      btnOk(new QPushButton(QStringLiteral("Ok"), this)),
      btnCancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("TfrmInpBox2"));
    Label1->setObjectName(QStringLiteral("Label1"));
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Label2->setObjectName(QStringLiteral("Label2"));
    Edit2->setObjectName(QStringLiteral("Edit2"));
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    Label1->setTextFormat(Qt::PlainText);
    Label2->setTextFormat(Qt::PlainText);
    Edit2->setEchoMode(QLineEdit::Password);
    btnOk->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Edit1);
    layout->addWidget(Label2);
    layout->addWidget(Edit2);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Escape reaches QDialog::reject, the cancel result, by itself.
    connect(btnOk, &QPushButton::clicked, this, &TfrmInpBox2::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmInpBox2::btnOkClick() {
    // If either edit is blank, the method returns without accept(), so the box stays open with the
    // user's text intact for correction.
    if (IsBlankField(Edit1) || IsBlankField(Edit2)) {
        ShowMessage(this, TMessageIcon::None, QString(), QStringLiteral("There is an empty field"));
        return;
    }
    accept();
}

bool InputBox2(QWidget* parent, const QString& caption, const QString& label1, const QString& label2,
               QString& value1, QString& value2) {
    // The box lives on the stack and is destroyed on return, so no earlier call leaves state
    // behind.
    TfrmInpBox2 box(parent);
    box.setWindowTitle(caption);
    box.Label1->setText(label1);
    box.Label2->setText(label2);
    box.Edit1->setText(value1);
    box.Edit2->setText(value2);
    const bool ok = box.exec() == QDialog::Accepted;
    // The values are copied back even after Cancel, so callers must check the returned flag before
    // trusting them.
    value1 = box.Edit1->text();
    value2 = box.Edit2->text();
    return ok;
}

}  // namespace corvex::demo
