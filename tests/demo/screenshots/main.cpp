// Takes the README's screenshots of corvexdemo: the main window during a file
// transfer, and both pages of the settings dialog. Two windows talk over
// loopback in one process, each with its files in a temporary folder; run it
// on a real display server (scripts/demo-screenshots starts Xvfb).
//
//   demo_screenshots <output folder>
#include <stdlib.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "demo/core/com_values.h"
#include "demo/core/ini_file.h"
#include "demo/core/users.h"
#include "demo/qt/main_form.h"
#include "demo/qt/message_box.h"
#include "free_port.h"
#include "demo/qt/settings_form.h"
#include "registration.h"

namespace corvex::demo {
namespace {

using testing::TTempFolder;

// One window of the pair with its own temporary folder. The constructor writes the given settings
// and one user, ann with password secret, into that folder with this side's protector. Only after
// that does it create the main window, which is given the same files and protector.
struct TSide {
    TSide(const TSettings& settings, TProtector*& protectorOut) {
        // The variable is process-wide, so once both sides exist it names the folder of the side
        // built last. Each window reads its own files from the paths in `files`.
        setenv("XDG_CONFIG_HOME", (folder.path() / "config").c_str(), 1);
        files = {folder.path() / "corvexdemo.conf", folder.path() / "corvexdemo.user", folder.path() / "settings.ini",
                 folder.path() / "Downloads"};
        protector = MakeUserProtector();
        TIniFile file;
        file.Open(files.configuration);
        SaveSettings(settings, *protector, file);
        file.Save();
        TUserList users;
        users.Replace({{u"ann", u"secret"}});
        users.Save(files.users, *protector);
        window = std::make_unique<TfMain>(files, *protector);
        // The pointer handed out is owned by `protector` and stays valid only while this TSide
        // lives.
        protectorOut = protector.get();
    }
    // Members are built in declaration order, so the folder exists before the constructor body
    // uses it. They are destroyed in reverse, so the window goes before its protector and the
    // folder with all files goes last.
    TTempFolder folder;
    TDemoFiles files;
    std::unique_ptr<TProtector> protector;
    std::unique_ptr<TfMain> window;
};

// TSettings::port holds text, so the number is converted. A result of 0 from FreeLoopbackPort
// becomes the text "0".
std::u16string FreePort() { return QString::number(testing::FreeLoopbackPort()).toStdU16String(); }

bool Save(QWidget* widget, const QString& file) {
    // qWait keeps serving the event loop for 300 ms before the grab. The function prints the
    // outcome and returns whether the PNG was written.
    QTest::qWait(300);  // let the window system draw it
    const bool saved = widget->grab().save(file, "PNG");
    std::printf("%s %s\n", saved ? "wrote" : "could not write", file.toLocal8Bit().constData());
    return saved;
}

// Mode 2 settings with a key pair freshly generated by the listener's own library, plus that
// public key's fingerprint. The two remote fingerprints are fixed texts for the security page to
// list.
TSettings KeySettings(ISocketLibrary* library) {
    TSettings settings;
    TBstr publicKey, privateKey, fingerprint;
    VARIANT_BOOL made = VARIANT_FALSE;
    library->GenerateKeypair(publicKey.out(), privateKey.out(), &made);
    library->TakeFingerprint(publicKey.get(), fingerprint.out());
    settings.mode = 2;
    settings.publicKey = publicKey.str();
    settings.privateKey = privateKey.str();
    settings.localFingerprint = fingerprint.str();
    settings.remoteFingerprints = {u"kq4xN1m0yZ3lU9cR2bVt7w==", u"Hc8pQe5sL0aJ6fWn3rXy1g=="};
    return settings;
}

int Run(const QString& output) {
    // Registration must come first; without it the program returns 1 before any window exists. The
    // keystore variable is set before either TSide makes a protector. The recorder prints each
    // message box's text.
    if (!testing::RegisterLibrary()) return std::fprintf(stderr, "cannot register libcorvex.so\n"), 1;
    setenv("CORVEX_DEMO_KEYSTORE", "file", 1);
    SetMessageRecorder([](TMessageIcon, const QString&, const QString& text) {
        std::printf("box: %s\n", text.toLocal8Bit().constData());
    });
    // Only the listener gets a port; the sender later connects to that same text.
    TSettings listenerSettings;
    listenerSettings.port = FreePort();
    TProtector* unused = nullptr;
    TSide listener(listenerSettings, unused);
    TSide sender(TSettings{}, unused);
    listener.window->move(40, 40);
    listener.window->show();
    sender.window->move(700, 40);
    sender.window->show();
    // The listener is started before the sender connects. The name and password passed match the
    // user each TSide saved.
    listener.window->btnListen->click();
    sender.window->Core().ConnectClick(u"127.0.0.1", listenerSettings.port, u"ann", u"secret");
    // Waits up to 30 s for the sender to see exactly one peer; otherwise Run returns 1.
    if (!QTest::qWaitFor([&] { return sender.window->Core().Peers().size() == 1; }, 30000))
        return std::fprintf(stderr, "no session\n"), 1;

    // The wait's result is ignored: the reply is sent even if the first line never shows up.
    sender.window->edChat->setText("Sending you the measurements now.");
    sender.window->btnChat->click();
    (void)QTest::qWaitFor([&] { return !listener.window->mmChat->toPlainText().isEmpty(); }, 10000);
    listener.window->edChat->setText("Thanks, got the first file already.");
    listener.window->btnChat->click();

    const auto small = sender.folder.path() / "notes.txt";
    // The 40,000-byte file goes first. The wait for uploadRow 0 (up to 30 s) precedes starting the
    // big file.
    testing::WriteFileBytes(small, testing::SampleBytes(40000, 1));
    sender.window->edFile->setText(QString::fromStdString(small.string()));
    sender.window->btnSend->click();
    (void)QTest::qWaitFor([&] { return sender.window->Core().Peers().all()[0]->uploadRow == 0; }, 30000);

    const auto big = sender.folder.path() / "measurements.dat";
    // 96u << 20 is 100,663,296 bytes, with compression switched on in the sender's settings. The
    // wait ends at uploadRow 0 or once uploadSent passes uploadSize / 3 (here 33,554,432), so the
    // capture shows a transfer under way.
    testing::WriteFileBytes(big, testing::SampleBytes(96u << 20, 2));
    sender.window->fSettings->chkFileCompression->setChecked(true);
    sender.window->edFile->setText(QString::fromStdString(big.string()));
    sender.window->btnSend->click();
    // The reference is read live by the wait condition below.
    const TPeer& peer = *sender.window->Core().Peers().all()[0];
    (void)QTest::qWaitFor([&] { return peer.uploadRow == 0 || peer.uploadSent > peer.uploadSize / 3; }, 60000);
    // Runs the core's timer step at once instead of waiting for the timer before the grab.
    sender.window->Core().TimerTick();
    sender.window->lvPeers->setCurrentItem(sender.window->lvPeers->topLevelItem(0));
    // `saved` collects all three results; the program returns 0 only if every picture was written.
    bool saved = Save(sender.window.get(), output + "/main-transfer.png");

    TfSettings* settings = listener.window->fSettings;
    // These keys go into the listener's configuration file after the main capture and before the
    // dialog opens.
    const TSettings keys = KeySettings(listener.window->Core().Library()->object());
    TIniFile file;
    file.Open(listener.files.configuration);
    SaveSettings(keys, *listener.protector, file);
    file.Save();
    // exec() blocks in the dialog's own loop, so the capture is queued to run inside that loop.
    // Save is called before `&& saved`, so each picture is attempted even after an earlier
    // failure. reject() ends exec().
    QTimer::singleShot(0, settings, [&] {
        settings->PageControl->setCurrentIndex(0);
        saved = Save(settings, output + "/settings-options.png") && saved;
        settings->PageControl->setCurrentIndex(1);
        saved = Save(settings, output + "/settings-security.png") && saved;
        settings->reject();
    });
    settings->exec();
    return saved ? 0 : 1;
}

}  // namespace
}  // namespace corvex::demo

int main(int argc, char** argv) {
    // QApplication must exist before any widget is made. A wrong argument count returns 2.
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("QV Socket Library");
    if (argc != 2) return std::fprintf(stderr, "usage: demo_screenshots <output folder>\n"), 2;
    return corvex::demo::Run(QString::fromLocal8Bit(argv[1]));
}
