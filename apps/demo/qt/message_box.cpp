#include "demo/qt/message_box.h"

#include <QMessageBox>

namespace corvex::demo {
namespace {

TMessageRecorder& Recorder() {
    static TMessageRecorder recorder;  // GUI thread only, as every box
    return recorder;
}

QMessageBox::Icon QtIcon(TMessageIcon icon) {
    switch (icon) {
        case TMessageIcon::Information: return QMessageBox::Information;
        case TMessageIcon::Warning: return QMessageBox::Warning;
        case TMessageIcon::Error: return QMessageBox::Critical;
        case TMessageIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void ShowMessage(QWidget* parent, TMessageIcon icon, const QString& caption, const QString& text, bool systemModal) {
    if (Recorder()) {
        Recorder()(icon, caption, text);
        return;
    }
    QMessageBox box(QtIcon(icon), caption, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);  // texts may come from a peer or a file
    if (systemModal) {
        // Qt has no system-wide modality: blocking the whole program and
        // staying above other windows is what the user gets to see.
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    box.exec();
}

void SetMessageRecorder(TMessageRecorder recorder) { Recorder() = std::move(recorder); }

}  // namespace corvex::demo
