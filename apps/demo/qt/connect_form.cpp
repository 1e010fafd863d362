/*
 * A reusable "New connection" dialog that asks for host, port, user name and password. Each edit
 * sits in a group box with a wrapped explanatory note. The constructor fills in literal defaults,
 * then FormCreate replaces host and port with values from the settings ini file when it opens. The
 * destructor's FormDestroy writes the current host and port text back. The edits are public, so a
 * caller reads them after exec() returns Accepted. The same instance keeps what was typed between
 * runs.
 */
#include "demo/qt/connect_form.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "demo/core/ini_file.h"

namespace corvex::demo {
namespace {

// FormCreate and FormDestroy both use this section, so what is written is what is read next time.
constexpr std::u16string_view kSection = u"Connect";

QLineEdit* Field(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

// The edit was created with the dialog as parent. setParent moves it under the group box, which
// then owns and deletes it.
QGroupBox* Group(const QString& title, QLineEdit* edit, const QString& note, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    auto* layout = new QVBoxLayout(group);
    edit->setParent(group);
    layout->addWidget(edit);
    auto* label = new QLabel(note, group);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label);
    return group;
}

QString FromWide(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

// The edits are made in the initializer list, so they already exist when the body sets their text
// and wraps them in groups.
TfConnect::TfConnect(std::filesystem::path settingsIni, QWidget* parent)
    : QDialog(parent),
      edHost(Field("edHost", this)),
      edPort(Field("edPort", this)),
      edUsername(Field("edUsername", this)),
      edPassword(Field("edPassword", this)),
      settingsIni_(std::move(settingsIni)) {
    setObjectName(QStringLiteral("TfConnect"));
    setWindowTitle(QStringLiteral("New connection"));
    // These literals match the defaults FormCreate passes to ReadString. A missing key and an
    // unopenable file therefore give the same starting values.
    edHost->setText(QStringLiteral("127.0.0.1"));
    edPort->setText(QStringLiteral("2222"));
    edPassword->setEchoMode(QLineEdit::Password);

    auto* btnOk = new QPushButton(QStringLiteral("Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    auto* btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Group(QStringLiteral(" Host "), edHost, QStringLiteral("IP address or domain name of the server."), this));
    layout->addWidget(Group(QStringLiteral(" Port  "), edPort, QStringLiteral("The listening port of the server."), this));
    layout->addWidget(Group(QStringLiteral(" User name "), edUsername,
                            QStringLiteral("The user's name to sign in to the hub. If it's empty, GUEST will be used."),
                            this));
    layout->addWidget(Group(QStringLiteral(" Password  "), edPassword,
                            QStringLiteral("The password set on the hub for this user."), this));
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // This runs last, once the edits exist and settingsIni_ is set. Its values overwrite the
    // literals set above.
    FormCreate();
}

// The edits are still alive here, because Qt deletes child widgets only after this body runs.
// Whatever they hold is written back, including text typed before a Cancel.
TfConnect::~TfConnect() { FormDestroy(); }

void TfConnect::FormCreate() {
    TIniFile file;
    if (!file.Open(settingsIni_)) return;
    edHost->setText(FromWide(file.ReadString(kSection, u"Host", u"127.0.0.1")));
    edPort->setText(FromWide(file.ReadString(kSection, u"Port", u"2222")));
}

// Host and port only: the user name and password typed here are not kept.
void TfConnect::FormDestroy() {
    TIniFile file;
    if (!file.Open(settingsIni_)) return;
    // The port is stored exactly as typed; nothing here checks that it is a number.
    file.WriteString(kSection, u"Host", edHost->text().toStdU16String());
    file.WriteString(kSection, u"Port", edPort->text().toStdU16String());
    file.Save();
}

}  // namespace corvex::demo
