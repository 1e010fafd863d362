// InputBox2: a modal box with two labelled edits (the second masked), used to
// enter a user. Both edits are copied back into the values whatever the
// outcome; the answer is true when the box closed with Ok, which it refuses
// while either edit is blank ("There is an empty field").
#pragma once
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvex::demo {

// The box itself (object name "TfrmInpBox2"), made for each use by InputBox2.
class TfrmInpBox2 : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInpBox2(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    QLineEdit* Edit2;  // masked
    QPushButton* btnOk;
    QPushButton* btnCancel;

public slots:
    // Closes with Ok unless an edit is blank ("There is an empty field").
    void btnOkClick();
};

bool InputBox2(QWidget* parent, const QString& caption, const QString& label1, const QString& label2,
               QString& value1, QString& value2);

}  // namespace corvex::demo
