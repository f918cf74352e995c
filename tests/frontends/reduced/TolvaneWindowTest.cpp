// Tolvane's window and pages on the offscreen platform over the fake engine:
// its eight tabs and their refresh rule, Start and Stop on the General page,
// and the Login, Line, Direct Proxy and Room pages with the reduced options.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QRadioButton>

#include "frontends/full/GeneralForm.h"
#include "frontends/full/ProjectPage.h"
#include "frontends/reduced/TolvaneSetup.h"
#include "tests/frontends/full/support/ProjectPagesFixture.h"

namespace kiv::test {
namespace {

class TolvaneTest : public ProjectPagesTest {
  protected:
    ProjectSetup Prepare(ProjectSetup setup) override { return TolvaneSetup(std::move(setup)); }
    int Tab(int page) const { return window_->TabIndex(page); }
    QWidget* Page(int page) { return window_->Tabs()->widget(Tab(page)); }
    void ShowPage(int page) { Show(Tab(page)); }
    // Every label text of a page.
    QStringList LabelTexts(int page) {
        QStringList out;
        for (QLabel* label : Page(page)->findChildren<QLabel*>()) out.append(label->text());
        return out;
    }
};

// A page that asks the engine for its user count on every refresh.
class CountingPage final : public QWidget, public ProjectPage {
  public:
    explicit CountingPage(TCaldrin* client) : client_(client) {}
    void OnSetActive() override { client_->GetUserCount(); }

  private:
    TCaldrin* client_;
};

TEST_F(TolvaneTest, WindowHasItsCaptionAndEightTabsInOrder) {
    EXPECT_EQ(window_->windowTitle(), "NerlowServerApp");
    QTabWidget* tabs = window_->Tabs();
    const QStringList captions = {"General", "Login",   "Line",       "Direct Proxy",
                                  "Room",    "SIP REC", "Status Log", "Error Log"};
    ASSERT_EQ(tabs->count(), captions.size());
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tabs->tabText(i), captions[i]);
    }
    EXPECT_EQ(tabs->currentIndex(), 0);
    for (int page : {TMainForm::kQueue, TMainForm::kRingGroup, TMainForm::kCallPickUp}) {
        SCOPED_TRACE(page);
        EXPECT_EQ(Tab(page), -1);
    }
    EXPECT_EQ(window_->findChild<QWidget*>("TabPageQueue"), nullptr);
    EXPECT_EQ(window_->findChild<QWidget*>("TabPageRingGroup"), nullptr);
    EXPECT_EQ(window_->findChild<QWidget*>("TabPageCallPickUp"), nullptr);
}

TEST_F(TolvaneTest, AClickRefreshesLoginLineAndDirectProxyButNoOtherTab) {
    for (int page :
         {TMainForm::kLogin, TMainForm::kLine, TMainForm::kDirectProxy, TMainForm::kRoom}) {
        auto* counting = new CountingPage(window_->Client());
        window_->InstallPage(page, counting, counting);
    }
    window_->show();
    QTabBar* bar = window_->Tabs()->tabBar();
    struct Case {
        int page;
        bool refreshed;
    };
    const Case cases[] = {{TMainForm::kLogin, true},       {TMainForm::kLine, true},
                          {TMainForm::kDirectProxy, true}, {TMainForm::kRoom, false},
                          {TMainForm::kSIPRec, false},     {TMainForm::kStatusLog, false},
                          {TMainForm::kErrorLog, false},   {TMainForm::kGeneral, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        engine_->calls.clear();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(Tab(c.page)).center());
        EXPECT_EQ(window_->Tabs()->currentIndex(), Tab(c.page));
        EXPECT_EQ(engine_->CallsOf("GetUserCount").size(), c.refreshed ? 1u : 0u);
    }
}

TEST_F(TolvaneTest, StartReplacesEachSampleLoginAndLoadsHoldAndDialToneOnly) {
    Find<QLineEdit>("EditListenIP")->setText("127.0.0.1");
    Click("btnStartTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SERVER STARTED.");
    const SampleDataLoad samples = LoadSampleData(SampleDataFile());
    ASSERT_TRUE(samples.data) << samples.error.toStdString();
    QStringList added;
    for (int32_t login = 6158; login <= 6168; ++login) {
        added.append(QStringLiteral("AddUser(%1, %2, 32014)")
                         .arg(login)
                         .arg(samples.data->PasswordOf(login)));
    }
    // The engine has just started and holds no login: none is removed, so
    // no remove misses and reports an error.
    EXPECT_EQ(TakeCalls({"RemoveUser", "AddUser"}), added);
    objects_.Flush();
    EXPECT_EQ(Lines(window_->ErrorLogPage()), QStringList{});

    // Sample logins the engine holds are each removed before they are added
    // again.
    QStringList replaced;
    for (int32_t login = 6158; login <= 6168; ++login) {
        replaced.append(QStringLiteral("RemoveUser(%1)").arg(login));
        replaced.append(added[login - 6158]);
    }
    window_->GeneralPage()->AddUsers();
    EXPECT_EQ(TakeCalls({"RemoveUser", "AddUser"}), replaced);
    objects_.Flush();
    EXPECT_EQ(Lines(window_->ErrorLogPage()), QStringList{});

    Click("btnStartTolvane");
    const QDir beside(QCoreApplication::applicationDirPath());
    EXPECT_EQ(CallsOf("LoadMusicHold"),
              QStringList{"LoadMusicHold(" + beside.filePath("Hold.wav") + ")"});
    EXPECT_EQ(CallsOf("LoadWaveFile"),
              QStringList{"LoadWaveFile(" + beside.filePath("DialTone.wav") + ")"});

    Click("btnStopTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SERVER NOT RUNNING");
    engine_->SetResult("Initialize", 0);
    engine_->calls.clear();
    Click("btnStartTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SERVER NOT STARTED.");
    EXPECT_TRUE(CallsOf("AddUser").empty());
    EXPECT_TRUE(CallsOf("RemoveUser").empty());
    EXPECT_TRUE(prompt_.boxes.empty()) << prompt_.Texts().join('\n').toStdString();
}

TEST_F(TolvaneTest, LoginPageHasNoParkingOrListeningHelp) {
    ShowPage(TMainForm::kLogin);
    const QStringList texts = LabelTexts(TMainForm::kLogin);
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains("#2#") || text.contains("#3#") || text.contains("#1#"));
        EXPECT_FALSE(text.contains("Listen"));
    }
    EXPECT_TRUE(texts.contains(
        "Create SIP accounts and use those accounts in any SIP based client (softphone, ATA, "
        "hardphone etc.) and then dial and receive calls to each other."));
}

TEST_F(TolvaneTest, RoomPageHasItsThreeSentencesInOneNote) {
    auto* note = Find<QLabel>("LabelRoomNote", Page(TMainForm::kRoom));
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text(),
              "+ Conference room allows multiple users to listen/speak simultaneously.\n\n"
              "+ Any number of users can join a room by dialing call to the desired room number."
              "\n\n+ An incoming call or call through direct proxy can also be routed to a "
              "desired room number.");
    for (const QString& text : LabelTexts(TMainForm::kRoom)) {
        if (text == note->text()) continue;
        EXPECT_FALSE(text.startsWith("+ ")) << text.toStdString();
    }
}

TEST_F(TolvaneTest, LineAndProxyPagesOfferNoQueueOrRingGroup) {
    for (int page : {TMainForm::kLine, TMainForm::kDirectProxy}) {
        SCOPED_TRACE(page);
        ShowPage(page);
        window_->show();
        for (QWidget* w : Page(page)->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(Page(page))) continue;
            const QString name = w->objectName();
            EXPECT_FALSE(name.contains("Queue") || name.contains("RingGroup"))
                << name.toStdString();
            if (auto* label = qobject_cast<QLabel*>(w)) {
                EXPECT_FALSE(label->text().contains("Queue") || label->text().contains("Ring"))
                    << label->text().toStdString();
            }
            if (auto* radio = qobject_cast<QRadioButton*>(w)) {
                EXPECT_FALSE(radio->text().contains("Queue") || radio->text().contains("Ring"))
                    << radio->text().toStdString();
            }
        }
    }
}

TEST_F(TolvaneTest, PickingALineWithoutARecordShowsEmptyFields) {
    ASSERT_TRUE(Client().AddLine("Alpha", "Display", "alpha-user", "auth", "pw", "example.net",
                                 "10.0.0.1", "32", false, 0, "", false, false, "", "", ""));
    ASSERT_TRUE(Client().AddLine("Beta", "Display", "beta-user", "auth", "pw", "example.net",
                                 "10.0.0.2", "32", false, 0, "", false, false, "", "", ""));
    ShowPage(TMainForm::kLine);
    EXPECT_EQ(Edit("EditUserName", Tab(TMainForm::kLine))->text(), "alpha-user");
    // A line the engine holds without the program's record.
    objects_.lines["gamma"] = EngineObjects::Object{"Gamma", 0};
    ShowPage(TMainForm::kLine);
    Choose(Combo("ComboLine", Tab(TMainForm::kLine)), "Beta");
    EXPECT_EQ(Edit("EditUserName", Tab(TMainForm::kLine))->text(), "beta-user");
    Choose(Combo("ComboLine", Tab(TMainForm::kLine)), "Gamma");
    EXPECT_EQ(Edit("EditUserName", Tab(TMainForm::kLine))->text(), "");
    EXPECT_EQ(Edit("EditProxyIP", Tab(TMainForm::kLine))->text(), "");
    EXPECT_EQ(Edit("EditDisplayName", Tab(TMainForm::kLine))->text(), "");
}

TEST_F(TolvaneTest, ALineAddedWithRegisterTickedIsRegistered) {
    ShowPage(TMainForm::kLine);
    Type(Combo("ComboLine", Tab(TMainForm::kLine)), "Loud");
    Find<QCheckBox>("CheckBoxRegLine", Page(TMainForm::kLine))->setChecked(true);
    Press("btnAddLine", Tab(TMainForm::kLine));
    const QStringList calls = TakeCalls({"AddLine", "RegisterLine"});
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith("AddLine(Loud, "));
    EXPECT_EQ(calls[1], "RegisterLine(Loud, 1800)");
}

}  // namespace
}  // namespace kiv::test
