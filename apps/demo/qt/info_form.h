// TfInfo: the stay-on-top "Just a second..." box shown while keys are made.
#pragma once
#include <QDialog>

class QLabel;

namespace corvex::demo {

class TfInfo : public QDialog {
    Q_OBJECT
public:
    explicit TfInfo(QWidget* parent = nullptr);
    // Sets the caption and the message and shows the box without waiting;
    // hiding it is the caller's business. The box is painted before this
    // returns (pending events run, user input excluded), so it is seen during
    // the long call that follows.
    void ShowInfo(const QString& caption, const QString& message);

    QLabel* lblMsg;
};

}  // namespace corvex::demo
