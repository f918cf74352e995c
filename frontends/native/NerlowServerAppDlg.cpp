#include "frontends/native/NerlowServerAppDlg.h"

#include <QScrollArea>
#include <QStyle>
#include <QTabWidget>
#include <QVBoxLayout>

#include "frontends/common/MessageBoxPrompt.h"
#include "frontends/common/SampleData.h"
#include "frontends/common/ScreenFit.h"
#include "frontends/native/AddConferenceDlg.h"
#include "frontends/native/AddDirectProxyDlg.h"
#include "frontends/native/AddLineDlg.h"
#include "frontends/native/AddLoginDlg.h"
#include "frontends/native/KivTolvane.h"
#include "frontends/native/LogDlg.h"

CNerlowServerAppDlg::CNerlowServerAppDlg(kiv::EngineCreator creator, kiv::Prompt* prompt,
                                         const QString& sampleDataPath,
                                         kiv::GeneralFigureSources figures, QWidget* parent)
    : QDialog(parent),
      own_prompt_(prompt ? nullptr : std::make_unique<kiv::MessageBoxPrompt>(this)),
      prompt_(prompt ? prompt : own_prompt_.get()),
      client_(std::make_unique<CKivTolvane>(
          std::move(creator), prompt_,
          sampleDataPath.isEmpty() ? kiv::SampleDataPath() : sampleDataPath)),
      tabs_(new QTabWidget(this)) {
    setWindowTitle(QStringLiteral("Nerlow Server SIP"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
    setFont(kiv::PageFont());
    tabs_->setObjectName(QStringLiteral("tabs"));

    general_ = new CGeneralDlg(*client_, *prompt_, std::move(figures));
    login_ = new CAddLoginDlg(*client_, *prompt_);
    line_ = new CAddLineDlg(*client_, *prompt_);
    proxy_ = new CAddDirectProxyDlg(*client_, *prompt_);
    room_ = new CAddConferenceDlg(*client_, *prompt_);
    error_log_ = new CErrorLogDlg;
    status_log_ = new CStatusLogDlg;
    client_->SetErrorLog(error_log_);
    client_->SetStatusLog(status_log_);

    // Each page scrolls when the screen has no room for the whole sheet.
    tabs_->addTab(kiv::ScrollingPage(general_), QStringLiteral("General"));
    tabs_->addTab(kiv::ScrollingPage(login_), QStringLiteral("Login(s)"));
    tabs_->addTab(kiv::ScrollingPage(line_), QStringLiteral("Line(s)"));
    tabs_->addTab(kiv::ScrollingPage(proxy_), QStringLiteral("Direct Proxy(s)"));
    tabs_->addTab(kiv::ScrollingPage(room_), QStringLiteral("Room(s)"));
    tabs_->addTab(error_log_, QStringLiteral("Error log (0)"));
    tabs_->addTab(status_log_, QStringLiteral("Status log (0)"));
    error_log_->BindTab(tabs_);
    status_log_->BindTab(tabs_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);

    // Every page is shown once as the sheet opens, the first one last.
    for (kiv::CaldrinPage* page :
         std::initializer_list<kiv::CaldrinPage*>{login_, line_, proxy_, room_, general_}) {
        page->OnSetActive();
    }
    tabs_->setCurrentIndex(kGeneral);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int tab) { OnTabChanged(tab); });

    // The sheet's own size where the screen has room for it; else the room.
    const QSize room = kiv::ClientRoomOnScreen(this);
    const QSize wanted = sizeHint();
    if (wanted.width() > room.width() || wanted.height() > room.height()) {
        resize(wanted.boundedTo(room));
    }
}

CNerlowServerAppDlg::~CNerlowServerAppDlg() {
    client_->SetErrorLog(nullptr);
    client_->SetStatusLog(nullptr);
    delete tabs_;
    client_.reset();
}

void CNerlowServerAppDlg::SetTabTitle(const QString& text, int tab) {
    tabs_->setTabText(tab, text);
}

void CNerlowServerAppDlg::reject() {
    if (client_->IsInitialized() &&
        !prompt_->Ask(QStringLiteral("The SIP server is running. Stop it and close Nerlow Server "
                                     "SIP?"),
                      kiv::MessageCaption(), kiv::PromptIcon::kWarning)) {
        return;
    }
    QDialog::reject();
}

void CNerlowServerAppDlg::OnTabChanged(int tab) {
    QWidget* shown = tabs_->widget(tab);
    if (auto* area = qobject_cast<QScrollArea*>(shown)) shown = area->widget();
    if (auto* page = dynamic_cast<kiv::CaldrinPage*>(shown)) page->OnSetActive();
}
