// TfAbout: the About box, shown modally by the main window.
#pragma once
#include <QDialog>

namespace corvex::demo {

class TfAbout : public QDialog {
    Q_OBJECT
public:
    explicit TfAbout(QWidget* parent = nullptr);
};

}  // namespace corvex::demo
