// TMainForm: the main window of Project, "NerlowServerApp". It owns the one
// engine client (TCaldrin) and a page control of eleven tabs: General, Login,
// Line, Direct Proxy, Room, Queue, Ring Group, Call PickUp, SIP REC, Status
// Log and Error Log. The client's status and error lines go to the two log
// pages, the recording line's and recording legs' events to the SIP REC page.
//
// A mouse release over the tab bar (also over the tab that is already active)
// refreshes the active page when it is one of the pages that re-read the
// engine client (every page but Room and the two logs); switching tabs by
// keyboard refreshes nothing. Pages are put on their tabs with InstallPage;
// a tab without one is an empty sheet. PageIndex names the pages; an edition
// that leaves pages out has fewer tabs, so TabIndex gives a page's tab.
//
// The window has a fixed client area of 844 x 628 where its screen has room
// for it, no maximize box, and opens centred on its screen. On a smaller
// screen it takes the room there is (and may be made larger up to 844 x 628)
// and its pages scroll. Every tab stays in sight: the tab bar never scrolls,
// and captions too long for it are shortened in their middle. Closing the
// window stops the server.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>

#include "frontends/full/Caldrin.h"
#include "frontends/full/KivLogSinks.h"

class QTabWidget;
class TGeneralForm;
class TSIPRecForm;

namespace kiv {
class LogPage;
class ProjectPage;
class Prompt;
class QtMessagePump;

// What the window is made from; the program takes the defaults, tests hand in
// a fake engine, a scripted prompt and figure readers.
struct ProjectSetup {
    EngineCreator creator = ClassRegistryEngineCreator();
    SystemFigureSources figures;
    Prompt* prompt = nullptr;             // not owned; null: message boxes over the window
    QString sample_data_path;             // empty: SampleDataPath()
    CallSessionFactory* calls = nullptr;  // not owned; may be null
    // The program's features and page options; an edition without queues,
    // ring groups or pick-up groups has no tab for their pages.
    KivEdition edition = KivEdition::Full();
};

}  // namespace kiv

class TMainForm : public QMainWindow, private kiv::StatusLineSink, private kiv::ErrorLineSink {
    Q_OBJECT

  public:
    static constexpr int kClientWidth = 844;
    static constexpr int kClientHeight = 628;

    enum PageIndex {
        kGeneral = 0,
        kLogin,
        kLine,
        kDirectProxy,
        kRoom,
        kQueue,
        kRingGroup,
        kCallPickUp,
        kSIPRec,
        kStatusLog,
        kErrorLog,
        kPageCount
    };

    explicit TMainForm(kiv::ProjectSetup setup = kiv::ProjectSetup(), QWidget* parent = nullptr);
    ~TMainForm() override;

    TCaldrin* Client() const { return m_objNerlowSIP.get(); }
    TGeneralForm* GeneralPage() const { return m_objGeneralDlg; }
    TSIPRecForm* SIPRecPage() const { return m_objSIPRecDlg; }
    kiv::LogPage* StatusLogPage() const { return m_objStatusLogDlg; }
    kiv::LogPage* ErrorLogPage() const { return m_objErrorLogDlg; }
    QTabWidget* Tabs() const { return m_pTabs; }
    kiv::Prompt& Prompter() const { return *m_pPrompt; }

    // Puts a page form on the tab of the given index (any of the pages but
    // General, SIP REC and the logs), stretched over it; the window owns it.
    // page: its refresh on activation, or null for none.
    void InstallPage(int index, QWidget* form, kiv::ProjectPage* page);

    // The tab that shows the page of the given PageIndex, or -1 when the
    // edition has no such page.
    int TabIndex(int page) const;

    // Refreshes the active page (the page control's mouse release).
    void OnMainTab_Click();

  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // The designed size where the screen has room for it; else the room.
    void FitToScreen();
    // The Login, Line, Direct Proxy, Room, Queue, Ring Group and Call PickUp
    // pages on their tabs.
    void InstallConfigurationPages();
    void OnStatusLog(const QString& sStatus) override;
    void OnErrorLog(const QString& sError) override;

    std::unique_ptr<kiv::QtMessagePump> m_pPump;
    std::unique_ptr<kiv::Prompt> m_pOwnPrompt;
    kiv::Prompt* m_pPrompt;
    std::unique_ptr<TCaldrin> m_objNerlowSIP;

    QTabWidget* m_pTabs;
    std::array<QWidget*, kPageCount> m_pSheets{};
    std::array<kiv::ProjectPage*, kPageCount> m_pPages{};
    TGeneralForm* m_objGeneralDlg = nullptr;
    TSIPRecForm* m_objSIPRecDlg = nullptr;
    kiv::LogPage* m_objStatusLogDlg = nullptr;
    kiv::LogPage* m_objErrorLogDlg = nullptr;
};
