// InputBox2: a modal box with two labelled edits (the second masked), used to
// enter a user. Both edits are copied back into the values whatever the
// outcome; the answer is true when the box closed with Ok, which it refuses
// while either edit is blank ("There is an empty field").
#pragma once
#include <QString>

class QWidget;

namespace corvex::demo {

bool InputBox2(QWidget* parent, const QString& caption, const QString& label1, const QString& label2,
               QString& value1, QString& value2);

}  // namespace corvex::demo
