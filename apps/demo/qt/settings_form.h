// TfSettings: the settings dialog (pages " Options " and " Security ").
// Loads the stored settings at creation and at every showing (so a cancelled
// edit is forgotten), saves them on Ok. The main window reads the confirmed
// values through Settings() and the compression choice through
// UseFileCompression().
#pragma once
#include <QDialog>

#include "corvex/socket_library.h"
#include "demo/core/demo_files.h"
#include "demo/core/protector.h"
#include "demo/core/settings.h"

namespace corvex::demo {

class TfInfo;

class TfSettings : public QDialog {
    Q_OBJECT
public:
    // `library` makes keys and fingerprints and lists the local addresses;
    // `info` is shown while keys are generated. All outlive the dialog.
    TfSettings(ISocketLibrary* library, const TDemoFiles& files, TProtector& protector, TfInfo& info,
               QWidget* parent = nullptr);

    // The settings as last loaded or confirmed with Ok (the stored mode and
    // the private key included).
    const TSettings& Settings() const;
    // The "Use File Compression" box (not stored).
    bool UseFileCompression() const;
    // The protocol text (fixed).
    QString Protocol() const;

    // Shows the dialog modally after reloading the stored values (FormShow).
    int exec() override;

    // ... controls and handlers: see the implementation's header section below.
};

}  // namespace corvex::demo
