#include "demo/qt/info_form.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace corvex::demo {

TfInfo::TfInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      lblMsg(new QLabel(QStringLiteral("Signing out... Please wait!"), this)) {
    setObjectName(QStringLiteral("TfInfo"));
    setWindowTitle(QStringLiteral("Just a second..."));
    lblMsg->setObjectName(QStringLiteral("lblMsg"));
    lblMsg->setTextFormat(Qt::PlainText);
    lblMsg->setAlignment(Qt::AlignCenter);
    QFont bold = lblMsg->font();
    bold.setBold(true);
    lblMsg->setFont(bold);
    QPalette blue = lblMsg->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblMsg->setPalette(blue);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblMsg);
    layout->setContentsMargins(32, 24, 32, 24);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TfInfo::ShowInfo(const QString& caption, const QString& message) {
    setWindowTitle(caption);
    lblMsg->setText(message);
    show();
    raise();
    // The caller blocks next (key generation): let the box appear and paint
    // now, but take no clicks that would run handlers in the middle of it.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    repaint();
}

}  // namespace corvex::demo
