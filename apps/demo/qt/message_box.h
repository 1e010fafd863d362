// Every message box of the Qt face goes through here: a modal box with one OK
// button, the icon and caption given. Tests install a recorder, so no box
// blocks them and each one can be checked by its texts.
#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace corvex::demo {

enum class TMessageIcon { None, Information, Warning, Error };

// `systemModal` for the boxes that must be seen even when the program is not
// in front (alerts, rejected invocations).
void ShowMessage(QWidget* parent, TMessageIcon icon, const QString& caption, const QString& text,
                 bool systemModal = false);

using TMessageRecorder = std::function<void(TMessageIcon icon, const QString& caption, const QString& text)>;
// While a recorder is set, ShowMessage hands it the box instead of showing it;
// an empty recorder restores real boxes.
void SetMessageRecorder(TMessageRecorder recorder);

}  // namespace corvex::demo
