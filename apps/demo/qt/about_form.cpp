/*
 * Builds a fixed-size modal About box: a styled panel of centred plain-text lines and an OK button
 * underneath. The product name is shown in bold, followed by a description and the version and
 * release date. The version and date text is joined to build-time macros at compile time. OK is
 * the default button and accepts the dialog, so Enter closes it too.
 */
#include "demo/qt/about_form.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvex::demo {
namespace {

// Each line is a child of the given parent. Plain-text format keeps the text from being read as
// rich text. The object name lets tests find the label.
QLabel* CentredLine(const QString& text, const char* name, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

}  // namespace

TfAbout::TfAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TfAbout"));
    setWindowTitle(QStringLiteral("About Quorvane Secure Socket Library"));
    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto* lines = new QVBoxLayout(panel);
    QLabel* product = CentredLine(QStringLiteral("Quorvane Secure Socket Library"), "lblProduct", panel);
    QFont bold = product->font();
    bold.setBold(true);
    product->setFont(bold);
    lines->addWidget(product);
    lines->addWidget(CentredLine(
        QStringLiteral("Secure peer-to-peer sessions, packets and file transfer between programs."),
        "lblDescription", panel));
    // Adjacent string literals are joined at compile time, so CORVEX_DEMO_VERSION must expand to a
    // narrow string literal, as must CORVEX_DEMO_RELEASE_DATE below.
    lines->addWidget(CentredLine(QStringLiteral("Version: " CORVEX_DEMO_VERSION), "lblVersion", panel));
    lines->addWidget(CentredLine(QStringLiteral("Release date: " CORVEX_DEMO_RELEASE_DATE), "lblDate", panel));

    auto* btnOk = new QPushButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel);
    layout->addWidget(btnOk, 0, Qt::AlignHCenter);
    // The dialog's size is pinned to the layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

}  // namespace corvex::demo
