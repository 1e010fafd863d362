// TfConnect: "New connection". Host and port come from and go back to
// "settings.ini" (section "Connect"); user name and password are not stored.
#pragma once
#include <QDialog>
#include <filesystem>

class QLineEdit;

namespace corvex::demo {

class TfConnect : public QDialog {
    Q_OBJECT
public:
    explicit TfConnect(std::filesystem::path settingsIni, QWidget* parent = nullptr);
    ~TfConnect() override;  // writes host and port back (FormDestroy)

    QLineEdit* edHost;
    QLineEdit* edPort;
    QLineEdit* edUsername;
    QLineEdit* edPassword;

private:
    void FormCreate();   // reads host and port when the file can be opened
    void FormDestroy();  // writes them back; a file that cannot be opened is left alone

    std::filesystem::path settingsIni_;
};

}  // namespace corvex::demo
