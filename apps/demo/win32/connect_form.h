// TfConnect: where to connect ("New connection"). Host and port come from
// "settings.ini" (section "Connect") when the form is made and go back there
// when it goes; the user name and password typed are not kept.
//
// Thread: the GUI thread. Failure: a "settings.ini" that cannot be read
// leaves the defaults; one that cannot be written is reported in an error
// box naming the file (beside a program under Program Files a normal user
// may not write), never lost in silence.
#pragma once
#include <filesystem>

#include "demo/win32/form.h"

namespace corvex::demo {

class TfConnect final : public TForm {
public:
    TfConnect(std::filesystem::path settingsIni, HWND owner);
    ~TfConnect() override;  // FormDestroy

    HWND edHost, edPort, edUsername, edPassword, btnOk, btnCancel;

private:
    void FormCreate();
    void FormDestroy();
    HWND AddField(std::u16string_view group, std::u16string_view note, int y, DWORD style);

    std::filesystem::path settingsIni_;
};

}  // namespace corvex::demo
