// Project's main window, General, SIP REC and log pages as the operator uses
// them, over the fake engine on the offscreen platform; widgets are found by
// their object names.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <QToolButton>

#include "frontends/full/GeneralForm.h"
#include "frontends/full/ProjectPage.h"
#include "frontends/full/SIPRecForm.h"
#include "tests/frontends/full/support/ProjectWindowFixture.h"

namespace kiv::test {
namespace {

// A page that asks the engine for its user count on every refresh, so the
// fake engine's call count tells how often it was refreshed.
class CountingPage final : public QWidget, public ProjectPage {
  public:
    explicit CountingPage(TCaldrin* client) : client_(client) {}
    void OnSetActive() override { client_->GetUserCount(); }

  private:
    TCaldrin* client_;
};

TEST_F(ProjectWindowTest, WindowHasItsCaptionFixedSizeAndElevenTabsWithGeneralActive) {
    TMainForm& window = Make();
    EXPECT_EQ(window.windowTitle(), "NerlowServerApp");
    EXPECT_EQ(window.minimumSize(), QSize(844, 628));
    EXPECT_EQ(window.maximumSize(), QSize(844, 628));
    EXPECT_FALSE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowMinimizeButtonHint);

    QTabWidget* tabs = Find<QTabWidget>("TabPageControlMain");
    ASSERT_NE(tabs, nullptr);
    const QStringList captions = {"General", "Login",      "Line",       "Direct Proxy",
                                  "Room",    "Queue",      "Ring Group", "Call PickUp",
                                  "SIP REC", "Status Log", "Error Log"};
    const QStringList sheets = {"TabPageGeneral",     "TabPageLogin",      "TabPageLine",
                                "TabPageDirectProxy", "TabPageConfs",      "TabPageQueue",
                                "TabPageRingGroup",   "TabPageCallPickUp", "TabPageSIPRec",
                                "TabPageStatusLog",   "TabPageErrorLog"};
    ASSERT_EQ(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tabs->tabText(i), captions[i]);
        EXPECT_EQ(tabs->widget(i)->objectName(), sheets[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    // Nothing has reached the engine yet: it is made by the first call.
    EXPECT_EQ(engine_->Created(), 0);
    EXPECT_TRUE(prompt_.boxes.empty());
}

// With the logs at their bound of 100,000 lines (the captions at their
// longest), every tab is still in the tab bar's sight: no scroll arrows,
// each tab wide enough to show part of its caption, its full caption its
// tool tip.
TEST_F(ProjectWindowTest, EveryTabStaysInSightWithFullLogs) {
    TMainForm& window = Make();
    window.GeneralPage()->Timer()->stop();
    window.show();
    QStringList lines;
    for (int i = 0; i < 100000; ++i) lines << QStringLiteral("line %1").arg(i);
    const QList<LogPage*> logs = window.findChildren<LogPage*>();
    ASSERT_EQ(logs.size(), 3);  // Status Log, Error Log, SIP REC
    for (LogPage* log : logs) {
        for (const QString& line : lines) log->AddLine(line);
    }
    ASSERT_TRUE(WaitFor([&] {
        for (LogPage* log : logs) {
            if (log->LineCount() != 100000 || log->ShownTitle() != log->Title()) return false;
        }
        return TabText(TMainForm::kErrorLog) == "Error Log (100000)" &&
               TabText(TMainForm::kSIPRec) == "SIP REC (100000)";
    }));
    QTabBar* bar = window.Tabs()->tabBar();
    for (const QToolButton* arrow : bar->findChildren<QToolButton*>()) {
        EXPECT_FALSE(arrow->isVisible()) << "the tab bar scrolls";
    }
    const QRect sight =
        bar->rect().intersected(QRect(bar->mapFrom(&window, QPoint(0, 0)), window.size()));
    for (int i = 0; i < window.Tabs()->count(); ++i) {
        SCOPED_TRACE(TabText(i).toStdString());
        EXPECT_TRUE(sight.contains(bar->tabRect(i)));
        EXPECT_GE(bar->tabRect(i).width(), bar->fontMetrics().horizontalAdvance("Sta..."));
    }
    EXPECT_EQ(window.Tabs()->tabToolTip(TMainForm::kErrorLog), "Error Log (100000)");
}

TEST_F(ProjectWindowTest, MouseClicksOnTabsRefreshTheActivePageAndKeyboardSwitchingDoesNot) {
    TMainForm& window = Make();
    for (int index : {TMainForm::kLogin, TMainForm::kRoom, TMainForm::kQueue}) {
        auto* page = new CountingPage(window.Client());
        window.InstallPage(index, page, page);
    }
    window.show();
    QTabBar* bar = window.Tabs()->tabBar();
    auto clickTab = [&](int index) {
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    };
    auto refreshes = [&] { return engine_->CallsOf("GetUserCount").size(); };

    clickTab(TMainForm::kLogin);
    EXPECT_EQ(window.Tabs()->currentIndex(), TMainForm::kLogin);
    EXPECT_EQ(refreshes(), 1u);
    clickTab(TMainForm::kLogin);  // the tab that is already active
    EXPECT_EQ(refreshes(), 2u);

    clickTab(TMainForm::kRoom);
    EXPECT_EQ(window.Tabs()->currentIndex(), TMainForm::kRoom);
    EXPECT_EQ(refreshes(), 2u);

    // Ctrl+Tab moves to the Queue page, which a click would refresh.
    QTest::keyClick(window.Tabs(), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(window.Tabs()->currentIndex(), TMainForm::kQueue);
    EXPECT_EQ(refreshes(), 2u);
    clickTab(TMainForm::kQueue);
    EXPECT_EQ(refreshes(), 3u);
}

TEST_F(ProjectWindowTest, StartAddsTheElevenSampleLoginsAndLoadsTheWaves) {
    Make();
    Find<QLineEdit>("EditListenIP")->setText("127.0.0.1");
    Find<QLineEdit>("EditListenPort")->setText("5070");
    Click("btnStartTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SIP SERVER IS RUNNING.");
    EXPECT_EQ(CallsOf("Initialize"),
              QStringList{"Initialize(127.0.0.1, 127.0.0.1, 5070, 127.0.0.1, -1)"});

    const kiv::SampleDataLoad samples = LoadSampleData(SampleDataFile());
    ASSERT_TRUE(samples.data) << samples.error.toStdString();
    QStringList expected;
    for (int32_t login = 6158; login <= 6168; ++login) {
        expected.append(QStringLiteral("AddUser(%1, %2, 32014)")
                            .arg(login)
                            .arg(samples.data->PasswordOf(login)));
    }
    EXPECT_EQ(CallsOf("AddUser"), expected);
    // The names without a folder are the waves beside the program.
    const QDir beside(QCoreApplication::applicationDirPath());
    EXPECT_EQ(CallsOf("LoadMusicHold"),
              QStringList{"LoadMusicHold(" + beside.filePath("Hold.wav") + ")"});
    EXPECT_EQ(CallsOf("LoadWaveFile"),
              (QStringList{"LoadWaveFile(" + beside.filePath("DialTone.wav") + ")",
                           "LoadWaveFile(" + beside.filePath("Hold.wav") + ")"}));
    // A name with a folder is taken as it is.
    Find<QLineEdit>("EditPlayWaveHold")->setText("/srv/music/Hold.wav");
    Find<QLineEdit>("EditPlayWaveDialTone")->setText("tones/Dial.wav");
    engine_->calls.clear();
    Click("btnStartTolvane");
    EXPECT_EQ(CallsOf("LoadMusicHold"), QStringList{"LoadMusicHold(/srv/music/Hold.wav)"});
    EXPECT_EQ(CallsOf("LoadWaveFile"),
              (QStringList{"LoadWaveFile(tones/Dial.wav)", "LoadWaveFile(/srv/music/Hold.wav)"}));

    // A second Start re-initialises and adds every login again.
    engine_->calls.clear();
    Click("btnStartTolvane");
    EXPECT_EQ(CallsOf("UnInitialize").size(), 1u);
    EXPECT_EQ(CallsOf("Initialize").size(), 1u);
    EXPECT_EQ(CallsOf("AddUser"), expected);
    EXPECT_TRUE(prompt_.boxes.empty());
}

TEST_F(ProjectWindowTest, AFailedInitializeSaysSoAndLeavesTheLoginsAlone) {
    Make();
    engine_->SetResult("Initialize", 0);
    Click("btnStartTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "UNABLE TO START SIP SERVER (SEE ERROR LOG).");
    EXPECT_TRUE(CallsOf("AddUser").empty());
    EXPECT_TRUE(CallsOf("LoadMusicHold").empty());
}

TEST_F(ProjectWindowTest, AListenPortThatIsNotANumberIsNamedInABoxAndReachesNoEngine) {
    TMainForm& window = Make();
    window.GeneralPage()->Timer()->stop();
    Find<QLineEdit>("EditListenPort")->setText("50a0");
    Click("btnStartTolvane");
    ASSERT_EQ(prompt_.boxes.size(), 1u);
    EXPECT_TRUE(prompt_.boxes[0].text.contains("'50a0'")) << prompt_.boxes[0].text.toStdString();
    EXPECT_TRUE(engine_->calls.empty());
    EXPECT_EQ(engine_->Created(), 0);
    EXPECT_EQ(Text("LabelServerStatus"), "");
}

TEST_F(ProjectWindowTest, StopAndClosingTheWindowStopTheServer) {
    TMainForm& window = Make();
    Click("btnStartTolvane");
    engine_->calls.clear();
    Click("btnStopTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SIP SERVER IS NOT RUNNING.");
    EXPECT_EQ(CallsOf("UnInitialize").size(), 1u);
    EXPECT_FALSE(window.GeneralPage()->Timer()->isActive());

    Click("btnStartTolvane");
    EXPECT_TRUE(window.GeneralPage()->Timer()->isActive());
    engine_->calls.clear();
    window.show();
    EXPECT_TRUE(window.close());
    EXPECT_EQ(CallsOf("UnInitialize").size(), 1u);
}

TEST_F(ProjectWindowTest, WithoutARegisteredEngineEachStartShowsOneBoxAndTheTimerOnlyOne) {
    const HRESULT not_registered = REGDB_E_CLASSNOTREG;
    TMainForm& window = Make(&not_registered);
    TGeneralForm* general = window.GeneralPage();

    for (int tick = 0; tick < 30; ++tick) general->TimerGeneral_Tick();
    EXPECT_EQ(prompt_.boxes.size(), 1u) << prompt_.Texts().join('\n').toStdString();
    EXPECT_EQ(Lines(window.ErrorLogPage()).size(), 1);
    EXPECT_TRUE(Lines(window.ErrorLogPage()).value(0).startsWith("[Method: UpdateStats]"));

    Click("btnStartTolvane");
    EXPECT_EQ(prompt_.boxes.size(), 2u);
    Click("btnStartTolvane");
    EXPECT_EQ(prompt_.boxes.size(), 3u);
    // The failure the operator's Start showed is not shown again by the timer.
    for (int tick = 0; tick < 30; ++tick) general->TimerGeneral_Tick();
    EXPECT_EQ(prompt_.boxes.size(), 3u);
    EXPECT_EQ(Text("LabelServerStatus"), "");
    for (const PromptBox& box : prompt_.boxes) {
        EXPECT_TRUE(box.text.contains("Class not registered")) << box.text.toStdString();
    }
}

TEST_F(ProjectWindowTest, StatisticsShowTheInjectedFiguresAndKeepThemAfterStop) {
    TMainForm& window = Make();
    EXPECT_EQ(Text("LabelTotalCalls"), "Total Calls: 0");
    EXPECT_EQ(Text("LabelTotalUsers"), "Total Users: 0");
    EXPECT_EQ(Text("LabelUsageCPU"), "CPU Usage (%): 0");
    EXPECT_EQ(Text("LabelAvailabeMem"), "Available Mem (K): 0");
    EXPECT_TRUE(window.GeneralPage()->Timer()->isActive());
    EXPECT_EQ(window.GeneralPage()->Timer()->interval(), 2000);

    engine_->SetResult("GetCallCount", 7);
    figures_.available_kib = 8000 * 1024 + 500;
    window.GeneralPage()->TimerGeneral_Tick();
    EXPECT_EQ(engine_->Created(), 1);  // the first tick made the engine object
    EXPECT_EQ(Text("LabelTotalCalls"), "Total Calls: 7");
    EXPECT_EQ(Text("LabelTotalUsers"), "Total Users: 0");
    EXPECT_EQ(Text("LabelUsageCPU"), "CPU Usage (%) : 25");
    EXPECT_EQ(Text("LabelAvailabeMem"), "Available Memory (M) : 8000");

    Click("btnStopTolvane");
    EXPECT_FALSE(window.GeneralPage()->Timer()->isActive());
    engine_->SetResult("GetCallCount", 9);
    EXPECT_EQ(Text("LabelTotalCalls"), "Total Calls: 7");
    EXPECT_EQ(Text("LabelUsageCPU"), "CPU Usage (%) : 25");
    EXPECT_EQ(Text("LabelAvailabeMem"), "Available Memory (M) : 8000");
    EXPECT_TRUE(prompt_.boxes.empty());
}

TEST_F(ProjectWindowTest, AnUnreadableMemoryFigureIsShownOnceAndKeepsItsLastValue) {
    TMainForm& window = Make();
    figures_.available_kib = 2048 * 1024;
    window.GeneralPage()->TimerGeneral_Tick();
    EXPECT_EQ(Text("LabelAvailabeMem"), "Available Memory (M) : 2048");

    figures_.available_kib.reset();
    engine_->SetResult("GetCallCount", 3);
    for (int tick = 0; tick < 5; ++tick) window.GeneralPage()->TimerGeneral_Tick();
    EXPECT_EQ(prompt_.boxes.size(), 1u);
    EXPECT_EQ(Lines(window.ErrorLogPage()).size(), 1);
    EXPECT_EQ(Text("LabelAvailabeMem"), "Available Memory (M) : 2048");
    EXPECT_EQ(Text("LabelTotalCalls"), "Total Calls: 3");  // the other figures go on
}

TEST_F(ProjectWindowTest, UnreadableProcessTimesAreToldOnceAtStartAndTheFigureStaysZero) {
    figures_.cpu_readable = false;
    TMainForm& window = Make();
    EXPECT_EQ(prompt_.Texts(), QStringList{"GetProcAddress Failed."});
    window.GeneralPage()->TimerGeneral_Tick();
    window.GeneralPage()->TimerGeneral_Tick();
    EXPECT_EQ(Text("LabelUsageCPU"), "CPU Usage (%) : 0");
    EXPECT_EQ(prompt_.boxes.size(), 1u);
}

TEST_F(ProjectWindowTest, LogPagesCountTheirLinesInTheTabsIndependently) {
    TMainForm& window = Make();
    ErrorLineSink* errors = window.Client()->m_objErrorLogDlg;
    StatusLineSink* status = window.Client()->m_objStatusLogDlg;
    ASSERT_NE(errors, nullptr);
    ASSERT_NE(status, nullptr);

    for (const char* line : {"one", "two", "three"}) errors->OnErrorLog(line);
    status->OnStatusLog("");  // an empty line is a line too
    const auto shows = [&](int tab, const QString& title) {
        return WaitFor([&] { return TabText(tab) == title; });
    };
    EXPECT_EQ(Lines(window.ErrorLogPage()), (QStringList{"one", "two", "three"}));
    EXPECT_EQ(Lines(window.StatusLogPage()), QStringList{""});
    EXPECT_TRUE(shows(TMainForm::kErrorLog, "Error Log (3)"));
    EXPECT_TRUE(shows(TMainForm::kStatusLog, "Status Log (1)"));

    Click("btnClear", window.ErrorLogPage());
    EXPECT_EQ(TabText(TMainForm::kErrorLog), "Error Log");
    EXPECT_EQ(TabText(TMainForm::kStatusLog), "Status Log (1)");
    errors->OnErrorLog("four");
    Lines(window.ErrorLogPage());
    EXPECT_TRUE(shows(TMainForm::kErrorLog, "Error Log (1)"));

    Click("btnClear", window.StatusLogPage());
    EXPECT_EQ(TabText(TMainForm::kStatusLog), "Status Log");
    EXPECT_EQ(TabText(TMainForm::kErrorLog), "Error Log (1)");
}

class SipRecPageTest : public ProjectWindowTest {
  protected:
    void SetUp() override {
        ProjectWindowTest::SetUp();
        Make().GeneralPage()->Timer()->stop();
        page_ = window_->SIPRecPage();
    }
    TSIPRecForm* page_ = nullptr;
};

TEST_F(SipRecPageTest, PasswordIsMaskedAndStartsWithTheDeliveredDefault) {
    const kiv::SampleDataLoad samples = LoadSampleData(SampleDataFile());
    ASSERT_TRUE(samples.data);
    auto* password = Find<QLineEdit>("EditAuthPwd", page_);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(password->text(), samples.data->sip_rec_password);
    EXPECT_EQ(Find<QLineEdit>("EditAuthLogin", page_)->text(), "6158");
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxSIPServerREC", page_)->isChecked());
    EXPECT_EQ(Find<QPushButton>("BtnOnline", page_)->text(), "Online");
}

TEST_F(SipRecPageTest, OnlineWithoutALoginOrAProxySaysWhichIsMissingAndSendsNothing) {
    struct Case {
        QString login;
        QString proxy;
        QString told;
    };
    const Case cases[] = {
        {"6158", "", "Please enter SIP Proxy."},
        {"", "127.0.0.1:5999", "Please enter Auth Login."},
        {"", "", "Please enter Auth Login."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.login + "/" + c.proxy).toStdString());
        Find<QLineEdit>("EditAuthLogin", page_)->setText(c.login);
        Find<QLineEdit>("EditSIPProxy", page_)->setText(c.proxy);
        prompt_.boxes.clear();
        Click("BtnOnline", page_);
        EXPECT_EQ(prompt_.Texts(), QStringList{c.told});
        EXPECT_TRUE(engine_->calls.empty());
        EXPECT_EQ(Find<QPushButton>("BtnOnline", page_)->text(), "Online");
        EXPECT_FALSE(window_->Client()->IsActivatedREC());
    }
}

// Online, the account goes offline with its proxy emptied meanwhile.
TEST_F(SipRecPageTest, OfflineNeedsNoProxy) {
    Find<QLineEdit>("EditSIPProxy", page_)->setText("127.0.0.1:5999");
    Click("BtnOnline", page_);
    ASSERT_TRUE(window_->Client()->IsActivatedREC());
    Find<QLineEdit>("EditSIPProxy", page_)->clear();
    engine_->calls.clear();
    Click("BtnOnline", page_);
    EXPECT_EQ(CallsOf("UnRegisterLine"), QStringList{"UnRegisterLine(LineServerREC)"});
    EXPECT_FALSE(window_->Client()->IsActivatedREC());
}

TEST_F(SipRecPageTest, OnlineWithoutRegisteringAddsTheLineAndOfflineUnregistersIt) {
    const QString password = Find<QLineEdit>("EditAuthPwd", page_)->text();
    Find<QLineEdit>("EditSIPProxy", page_)->setText("127.0.0.1:5999");
    Find<QCheckBox>("CheckBoxSIPServerREC", page_)->setChecked(false);
    Click("BtnOnline", page_);
    EXPECT_EQ(CallsOf("RemoveLine"), QStringList{"RemoveLine(LineServerREC)"});
    EXPECT_EQ(CallsOf("AddLine"),
              QStringList{QStringLiteral("AddLine(LineServerREC, 6158, 6158, 6158, %1, "
                                         "127.0.0.1:5999, 127.0.0.1:5999, , 32041)")
                              .arg(password)});
    EXPECT_TRUE(CallsOf("RegisterLine").empty());
    EXPECT_EQ(Lines(page_->Log()), QStringList{"Account is online"});
    EXPECT_EQ(Find<QPushButton>("BtnOnline", page_)->text(), "Offline");
    EXPECT_TRUE(window_->Client()->IsActivatedREC());

    engine_->calls.clear();
    Click("BtnOnline", page_);
    EXPECT_EQ(CallsOf("UnRegisterLine"), QStringList{"UnRegisterLine(LineServerREC)"});
    EXPECT_EQ(Find<QPushButton>("BtnOnline", page_)->text(), "Online");
    EXPECT_FALSE(window_->Client()->IsActivatedREC());
}

TEST_F(SipRecPageTest, OnlineWithRegisteringRegistersTheLine) {
    Find<QLineEdit>("EditSIPProxy", page_)->setText("127.0.0.1:5999");
    Click("BtnOnline", page_);
    EXPECT_EQ(CallsOf("RegisterLine"), QStringList{"RegisterLine(LineServerREC, 1800)"});
    EXPECT_TRUE(Lines(page_->Log()).isEmpty());
}

TEST_F(SipRecPageTest, EachRecordingEventGivesItsLineAndTheTabCountsThem) {
    RecordingEventSink* sink = window_->Client()->m_objSIPRecDlg;
    ASSERT_NE(sink, nullptr);
    struct Case {
        std::function<void()> raise;
        QString line;
    };
    const QString rec = "LineServerREC";
    const std::vector<Case> cases = {
        {[&] { sink->OnLineRegisterTryingREC(rec); }, "LineServerREC: Trying to register"},
        {[&] { sink->OnLineRegisterFailedREC(rec, 403, "Forbidden"); },
         "LineServerREC: Failed to register (Forbidden)"},
        {[&] { sink->OnLineRegisterSuccessREC(rec); }, "LineServerREC: Registered successfully"},
        {[&] { sink->OnLineUnRegisterTryingREC(rec); }, "LineServerREC: Trying to unregister"},
        {[&] { sink->OnLineUnRegisterFailedREC(rec, 408, "Request Timeout"); },
         "LineServerREC: Failed to unregister (Request Timeout)"},
        {[&] { sink->OnLineUnRegisterSuccessREC(rec); },
         "LineServerREC: Unregistered successfully"},
        {[&] { sink->OnServerConnectingREC(12, 2, 180, "Ringing"); },
         "Session: 12 trying to connect"},
        {[&] { sink->OnServerConnectedREC(12, 2); }, "Session: 12 connected successfully"},
        {[&] { sink->OnServerFailedREC(12, 2, 486, "Busy Here"); },
         "Session: 12 failed to connect (Busy Here)"},
        {[&] { sink->OnServerTimeoutREC(12, 2); }, "Session: 12 failed to connect (timeout)"},
        {[&] { sink->OnServerHungupREC(12, 2); }, "Session: 12 Hungup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        c.raise();
        EXPECT_EQ(Lines(page_->Log()), QStringList{c.line});
        EXPECT_TRUE(WaitFor([&] { return TabText(TMainForm::kSIPRec) == "SIP REC (1)"; }))
            << TabText(TMainForm::kSIPRec).toStdString();
        Click("btnClearStatusLog", page_);
        EXPECT_EQ(TabText(TMainForm::kSIPRec), "SIP REC");
    }

    for (int i = 0; i < 3; ++i) sink->OnServerHungupREC(i, 1);
    Lines(page_->Log());
    EXPECT_TRUE(WaitFor([&] { return TabText(TMainForm::kSIPRec) == "SIP REC (3)"; }))
        << TabText(TMainForm::kSIPRec).toStdString();
    Click("btnClearStatusLog", page_);
    EXPECT_EQ(TabText(TMainForm::kSIPRec), "SIP REC");
    EXPECT_TRUE(Lines(page_->Log()).isEmpty());
    // The recording lines stay off the Status Log page.
    EXPECT_TRUE(Lines(window_->StatusLogPage()).isEmpty());
}

}  // namespace
}  // namespace kiv::test
