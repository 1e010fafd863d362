/*
 * Implements the main window as a thin view over TMainCore. The window builds its controls, then
 * creates the core, passing itself as both the TMainView the core draws through and the
 * TDialogValues it reads settings from. Button, list and timer signals are forwarded to the core's
 * handlers. The core calls back to add, update and remove rows, set status panels and enable
 * buttons. Rows are identified by TRowId numbers stored in each item's data. The window position
 * is read from the configuration file before the core exists and saved in the destructor after the
 * core is freed.
 */
#include "demo/qt/main_form.h"

#include <QApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "demo/core/ini_file.h"
#include "demo/qt/about_form.h"
#include "demo/qt/connect_form.h"
#include "demo/qt/info_form.h"
#include "demo/qt/message_box.h"
#include "demo/qt/settings_form.h"
#include "demo/qt/users_form.h"

namespace corvex::demo {
namespace {

// Each row's TRowId is stored on column 0 under this role. Lookups scan the top-level items and
// compare this value.
constexpr int kRowIdRole = Qt::UserRole;
// This is the "Progress" column of lvTransfers. It holds a QProgressBar widget rather than text.
constexpr int kProgressColumn = 4;

// The length is passed explicitly, so the view does not need a terminating null.
QString Q(std::u16string_view text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

std::u16string U(const QString& text) { return text.toStdU16String(); }

QPushButton* Button(const char* name, const QString& caption) {
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    return button;
}

// Widths are applied by column index; columns beyond the list keep their default width. The last
// section does not stretch, so the given widths hold.
QTreeWidget* ReportList(const char* name, const QStringList& columns, const QList<int>& widths) {
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setRootIsDecorated(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHeaderLabels(columns);
    list->header()->setStretchLastSection(false);
    for (int i = 0; i < widths.size(); ++i) list->setColumnWidth(i, widths[i]);
    // The selection stays visible when the list does not have the focus.
    QPalette palette = list->palette();
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, palette.brush(QPalette::Active, QPalette::Highlight));
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText,
                     palette.brush(QPalette::Active, QPalette::HighlightedText));
    list->setPalette(palette);
    return list;
}

QGroupBox* Group(const QString& title, QLayout* layout) {
    auto* group = new QGroupBox(title);
    group->setLayout(layout);
    return group;
}

// Any TBoxIcon not listed here maps to no icon.
TMessageIcon ToMessageIcon(TBoxIcon icon) {
    switch (icon) {
        case TBoxIcon::Information: return TMessageIcon::Information;
        case TBoxIcon::Warning: return TMessageIcon::Warning;
        case TBoxIcon::Error: return TMessageIcon::Error;
        default: return TMessageIcon::None;
    }
}

}  // namespace

// The order matters. The widgets exist before the core, which draws into them. The dialogs come
// after Start, because Settings needs the library pointer. Handlers are connected only once every
// dialog they call exists, and the timer starts last.
TfMain::TfMain(const TDemoFiles& files, TProtector& protector, QWidget* parent)
    : QMainWindow(parent), files_(files) {
    setObjectName("fMain");
    setWindowTitle("QUORVANE Socket Library");
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(BuildButtonRow());
    layout->addWidget(BuildPeers());
    layout->addWidget(BuildTransfers());
    layout->addWidget(BuildChat());
    layout->addWidget(BuildAlert());
    setCentralWidget(central);
    BuildStatusBar();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(200);
    dlgOpen = new QFileDialog(this, "Choose a file");
    dlgOpen->setObjectName("dlgOpen");
    dlgOpen->setFileMode(QFileDialog::ExistingFile);
    LoadForm();

    // TfMain inherits both interfaces privately, so only its own members can hand them out like
    // this.
    core_ = std::make_unique<TMainCore>(static_cast<TMainView&>(*this), static_cast<TDialogValues&>(*this),
                                        files_.downloads);
    // On failure, startResult_ holds the HRESULT. The window is still fully built, so main can
    // report the error and exit cleanly.
    ready_ = core_->Start(startResult_);
    // The library object is asked for only when Start succeeded. Otherwise Settings gets nullptr.
    ISocketLibrary* library = ready_ ? core_->Library()->object() : nullptr;
    fAbout = new TfAbout(this);
    fInfo = new TfInfo(this);
    fSettings = new TfSettings(library, files_, protector, *fInfo, this);
    fConnect = new TfConnect(files_.connect, this);
    fUsers = new TfUsers(files_, protector, this);
    ConnectHandlers();
    Timer1->start();
    // A fixed window: its size is what its controls need.
    setFixedSize(sizeHint());
}

TfMain::~TfMain() {
    // The timer stops first so that no TimerTick reaches a core that is being torn down.
    Timer1->stop();
    core_.reset();  // the library first (no events), then the peers and their unfinished files
    // The position is saved after the core is gone. The child dialogs, including TfConnect writing
    // its host and port, are destroyed after this body.
    SaveForm();
}

QWidget* TfMain::BuildButtonRow() {
    btnListen = Button("btnListen", "Listen");
    // Being checkable makes clicked(bool) carry the new down state, which goes straight to
    // ListenClick.
    btnListen->setCheckable(true);
    btnConnect = Button("btnConnect", "Connect");
    btnCancel = Button("btnCancel", "Cancel");
    // Cancel, Disconnect and Abort start disabled. Only the core turns them on, through
    // EnableButton.
    btnCancel->setEnabled(false);
    btnDisconnect = Button("btnDisconnect", "Disconnect");
    btnDisconnect->setEnabled(false);
    btnSettings = Button("btnSettings", "Settings");
    btnUsers = Button("btnUsers", "Users");
    btnExit = Button("btnExit", "Exit");
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QPushButton* button : {btnListen, btnConnect, btnCancel, btnDisconnect, btnSettings, btnUsers, btnExit})
        layout->addWidget(button);
    return row;
}

QWidget* TfMain::BuildPeers() {
    lvPeers = ReportList("lvPeers", {"Username", "IP", "Port", "Connection"}, {150, 120, 90, 120});
    lvPeers->setMinimumHeight(110);
    auto* layout = new QVBoxLayout;
    layout->addWidget(lvPeers);
    return Group(" Peers ", layout);
}

QWidget* TfMain::BuildTransfers() {
    lvTransfers = ReportList("lvTransfers", {"File", "Operation", "Username", "Status", "Progress"},
                             {120, 70, 80, 150, 100});
    lvTransfers->setMinimumHeight(110);
    edFile = new QLineEdit;
    edFile->setObjectName("edFile");
    btnBrowse = Button("btnBrowse", "Browse");
    btnSend = Button("btnSend", "Send");
    btnAbort = Button("btnAbort", "Abort");
    btnAbort->setEnabled(false);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("File Name:"));
    fileRow->addWidget(edFile, 1);
    fileRow->addWidget(btnBrowse);
    fileRow->addWidget(btnSend);
    fileRow->addWidget(btnAbort);
    auto* layout = new QVBoxLayout;
    layout->addWidget(lvTransfers);
    layout->addLayout(fileRow);
    return Group(" Transfers ", layout);
}

QWidget* TfMain::BuildChat() {
    mmChat = new QPlainTextEdit;
    mmChat->setObjectName("mmChat");
    mmChat->setReadOnly(true);
    mmChat->setMinimumHeight(90);
    edChat = new QLineEdit;
    edChat->setObjectName("edChat");
    btnChat = Button("btnChat", "Send");
    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(edChat, 1);
    lineRow->addWidget(btnChat);
    auto* layout = new QVBoxLayout;
    layout->addWidget(mmChat);
    layout->addLayout(lineRow);
    return Group(" Chat ", layout);
}

QWidget* TfMain::BuildAlert() {
    edAlert = new QLineEdit;
    edAlert->setObjectName("edAlert");
    btnAlert = Button("btnAlert", "Send");
    auto* layout = new QHBoxLayout;
    layout->addWidget(edAlert, 1);
    layout->addWidget(btnAlert);
    return Group(" Alert ", layout);
}

void TfMain::BuildStatusBar() {
    // The panels are indexed 0 to 2, the same numbers SetStatusPanel takes.
    const char* names[3] = {"panelEncryption", "panelServer", "panelConnections"};
    const char* texts[3] = {"Encryption", " Server", " No active connections"};
    const int widths[3] = {120, 99, 140};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(texts[i]);
        StatusPanels[i]->setObjectName(names[i]);
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusPanels[i]->setTextFormat(Qt::PlainText);
        // Only the third panel stretches, taking whatever width is left.
        statusBar()->addWidget(StatusPanels[i], i == 2 ? 1 : 0);
    }
    statusBar()->setObjectName("StatusBar");
    statusBar()->setSizeGripEnabled(false);
}

void TfMain::ConnectHandlers() {
    // The lambdas capture this and use core_, which exists because ConnectHandlers runs after the
    // core is created.
    connect(btnListen, &QPushButton::clicked, this, [this](bool down) { core_->ListenClick(down); });
    connect(btnConnect, &QPushButton::clicked, this, &TfMain::btnConnectClick);
    connect(btnCancel, &QPushButton::clicked, this, [this] { core_->CancelClick(); });
    connect(btnDisconnect, &QPushButton::clicked, this, [this] { core_->DisconnectClick(); });
    connect(btnSettings, &QPushButton::clicked, this, &TfMain::btnSettingsClick);
    connect(btnUsers, &QPushButton::clicked, this, [this] { fUsers->exec(); });
    connect(btnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(lvPeers, &QTreeWidget::itemSelectionChanged, this, [this] { core_->PeersSelectionChanged(); });
    connect(lvTransfers, &QTreeWidget::itemSelectionChanged, this, [this] { core_->TransfersSelectionChanged(); });
    // The line is cleared only when ChatClick returns true, so text the core rejects stays
    // editable. The alert line below works the same way.
    connect(btnChat, &QPushButton::clicked, this, [this] {
        if (core_->ChatClick(U(edChat->text()))) edChat->clear();
    });
    connect(btnAlert, &QPushButton::clicked, this, [this] {
        if (core_->AlertClick(U(edAlert->text()))) edAlert->clear();
    });
    connect(btnBrowse, &QPushButton::clicked, this, &TfMain::btnBrowseClick);
    connect(btnSend, &QPushButton::clicked, this, [this] { core_->SendClick(U(edFile->text())); });
    connect(btnAbort, &QPushButton::clicked, this, [this] { core_->AbortClick(); });
    // The core is polled every 200 ms, the interval set in the constructor.
    connect(Timer1, &QTimer::timeout, this, [this] { core_->TimerTick(); });
}

void TfMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Only a show requested by the program, such as main's show(), makes the core apply its
    // properties. Shows that come from the window system do not.
    if (!event->spontaneous()) core_->SetProperties();
}

void TfMain::LoadForm() {
    TIniFile file;
    if (!file.Open(files_.configuration)) return;
    // The current x and y serve as defaults, so a missing key leaves that coordinate where it is.
    move(file.ReadInteger(u"Last", u"Left", x()), file.ReadInteger(u"Last", u"Top", y()));
}

void TfMain::SaveForm() {
    TIniFile file;
    if (!file.Open(files_.configuration)) return;
    file.WriteInteger(u"Last", u"Left", x());
    file.WriteInteger(u"Last", u"Top", y());
    file.Save();
}

void TfMain::btnConnectClick() {
    // The core is called only when the dialog is accepted. The user name and password go to it
    // exactly as typed, even if empty.
    if (fConnect->exec() != QDialog::Accepted) return;
    core_->ConnectClick(U(fConnect->edHost->text()), U(fConnect->edPort->text()), U(fConnect->edUsername->text()),
                        U(fConnect->edPassword->text()));
}

void TfMain::btnSettingsClick() {
    // Settings are re-applied only when the dialog is accepted.
    if (fSettings->exec() == QDialog::Accepted) core_->SetProperties();
}

void TfMain::btnBrowseClick() {
    // The list is checked for emptiness before first() is used. ExistingFile mode allows at most
    // one file.
    if (dlgOpen->exec() == QDialog::Accepted && !dlgOpen->selectedFiles().isEmpty())
        edFile->setText(dlgOpen->selectedFiles().first());
}

void TfMain::btnAboutClick() { fAbout->exec(); }

// Returns nullptr for a row id no longer in the list, so the setters below quietly ignore removed
// rows.
QTreeWidgetItem* TfMain::PeerItem(TRowId row) const {
    for (int i = 0; i < lvPeers->topLevelItemCount(); ++i)
        if (lvPeers->topLevelItem(i)->data(0, kRowIdRole).toULongLong() == row) return lvPeers->topLevelItem(i);
    return nullptr;
}

QTreeWidgetItem* TfMain::TransferItem(TRowId row) const {
    for (int i = 0; i < lvTransfers->topLevelItemCount(); ++i)
        if (lvTransfers->topLevelItem(i)->data(0, kRowIdRole).toULongLong() == row) return lvTransfers->topLevelItem(i);
    return nullptr;
}

void TfMain::ShowMessage(TBoxIcon icon, std::u16string_view caption, std::u16string_view text, bool systemModal) {
    const QString title = caption.empty() ? QApplication::applicationDisplayName() : Q(caption);
    demo::ShowMessage(this, ToMessageIcon(icon), title, Q(text), systemModal);
}

// lastRow_ is shared by both lists and pre-incremented. The first id is therefore 1 and ids never
// repeat across lists: for example, peer 1, transfer 2, then peer 3. That leaves 0 free to mean
// "nothing selected".
TRowId TfMain::AddPeerRow(const TPeerRow& row) {
    auto* item = new QTreeWidgetItem({Q(row.username), Q(row.address), Q(row.port), Q(row.connection)});
    item->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(++lastRow_));
    lvPeers->addTopLevelItem(item);
    return lastRow_;
}

// Deleting the item removes it from the tree. An unknown id gives nullptr, and deleting that does
// nothing.
void TfMain::DeletePeerRow(TRowId row) { delete PeerItem(row); }

// The ids come back in display order.
std::vector<TRowId> TfMain::PeerRows() {
    std::vector<TRowId> rows;
    for (int i = 0; i < lvPeers->topLevelItemCount(); ++i)
        rows.push_back(lvPeers->topLevelItem(i)->data(0, kRowIdRole).toULongLong());
    return rows;
}

TRowId TfMain::SelectedPeerRow() {
    const QList<QTreeWidgetItem*> selected = lvPeers->selectedItems();
    // Returns 0 when no row is selected, a value AddPeerRow never hands out.
    return selected.isEmpty() ? 0 : selected.first()->data(0, kRowIdRole).toULongLong();
}

void TfMain::SelectPeerRow(TRowId row) {
    if (QTreeWidgetItem* item = PeerItem(row)) lvPeers->setCurrentItem(item);
}

TRowId TfMain::AddTransferRow(const TTransferRow& row) {
    auto* item = new QTreeWidgetItem({Q(row.file), Q(row.operation), Q(row.username), Q(row.status)});
    item->setData(0, kRowIdRole, QVariant::fromValue<qulonglong>(++lastRow_));
    lvTransfers->addTopLevelItem(item);
    // setItemWidget gives the tree ownership of the bar, so it goes away with its row.
    auto* bar = new QProgressBar;
    bar->setRange(0, 100);
    bar->setValue(0);
    lvTransfers->setItemWidget(item, kProgressColumn, bar);
    return lastRow_;
}

void TfMain::SetTransferFile(TRowId row, std::u16string_view file) {
    if (QTreeWidgetItem* item = TransferItem(row)) item->setText(0, Q(file));
}

void TfMain::SetTransferStatus(TRowId row, std::u16string_view status) {
    if (QTreeWidgetItem* item = TransferItem(row)) item->setText(3, Q(status));
}

void TfMain::SetTransferProgress(TRowId row, std::int64_t done, std::int64_t size) {
    QTreeWidgetItem* item = TransferItem(row);
    if (item == nullptr) return;
    if (auto* bar = qobject_cast<QProgressBar*>(lvTransfers->itemWidget(item, kProgressColumn)))
        bar->setValue(size > 0 ? static_cast<int>(done * 100 / size) : 100);
}

TRowId TfMain::SelectedTransferRow() {
    const QList<QTreeWidgetItem*> selected = lvTransfers->selectedItems();
    return selected.isEmpty() ? 0 : selected.first()->data(0, kRowIdRole).toULongLong();
}

void TfMain::AppendChat(std::u16string_view line) { mmChat->appendPlainText(Q(line)); }

// panel must be 0, 1 or 2; nothing here checks the range.
void TfMain::SetStatusPanel(int panel, std::u16string_view text) { StatusPanels[panel]->setText(Q(text)); }

void TfMain::EnableButton(TButton button, bool enabled) {
    switch (button) {
        // Any TButton value not listed here changes nothing.
        case TButton::Connect: return btnConnect->setEnabled(enabled);
        case TButton::Cancel: return btnCancel->setEnabled(enabled);
        case TButton::Disconnect: return btnDisconnect->setEnabled(enabled);
        case TButton::Abort: return btnAbort->setEnabled(enabled);
    }
}

// These answers come from the dialogs' current state, read each time the core asks.
const TSettings& TfMain::Settings() { return fSettings->Settings(); }

bool TfMain::UseFileCompression() { return fSettings->UseFileCompression(); }

std::u16string TfMain::PasswordOf(std::u16string_view username) { return fUsers->GetPassword(username); }

}  // namespace corvex::demo
