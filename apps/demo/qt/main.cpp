// corvexdemo: two copies of it, on one machine or two, list their peers, chat,
// send alerts and transfer files through the SocketLibrary object.
#include <QApplication>
#include <QString>

#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/qt/main_form.h"
#include "demo/qt/message_box.h"

int main(int argc, char** argv) {
    using namespace corvex::demo;
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName("QV Socket Library");
    const TDemoFiles files = DemoFilesFor(QApplication::applicationFilePath().toStdU16String());
    const std::unique_ptr<TProtector> protector = MakeUserProtector();
    TfMain main(files, *protector);
    if (!main.Ready()) {
        ShowMessage(nullptr, TMessageIcon::Error, "Error!",
                    QString("The SocketLibrary object cannot be created (0x%1). Register the library once with "
                            "corvex-regsvr /path/to/libcorvex.so, then start corvexdemo again.")
                        .arg(static_cast<quint32>(main.StartResult()), 8, 16, QChar('0')));
        return 1;
    }
    main.show();
    return application.exec();
}
