#include "frontends/full/MainForm.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <utility>

#include "frontends/common/LogPage.h"
#include "frontends/common/MessageBoxPrompt.h"
#include "frontends/common/QtMessagePump.h"
#include "frontends/common/SampleData.h"
#include "frontends/common/ScreenFit.h"
#include "frontends/full/AddConfsForm.h"
#include "frontends/full/AddDirectProxyForm.h"
#include "frontends/full/AddLineForm.h"
#include "frontends/full/AddLoginForm.h"
#include "frontends/full/CallPickUpForm.h"
#include "frontends/full/EngineErrorBoundary.h"
#include "frontends/full/GeneralForm.h"
#include "frontends/full/ProjectPage.h"
#include "frontends/full/QueueForm.h"
#include "frontends/full/RingGroupForm.h"
#include "frontends/full/SIPRecForm.h"

namespace {

struct TabSheet {
    const char* caption;
    const char* name;
};

constexpr TabSheet kSheets[TMainForm::kPageCount] = {
    {"General", "TabPageGeneral"},
    {"Login", "TabPageLogin"},
    {"Line", "TabPageLine"},
    {"Direct Proxy", "TabPageDirectProxy"},
    {"Room", "TabPageConfs"},
    {"Queue", "TabPageQueue"},
    {"Ring Group", "TabPageRingGroup"},
    {"Call PickUp", "TabPageCallPickUp"},
    {"SIP REC", "TabPageSIPRec"},
    {"Status Log", "TabPageStatusLog"},
    {"Error Log", "TabPageErrorLog"},
};

// The pages refreshed when their tab is clicked, in the order they are
// compared with the active one.
constexpr int kRefreshedPages[] = {
    TMainForm::kGeneral, TMainForm::kLogin,     TMainForm::kLine,       TMainForm::kDirectProxy,
    TMainForm::kQueue,   TMainForm::kRingGroup, TMainForm::kCallPickUp, TMainForm::kSIPRec,
};

// A page form stretched over its tab sheet, scrolling when the sheet is
// smaller than the form.
void Fill(QWidget* sheet, QWidget* form) {
    auto* layout = qobject_cast<QVBoxLayout*>(sheet->layout());
    if (!layout) {
        layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* old = item->widget()) old->deleteLater();
        delete item;
    }
    layout->addWidget(kiv::ScrollingPage(form, sheet));
    form->show();
}

}  // namespace

TMainForm::TMainForm(kiv::ProjectSetup setup, QWidget* parent)
    : QMainWindow(parent),
      m_pPump(std::make_unique<kiv::QtMessagePump>()),
      m_pOwnPrompt(setup.prompt ? nullptr : std::make_unique<kiv::MessageBoxPrompt>(this)),
      m_pPrompt(setup.prompt ? setup.prompt : m_pOwnPrompt.get()),
      m_pTabs(new QTabWidget) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("NerlowServerApp"));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    FitToScreen();

    // The processor figure comes from the program's own times; without them
    // it stays 0, and the operator is told once.
    const bool cpuReadable = setup.figures.cpu && setup.figures.cpu().has_value();
    const kiv::KivEdition edition = setup.edition;
    m_objNerlowSIP = std::make_unique<TCaldrin>(std::move(setup.creator), edition, setup.calls,
                                                std::move(setup.figures));

    const kiv::SampleDataLoad samples = kiv::LoadSampleData(
        setup.sample_data_path.isEmpty() ? kiv::SampleDataPath() : setup.sample_data_path);
    const kiv::SampleData data = samples.data.value_or(kiv::SampleData{});

    m_pTabs->setObjectName(QStringLiteral("TabPageControlMain"));
    // Eleven captions side by side in a slightly smaller face than the
    // pages'. The tab bar never scrolls: with no room for every caption
    // whole (the log pages' counts grow), each is shortened in its middle,
    // so every tab stays in sight with the start of its name and its count.
    QFont tabFont = m_pTabs->tabBar()->font();
    tabFont.setPointSizeF(tabFont.pointSizeF() * 0.9);
    m_pTabs->tabBar()->setFont(tabFont);
    m_pTabs->setUsesScrollButtons(false);
    m_pTabs->setElideMode(Qt::ElideMiddle);
    auto* central = new QWidget(this);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(3, 8, 3, 3);
    centralLayout->addWidget(m_pTabs);
    setCentralWidget(central);

    m_objGeneralDlg = new TGeneralForm(m_objNerlowSIP.get(), m_pPrompt, data.login_passwords);
    m_objSIPRecDlg = new TSIPRecForm(m_objNerlowSIP.get(), m_pPrompt, data.sip_rec_password);
    m_objStatusLogDlg = new kiv::LogPage(kiv::FullStatusLogOptions());
    m_objErrorLogDlg = new kiv::LogPage(kiv::FullErrorLogOptions());
    for (int i = 0; i < kPageCount; ++i) {
        if ((i == kQueue && !edition.queues) || (i == kRingGroup && !edition.ring_groups) ||
            (i == kCallPickUp && !edition.pick_up)) {
            continue;
        }
        QWidget* sheet = nullptr;
        if (i == kStatusLog) {
            sheet = m_objStatusLogDlg;
        } else if (i == kErrorLog) {
            sheet = m_objErrorLogDlg;
        } else {
            sheet = new QWidget;
        }
        sheet->setObjectName(QString::fromLatin1(kSheets[i].name));
        m_pTabs->addTab(sheet, QString::fromLatin1(kSheets[i].caption));
        m_pSheets[i] = sheet;
    }
    Fill(m_pSheets[kGeneral], m_objGeneralDlg);
    m_pPages[kGeneral] = m_objGeneralDlg;
    Fill(m_pSheets[kSIPRec], m_objSIPRecDlg);
    m_pPages[kSIPRec] = m_objSIPRecDlg;
    m_objSIPRecDlg->BindTab(m_pTabs);
    InstallConfigurationPages();
    m_objStatusLogDlg->BindTab(m_pTabs);
    m_objErrorLogDlg->BindTab(m_pTabs);
    m_pTabs->setCurrentIndex(TabIndex(kGeneral));
    m_pTabs->tabBar()->installEventFilter(this);

    m_objNerlowSIP->m_objStatusLogDlg = this;
    m_objNerlowSIP->m_objErrorLogDlg = this;
    m_objNerlowSIP->m_objSIPRecDlg = m_objSIPRecDlg;

    if (!samples.data) OnErrorLog(samples.error);
    if (!cpuReadable) m_pPrompt->Tell(QStringLiteral("GetProcAddress Failed."));

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TMainForm::FitToScreen() {
    const QSize designed(kClientWidth, kClientHeight);
    const QSize room = kiv::ClientRoomOnScreen(this);
    if (designed.width() <= room.width() && designed.height() <= room.height()) {
        setFixedSize(designed);
        return;
    }
    // A smaller screen: the window takes the room there is and may be made
    // larger up to its designed size; the pages scroll.
    setMinimumSize(designed.boundedTo(room).boundedTo(QSize(400, 300)));
    setMaximumSize(designed);
    resize(designed.boundedTo(room));
}

TMainForm::~TMainForm() {
    // The client goes before the page forms (children of the window): cut its
    // links to them first.
    m_objNerlowSIP->m_objStatusLogDlg = nullptr;
    m_objNerlowSIP->m_objErrorLogDlg = nullptr;
    m_objNerlowSIP->m_objSIPRecDlg = nullptr;
    m_pTabs->tabBar()->removeEventFilter(this);
    delete m_pTabs;
}

void TMainForm::InstallConfigurationPages() {
    TCaldrin* client = m_objNerlowSIP.get();
    const kiv::KivEdition& edition = client->Edition();
    auto* login = new TAddLoginForm(client, m_pPrompt);
    InstallPage(kLogin, login, login);
    auto* line = new TAddLineForm(client, m_pPrompt, edition);
    InstallPage(kLine, line, line);
    auto* proxy = new TAddDirectProxyForm(client, m_pPrompt, edition);
    InstallPage(kDirectProxy, proxy, proxy);
    InstallPage(kRoom, new TAddConfsForm(client, m_pPrompt), nullptr);
    if (edition.queues) {
        auto* queue = new TQueueForm(client, m_pPrompt);
        InstallPage(kQueue, queue, queue);
    }
    if (edition.ring_groups) {
        auto* ringGroup = new TRingGroupForm(client, m_pPrompt);
        InstallPage(kRingGroup, ringGroup, ringGroup);
    }
    if (edition.pick_up) {
        auto* pickUp = new TCallPickUpForm(client, m_pPrompt);
        InstallPage(kCallPickUp, pickUp, pickUp);
    }
}

int TMainForm::TabIndex(int page) const {
    if (page < 0 || page >= kPageCount || !m_pSheets[page]) return -1;
    return m_pTabs->indexOf(m_pSheets[page]);
}

void TMainForm::InstallPage(int index, QWidget* form, kiv::ProjectPage* page) {
    if (index < 0 || index >= kPageCount || index == kGeneral || index == kSIPRec ||
        index == kStatusLog || index == kErrorLog || !form || !m_pSheets[index]) {
        return;
    }
    Fill(m_pSheets[index], form);
    m_pPages[index] = page;
}

void TMainForm::OnMainTab_Click() {
    QWidget* active = m_pTabs->currentWidget();
    for (int index : kRefreshedPages) {
        if (m_pSheets[index] && m_pSheets[index] == active) {
            if (kiv::ProjectPage* page = m_pPages[index]) {
                kiv::RunGuarded(*m_pPrompt, [page] { page->OnSetActive(); });
            }
            return;
        }
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pTabs->tabBar() && event->type() == QEvent::MouseButtonRelease) {
        OnMainTab_Click();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
    m_objGeneralDlg->StopServerOnClose();
    event->accept();
}

void TMainForm::OnStatusLog(const QString& sStatus) {
    m_objStatusLogDlg->AddLine(sStatus);
}

void TMainForm::OnErrorLog(const QString& sError) {
    m_objErrorLogDlg->AddLine(sError);
}
