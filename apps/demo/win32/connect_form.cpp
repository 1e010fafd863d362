/*
 * Builds the connection dialog from four group boxes, each holding an edit and a note, and loads
 * the host and port from the settings file. The destructor writes them back. FormCreate runs last
 * in the constructor, so a saved value overwrites the default just typed in. FormDestroy runs in
 * the derived destructor, while the base class still holds the window, so the edits can still be
 * read.
 */
#include "demo/win32/connect_form.h"

#include "demo/core/ini_file.h"
#include "demo/win32/message_box.h"

namespace corvex::demo {
namespace {

constexpr std::u16string_view kSection = u"Connect";
constexpr int kGroupHeight = 78;

}  // namespace

TfConnect::TfConnect(std::filesystem::path settingsIni, HWND owner) : settingsIni_(std::move(settingsIni)) {
    // Four bands of 78 plus 50 for the buttons give a client height of 362.
    CreateForm(owner, u"New connection", 360, 4 * kGroupHeight + 50);
    edHost = AddField(u" Host ", u"IP address or domain name of the server.", 0, 0);
    edPort = AddField(u" Port  ", u"The listening port of the server.", 1, 0);
    edUsername = AddField(u" User name ",
                          u"The user's name to sign in to the hub. If it's empty, GUEST will be used.", 2, 0);
    edPassword = AddField(u" Password  ", u"The password set on the hub for this user.", 3, ES_PASSWORD);
    SetText(edHost, u"127.0.0.1");
    SetText(edPort, u"2222");
    const int buttonsY = 4 * kGroupHeight + 14;
    btnOk = AddButton(u"Ok", 194, buttonsY, 75, 25, [this] { Close(IDOK); }, IDOK);
    btnCancel = AddButton(u"Cancel", 275, buttonsY, 75, 25, [this] { Close(IDCANCEL); }, IDCANCEL);
    FormCreate();
}

TfConnect::~TfConnect() { FormDestroy(); }

HWND TfConnect::AddField(std::u16string_view group, std::u16string_view note, int index, DWORD style) {
    // Each field takes one band of kGroupHeight pixels. Index 2 starts at y = 6 + 2 * 78 = 162,
    // with its edit at 180 and its note at 206.
    const int y = 6 + index * kGroupHeight;
    AddGroup(group, 8, y, 344, kGroupHeight - 6);
    HWND edit = AddEdit(u"", 18, y + 18, 324, 22, ES_AUTOHSCROLL | style);
    AddLabel(note, 18, y + 44, 324, 26);
    return edit;
}

void TfConnect::FormCreate() {
    TIniFile file;
    // A settings file that cannot be opened leaves the defaults set in the constructor.
    if (!file.Open(settingsIni_)) return;
    SetText(edHost, file.ReadString(kSection, u"Host", u"127.0.0.1"));
    SetText(edPort, file.ReadString(kSection, u"Port", u"2222"));
}

// Host and port only: the user name and password typed here are not kept.
void TfConnect::FormDestroy() {
    TIniFile file;
    if (!file.Open(settingsIni_)) return;
    file.WriteString(kSection, u"Host", TextOf(edHost));
    file.WriteString(kSection, u"Port", TextOf(edPort));
    // Only Save is checked; an Open that fails returns early without any message.
    if (!file.Save())
        ShowMessage(nullptr, TBoxIcon::Error, u"Error!",
                    u"The host and port could not be saved to " + settingsIni_.u16string() +
                        u"\r\nThe folder of the program may not be writable for this user.");
}

}  // namespace corvex::demo
