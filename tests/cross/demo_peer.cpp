// demo_peer: corvexdemo's Win32 main window, driven through its controls as a
// user would, meeting another program (corvex-cli on Linux, in
// scripts/cross-platform) in a public-key session over loopback. The window
// listens, takes the other side's session, sends one chat line and one file
// and waits for the same from the other side, then disconnects.
//
//   demo_peer --key FILE --trust FINGERPRINT --user NAME --password-file FILE
//             --chat TEXT --send FILE --downloads DIR [--compress] [--timeout SECONDS]
//
// Needs a display (xvfb-run) and the registered corvex.dll. Standard output
// gets "listening PORT", "open", "chat: TEXT" (UTF-8) and "received NAME"
// lines. Exit 0 once the file went out, the other side's file and chat line
// came in and the session was closed; 1 with a message on standard error on
// any failure or at the deadline; 2 for a bad command line.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "demo/core/ini_file.h"
#include "demo/core/users.h"
#include "demo/win32/list_view.h"
#include "demo/win32/main_form.h"
#include "demo/win32/message_box.h"
#include "demo/win32/settings_form.h"
#include "free_port.h"
#include "platform/text.h"
#include "pump.h"
#include "registration.h"

namespace corvex::demo {
namespace {

std::string Utf8(std::u16string_view text) { return platform::WideToUtf8(text); }

int Fail(const std::string& why) {
    std::fprintf(stderr, "demo_peer: %s\n", why.c_str());
    return 1;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// corvex-cli's key file: "name: value" lines, '#' comments.
std::map<std::string, std::string> ReadKeyFile(const std::filesystem::path& path) {
    std::map<std::string, std::string> fields;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto colon = line.find(": ");
        if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
        fields[line.substr(0, colon)] = line.substr(colon + 2);
    }
    return fields;
}

std::u16string FirstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return platform::Utf8ToWide(line);
}

// A closed session's finishing time (456 ms of sending what is queued, then
// 55 ms before the socket goes), with room to spare.
constexpr std::chrono::milliseconds kFinishingTime{1000};

// Serves the window's messages until done() holds or the run's deadline passed.
bool PumpUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return testing::PumpUntil(done, static_cast<int>(std::max<long long>(left.count(), 0)));
}

std::u16string LastStatus(HWND list, std::u16string_view operation) {
    for (int row = RowCount(list) - 1; row >= 0; --row)
        if (CellText(list, row, 1) == operation) return CellText(list, row, 3);
    return {};
}

// The text of the first chat line that came from the peer ("[time] address:text").
std::u16string PeerChat(HWND chat) {
    std::wstringstream lines{std::wstring(Wide(TextOf(chat)))};
    std::wstring line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        const auto from = line.find(L"] 127.0.0.1:");
        if (from != std::wstring::npos) return U16(line.substr(from + 12));
    }
    return {};
}

std::u16string ServerPanel(HWND statusBar) {
    wchar_t text[128] = L"";
    if (LOWORD(SendMessageW(statusBar, SB_GETTEXTLENGTHW, 1, 0)) < std::size(text))
        SendMessageW(statusBar, SB_GETTEXTW, 1, reinterpret_cast<LPARAM>(text));
    return U16(text);
}

struct TOptions {
    std::map<std::wstring, std::wstring> values;
    bool compress = false;
    std::u16string Get(const wchar_t* name) const {
        const auto found = values.find(name);
        return found == values.end() ? std::u16string() : U16(found->second);
    }
};

bool ParseOptions(int argc, wchar_t** argv, TOptions& options) {
    for (int i = 1; i < argc; ++i) {
        const std::wstring name = argv[i];
        if (name == L"--compress") {
            options.compress = true;
        } else if (name.starts_with(L"--") && i + 1 < argc) {
            options.values[name] = argv[++i];
        } else {
            return false;
        }
    }
    for (const wchar_t* needed : {L"--key", L"--trust", L"--user", L"--password-file", L"--chat", L"--send",
                                  L"--downloads"})
        if (options.Get(needed).empty()) return false;
    return true;
}

// The files of the window in a folder of this run, holding the settings and
// the one user; received files go to the folder asked for.
TDemoFiles WriteFiles(const TOptions& options, const std::filesystem::path& folder, TProtector& protector,
                      int port) {
    const TDemoFiles files{folder / "corvexdemo.conf", folder / "corvexdemo.user", folder / "settings.ini",
                           std::filesystem::path(options.Get(L"--downloads"))};
    auto keys = ReadKeyFile(std::filesystem::path(options.Get(L"--key")));
    TSettings settings;
    settings.mode = 2;
    settings.publicKey = platform::Utf8ToWide(keys["public-key"]);
    settings.privateKey = platform::Utf8ToWide(keys["private-key"]);
    settings.remoteFingerprints = {options.Get(L"--trust")};
    settings.port = U16(std::to_wstring(port));
    settings.serverAddress = u"127.0.0.1";
    TIniFile configuration;
    configuration.Open(files.configuration);
    SaveSettings(settings, protector, configuration);
    configuration.Save();
    TUserList users;
    users.Replace({{options.Get(L"--user"), FirstLine(std::filesystem::path(options.Get(L"--password-file")))}});
    users.Save(files.users, protector);
    return files;
}

int Exchange(TfMain& window, const TOptions& options, std::chrono::steady_clock::time_point deadline) {
    if (!PumpUntil([&] { return RowCount(window.lvPeers) == 1; }, deadline)) return Fail("no session came in");
    Say("open");
    SetText(window.edChat, options.Get(L"--chat"));
    Click(window.btnChat);
    SetChecked(window.fSettings->chkFileCompression, options.compress);
    SetText(window.edFile, options.Get(L"--send"));
    Click(window.btnSend);
    const bool exchanged = PumpUntil(
        [&] {
            return LastStatus(window.lvTransfers, u"upload") == u"Done." &&
                   LastStatus(window.lvTransfers, u"download") == u"Done." && !PeerChat(window.mmChat).empty();
        },
        deadline);
    if (!exchanged)
        return Fail("the exchange did not complete: upload \"" + Utf8(LastStatus(window.lvTransfers, u"upload")) +
                    "\", download \"" + Utf8(LastStatus(window.lvTransfers, u"download")) + "\"");
    Say("chat: " + Utf8(PeerChat(window.mmChat)));
    for (int row = 0; row < RowCount(window.lvTransfers); ++row)
        if (CellText(window.lvTransfers, row, 1) == u"download") Say("received " + Utf8(CellText(window.lvTransfers, row, 0)));
    // "Done." shows once the last piece has left, with one still awaiting its
    // okay: closing now could cut it off on the way.
    const auto acknowledged = [&] {
        const auto& peers = window.Core().Peers().all();
        return peers.empty() || window.Core().Library()->GetOkayCount(peers.front()->sessionHandle, 0) == 0;
    };
    if (!PumpUntil(acknowledged, deadline)) return Fail("the last piece was not acknowledged");
    SelectIndex(window.lvPeers, 0);
    Click(window.btnDisconnect);
    if (!PumpUntil([&] { return RowCount(window.lvPeers) == 0; }, deadline)) return Fail("the session did not close");
    // The closed session still sends what it has queued (the okay owed for
    // the peer's last piece, then the ending) during its finishing time; the
    // program lives through it, or the peer would see its upload cut off.
    PumpUntil([] { return false; }, std::min(deadline, std::chrono::steady_clock::now() + kFinishingTime));
    return 0;
}

int Run(const TOptions& options) {
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("no COM apartment");
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES |
                                                       ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);
    int failed = 0;
    SetMessageRecorder([&failed](TBoxIcon icon, const std::u16string& caption, const std::u16string& text) {
        std::fprintf(stderr, "demo_peer: box \"%s\": %s\n", Utf8(caption).c_str(), Utf8(text).c_str());
        if (icon == TBoxIcon::Error) ++failed;
    });
    const int seconds = options.Get(L"--timeout").empty() ? 60 : std::stoi(std::wstring(Wide(options.Get(L"--timeout"))));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    testing::TTempFolder folder;
    const auto protector = MakeUserProtector();
    const int port = testing::FreeLoopbackPort();
    const TDemoFiles files = WriteFiles(options, folder.path(), *protector, port);
    int result = 0;
    {
        TfMain window(files, *protector);
        if (!window.Ready()) return Fail("the SocketLibrary object cannot be created (is corvex.dll registered?)");
        window.Show();
        Click(window.btnListen);
        // The window may still be settling on the display: wait for the
        // state to show rather than reading it at once.
        const auto listening = [&] {
            return IsChecked(window.btnListen) && ServerPanel(window.StatusBar) == u" Server: ON";
        };
        if (!PumpUntil(listening, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::seconds(10))))
            return Fail(std::string("not listening (Listen ") + (IsChecked(window.btnListen) ? "down" : "up") +
                        ", status panel \"" + Utf8(ServerPanel(window.StatusBar)) + "\")");
        Say("listening " + std::to_string(port));
        result = Exchange(window, options, deadline);
    }
    CoUninitialize();
    return result != 0 ? result : failed != 0 ? Fail("an error box was shown") : 0;
}

}  // namespace
}  // namespace corvex::demo

int wmain(int argc, wchar_t** argv) {
    // Lines end in "\n" alone and texts go out as their UTF-8 bytes, for the script that reads them.
    _setmode(_fileno(stdout), _O_BINARY);
    corvex::demo::TOptions options;
    if (!corvex::demo::ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: demo_peer --key FILE --trust FINGERPRINT --user NAME --password-file FILE --chat TEXT "
                     "--send FILE --downloads DIR [--compress] [--timeout SECONDS]\n");
        return 2;
    }
    return corvex::demo::Run(options);
}
