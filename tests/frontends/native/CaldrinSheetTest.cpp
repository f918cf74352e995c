// The native program's sheet over the stateful fake engine, offscreen, with
// its settings in a temporary XDG home: the pages' tables, their messages and
// what they send, the log pages and the General page's figures.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "frontends/common/LogLineModel.h"
#include "frontends/common/SampleData.h"
#include "frontends/native/AddConferenceDlg.h"
#include "frontends/native/AddDirectProxyDlg.h"
#include "frontends/native/AddLineDlg.h"
#include "frontends/native/AddLoginDlg.h"
#include "frontends/native/IncomingCallGroup.h"
#include "frontends/native/KivTolvane.h"
#include "frontends/native/LogDlg.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/native/support/ModelEngine.h"
#include "tests/frontends/native/support/SheetFixture.h"
#include "tests/support/TempDir.h"

namespace kiv::caldrin_test {
namespace {

using test::PromptBox;
using test::ScopedEnv;
using test::TempDir;

constexpr DISPID kOnKivErrorLog = 52;
const QStringList kDigitOrder = {"GSM6.10", "iLBC", "G711a-Law", "G711u-Law", "G729"};
const QStringList kClearOrder = {"G711u-Law", "G711a-Law", "iLBC", "GSM6.10", "G729"};

QString SampleFile() {
    const char* path = getenv("KIV_SAMPLE_DATA_FILE");
    return path ? QString::fromLocal8Bit(path) : QString();
}

// Program times as the processor sampler reads them, one per sample.
struct ScriptedTimes {
    std::vector<CCpuUsage::Times> samples;
    size_t next = 0;
};

class CaldrinSheetTest : public ::testing::Test {
  protected:
    void SetUp() override { test::EnsureQtApplication(); }

    GeneralFigureSources Figures() {
        GeneralFigureSources figures;
        figures.memory = [this] { return std::optional<QByteArray>(meminfo_); };
        figures.cpu = [this]() -> std::optional<CCpuUsage::Times> {
            if (times_.next >= times_.samples.size()) return std::nullopt;
            return times_.samples[times_.next++];
        };
        figures.processors = 2;
        return figures;
    }

    // A new sheet on the same engine and folders.
    CNerlowServerAppDlg& Open() {
        sheet_.reset();
        sheet_ = std::make_unique<CNerlowServerAppDlg>(engine_->Creator(&creation_error_), &prompt_,
                                                       SampleFile(), Figures());
        sheet_->show();
        return *sheet_;
    }

    QWidget* Page(int tab) { return sheet_->Tabs()->widget(tab); }
    QWidget* General() { return Page(CNerlowServerAppDlg::kGeneral); }
    QWidget* Login() { return Page(CNerlowServerAppDlg::kLogin); }
    QWidget* Line() { return Page(CNerlowServerAppDlg::kLine); }
    QWidget* Proxy() { return Page(CNerlowServerAppDlg::kDirectProxy); }
    QWidget* Room() { return Page(CNerlowServerAppDlg::kRoom); }
    QString Status() { return Control<QLabel>(General(), 1098)->text(); }

    // Start on the General page with the listen address given.
    void Start(const QString& ip = QStringLiteral("127.0.0.1")) {
        ShowTab(*sheet_, CNerlowServerAppDlg::kGeneral);
        Control<QLineEdit>(General(), 1066)->setText(ip);
        Click(General(), 1096);
    }
    void OpenAndStart() {
        Open();
        Start();
        ASSERT_EQ(Status(), "SIP SERVER IS RUNNING.");
    }

    // The boxes shown from `mark` on.
    std::vector<PromptBox> BoxesSince(size_t mark) const {
        return std::vector<PromptBox>(prompt_.boxes.begin() + static_cast<ptrdiff_t>(mark),
                                      prompt_.boxes.end());
    }
    QStringList TextsSince(size_t mark) const {
        QStringList out;
        for (const PromptBox& box : BoxesSince(mark)) out.append(box.text);
        return out;
    }
    size_t CallsOf(const std::string& method) const { return engine_->CallsOf(method).size(); }

    // Every settings and key file under the temporary home, as bytes.
    QByteArray SettingsBytes() const {
        QByteArray all;
        QDirIterator it(QString::fromStdString(home_.path()), QDir::Files | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) all += file.readAll();
        }
        return all;
    }

    // Adds a login on the Login page as the operator does.
    void AddLogin(const QString& login, const QString& password) {
        ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
        Type(Control<QComboBox>(Login(), 1048), login);
        Type(Control<QLineEdit>(Login(), 1002), password);
        Click(Login(), 1013);
    }

    TempDir home_;
    ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
    ScopedEnv data_{"XDG_DATA_HOME", home_ / "data"};
    std::unique_ptr<ModelEngine> engine_ = std::make_unique<ModelEngine>();
    HRESULT creation_error_ = S_OK;
    test::ScriptedPrompt prompt_;
    QByteArray meminfo_ = "MemTotal: 16777216 kB\nMemAvailable: 6291456 kB\n";
    ScriptedTimes times_;
    std::unique_ptr<CNerlowServerAppDlg> sheet_;
};

// The sheet.

TEST_F(CaldrinSheetTest, SheetHasSevenPagesInOrderAndNoButtonsOfItsOwn) {
    CNerlowServerAppDlg& sheet = Open();
    EXPECT_EQ(sheet.windowTitle(), "Nerlow Server SIP");
    EXPECT_TRUE(sheet.windowFlags() & Qt::WindowMinimizeButtonHint);
    QStringList tabs;
    for (int i = 0; i < sheet.Tabs()->count(); ++i) tabs.append(sheet.Tabs()->tabText(i));
    EXPECT_EQ(tabs, (QStringList{"General", "Login(s)", "Line(s)", "Direct Proxy(s)", "Room(s)",
                                 "Error log (0)", "Status log (0)"}));
    EXPECT_EQ(sheet.Tabs()->currentIndex(), CNerlowServerAppDlg::kGeneral);
    EXPECT_TRUE(sheet.findChildren<QDialogButtonBox*>().isEmpty());
    for (const QPushButton* button : sheet.findChildren<QPushButton*>()) {
        for (const char* text : {"OK", "Cancel", "Apply", "Help"}) {
            EXPECT_NE(button->text(), text);
        }
    }
    EXPECT_EQ(sheet.font().family(), "Verdana");
    EXPECT_EQ(sheet.font().pointSize(), 10);
}

TEST_F(CaldrinSheetTest, ClosingTheSheetUninitialisesTheEngine) {
    OpenAndStart();
    ASSERT_TRUE(engine_->initialized);
    prompt_.answers.push_back(PromptAnswer::kYes);
    sheet_->close();
    EXPECT_FALSE(sheet_->isVisible());
    EXPECT_EQ(sheet_->result(), QDialog::Rejected);
    sheet_.reset();
    EXPECT_FALSE(engine_->initialized);
    EXPECT_GE(CallsOf("UnInitialize"), 1u);
}

// While the server runs, Escape and the close box ask first; No keeps the
// sheet open and the server running. Stopped, they close without a question.
TEST_F(CaldrinSheetTest, EscapeOrCloseWhileRunningAsksAndNoKeepsTheServerRunning) {
    const QString question = "The SIP server is running. Stop it and close Nerlow Server SIP?";
    struct Case {
        const char* what;
        std::function<void(CNerlowServerAppDlg&)> close;
    };
    const Case cases[] = {
        {"Escape", [](CNerlowServerAppDlg& s) { QTest::keyClick(&s, Qt::Key_Escape); }},
        {"the close box", [](CNerlowServerAppDlg& s) { s.close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenAndStart();
        size_t mark = prompt_.boxes.size();
        c.close(*sheet_);  // No, the standing answer
        ASSERT_EQ(TextsSince(mark), QStringList{question});
        EXPECT_EQ(BoxesSince(mark)[0].buttons, PromptButtons::kYesNo);
        EXPECT_TRUE(sheet_->isVisible());
        EXPECT_EQ(Status(), "SIP SERVER IS RUNNING.");
        EXPECT_TRUE(engine_->initialized);
        EXPECT_TRUE(sheet_->Client().IsInitialized());

        prompt_.answers.push_back(PromptAnswer::kYes);
        mark = prompt_.boxes.size();
        c.close(*sheet_);
        EXPECT_EQ(TextsSince(mark), QStringList{question});
        EXPECT_FALSE(sheet_->isVisible());

        // Stopped: no question.
        Open();
        Start();
        Click(General(), 1097);
        ASSERT_EQ(Status(), "SIP SERVER IS NOT RUNNING.");
        mark = prompt_.boxes.size();
        c.close(*sheet_);
        EXPECT_TRUE(TextsSince(mark).isEmpty());
        EXPECT_FALSE(sheet_->isVisible());
        sheet_.reset();
    }
}

// General page.

TEST_F(CaldrinSheetTest, FirstRunShowsDefaultsAndStartSendsTheServerSettings) {
    Open();
    EXPECT_EQ(Control<QLineEdit>(General(), 1066)->text(), "");
    EXPECT_EQ(Control<QLineEdit>(General(), 1067)->text(), "5060");
    EXPECT_EQ(Control<QLineEdit>(General(), 1071)->text(), "Hold.wav");
    EXPECT_EQ(Control<QLineEdit>(General(), 1080)->text(), "DialTone.wav");
    EXPECT_EQ(Status(), "");

    Start();
    EXPECT_EQ(Status(), "SIP SERVER IS RUNNING.");
    ASSERT_EQ(CallsOf("Initialize"), 1u);
    EXPECT_EQ(engine_->CallsOf("Initialize")[0].args,
              (QStringList{"127.0.0.1", "127.0.0.1", "5060", "127.0.0.1", "-1"}));
    ASSERT_EQ(CallsOf("SetListenPortRangeRTP"), 1u);
    EXPECT_EQ(engine_->CallsOf("SetListenPortRangeRTP")[0].args, (QStringList{"20000", "30000"}));
    EXPECT_EQ(CallsOf("VoiceSessionLost"), 1u);
    EXPECT_EQ(CallsOf("VideoCOMM"), 1u);
    EXPECT_EQ(CallsOf("LoadMusicHold"), 1u);
    EXPECT_TRUE(sheet_->General()->StatisticsTimer()->isActive());
    EXPECT_EQ(sheet_->General()->StatisticsTimer()->interval(), 2000);
}

TEST_F(CaldrinSheetTest, NonNumericListenPortIsRefusedAndStartGoesOnWithThePreviousPort) {
    Open();
    Control<QLineEdit>(General(), 1067)->setText("50a0");
    const size_t mark = prompt_.boxes.size();
    Start();
    ASSERT_EQ(TextsSince(mark), QStringList{"Please enter an integer."});
    EXPECT_EQ(prompt_.boxes.back().caption, "NerlowSIP");
    ASSERT_EQ(CallsOf("Initialize"), 1u);
    EXPECT_EQ(engine_->CallsOf("Initialize")[0].args[2], "5060");
    EXPECT_EQ(Control<QLineEdit>(General(), 1067)->text(), "5060");
    EXPECT_EQ(Status(), "SIP SERVER IS RUNNING.");
}

TEST_F(CaldrinSheetTest, FailedStartSaysSoAndStopStopsWithoutStoppingTheFigures) {
    Open();
    engine_->QueueResult("Initialize", 0);
    Start();
    EXPECT_EQ(Status(), "UNABLE TO START SIP SERVER (SEE ERROR LOG).");
    EXPECT_FALSE(sheet_->General()->StatisticsTimer()->isActive());

    Start();
    ASSERT_EQ(Status(), "SIP SERVER IS RUNNING.");
    Click(General(), 1097);
    EXPECT_EQ(Status(), "SIP SERVER IS NOT RUNNING.");
    EXPECT_FALSE(engine_->initialized);
    EXPECT_GE(CallsOf("UnLoadMusicHold"), 1u);
    EXPECT_TRUE(sheet_->General()->StatisticsTimer()->isActive());
}

TEST_F(CaldrinSheetTest, StopBeforeAnyStartAndStartWithAnEmptyAddress) {
    Open();
    Click(General(), 1097);
    EXPECT_EQ(Status(), "SIP SERVER IS NOT RUNNING.");
    EXPECT_TRUE(prompt_.boxes.empty());
    EXPECT_FALSE(sheet_->General()->StatisticsTimer()->isActive());

    Start("");
    EXPECT_EQ(Status(), "SIP SERVER IS RUNNING.");
    ASSERT_EQ(CallsOf("Initialize"), 1u);
    EXPECT_EQ(engine_->CallsOf("Initialize")[0].args, (QStringList{"", "", "5060", "", "-1"}));
}

TEST_F(CaldrinSheetTest, FiguresShowCallsUsersProcessorAndWholeMemoryInMiB) {
    // Sampled at the page's making, then at each refresh: 2 s of wall time
    // with 2 s of processor time on 2 processors is 50 %, then 0.4 s is 10 %.
    times_.samples = {{0, 0, 0},
                      {2'000'000'000, 500'000'000, 1'500'000'000},
                      {4'000'000'000, 500'000'000, 1'900'000'000}};
    OpenAndStart();
    const size_t counts = CallsOf("GetCallCount");
    sheet_->General()->OnTimer();
    EXPECT_EQ(CallsOf("GetCallCount"), counts + 1);
    EXPECT_EQ(Control<QLabel>(General(), 1101)->text(), "0");
    EXPECT_EQ(Control<QLabel>(General(), 1102)->text(), "50");
    // 6 GiB free: the whole amount, not what fits in 32 bits of bytes.
    EXPECT_EQ(Control<QLabel>(General(), 1103)->text(), "6144 MB");
    sheet_->General()->OnTimer();
    EXPECT_EQ(Control<QLabel>(General(), 1102)->text(), "10");
    bool labelled = false;
    for (const QLabel* label : General()->findChildren<QLabel*>()) {
        labelled = labelled || label->text() == "Available Memory (K) :";
    }
    EXPECT_TRUE(labelled);
}

// Login page.

TEST_F(CaldrinSheetTest, LoginInputCheckInItsOrder) {
    OpenAndStart();
    const QString twenty(20, QLatin1Char('7'));
    const QString pass20(20, QLatin1Char('p'));
    struct Case {
        QString login;
        QString password;
        bool no_codecs;
        QString message;
    };
    const Case cases[] = {
        {"", "pw", false, "Please enter login."},
        {"12a", "pw", false,
         "Login should contain only numerals 0 through 9.\n\nFor example: 12 or 324323 or "
         "800122 or 2109756 etc."},
        {"7001", "", false, "Please enter login password."},
        {twenty + "7", "pw", false, "Login and password size should not be more 20."},
        {"7001", pass20 + "p", false, "Login and password size should not be more 20."},
        {"0012", "pw", true,
         "Please donot enter 00 as login prefix. 00 prefix is use to prepare dial plan."},
        {"7001", "pw", true, "Please select a codec."},
        {twenty, pass20, false, "Login added/updated successfully."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login.toStdString() + " / " + c.password.toStdString());
        ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
        Click(Login(), 1011);
        QListWidget* enabled = Control<QListWidget>(Login(), 1007);
        if (c.no_codecs) {
            while (enabled->count() > 0) {
                enabled->setCurrentRow(0);
                Click(Login(), 1009);
            }
        }
        Type(Control<QComboBox>(Login(), 1048), c.login);
        Type(Control<QLineEdit>(Login(), 1002), c.password);
        const size_t adds = CallsOf("AddUser");
        const size_t mark = prompt_.boxes.size();
        Click(Login(), 1013);
        ASSERT_EQ(TextsSince(mark), QStringList{c.message});
        EXPECT_EQ(prompt_.boxes.back().caption, "NerlowSIP");
        EXPECT_EQ(prompt_.boxes.back().icon, PromptIcon::kWarning);
        EXPECT_EQ(CallsOf("AddUser"), adds + (c.message.endsWith("successfully.") ? 1 : 0));
    }
    EXPECT_TRUE(sheet_->Client().IsUserExist(twenty));
}

TEST_F(CaldrinSheetTest, UpdatingALoginAsksAndNoChangesNothing) {
    OpenAndStart();
    AddLogin("7001", "first");
    ASSERT_EQ(prompt_.boxes.back().text, "Login added/updated successfully.");
    EXPECT_TRUE(Items(Control<QComboBox>(Login(), 1048)).contains("7001"));

    Type(Control<QLineEdit>(Login(), 1002), "second");
    const size_t adds = CallsOf("AddUser");
    const size_t removes = CallsOf("RemoveUser");
    const size_t mark = prompt_.boxes.size();
    prompt_.answers.push_back(PromptAnswer::kNo);
    Click(Login(), 1013);
    ASSERT_EQ(TextsSince(mark), QStringList{"Login already exists, do you want to continue?"});
    EXPECT_EQ(prompt_.boxes.back().buttons, PromptButtons::kYesNo);
    EXPECT_EQ(CallsOf("AddUser"), adds);
    EXPECT_EQ(CallsOf("RemoveUser"), removes);
    CaldrinUserDetails details;
    ASSERT_TRUE(sheet_->Client().GetUserDetails("7001", details));
    EXPECT_EQ(details.password, "first");

    prompt_.answers.push_back(PromptAnswer::kYes);
    Click(Login(), 1013);
    ASSERT_TRUE(sheet_->Client().GetUserDetails("7001", details));
    EXPECT_EQ(details.password, "second");
    EXPECT_EQ(Items(Control<QComboBox>(Login(), 1048)).count("7001"), 1);
}

TEST_F(CaldrinSheetTest, FirstShowingIsDigitOrderAndClearPrefersMuLaw) {
    Open();
    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    EXPECT_EQ(Items(Control<QListWidget>(Login(), 1007)), kDigitOrder);
    EXPECT_TRUE(Items(Control<QListWidget>(Login(), 1006)).isEmpty());
    Click(Login(), 1011);
    EXPECT_EQ(Items(Control<QListWidget>(Login(), 1007)), kClearOrder);
    EXPECT_TRUE(Items(Control<QListWidget>(Login(), 1006)).isEmpty());
}

TEST_F(CaldrinSheetTest, LoginShowsItsRouteAndNoneOnceTheProxyIsGone) {
    OpenAndStart();
    CKivTolvane& client = sheet_->Client();
    ASSERT_TRUE(
        client.AddDirectProxySIP("Gateway", "u", "p", "d", "127.0.0.1", 5070, "3", -1, "", 1, ""));
    ASSERT_TRUE(client.AddUser("7002", "pw", "32", 0, "9", "0", 3003, "Gateway"));
    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    QComboBox* route = Control<QComboBox>(Login(), 1073);
    EXPECT_TRUE(Items(route).contains("Gateway"));
    Pick(Control<QComboBox>(Login(), 1048), "7002");
    EXPECT_EQ(route->currentText(), "Gateway");
    EXPECT_EQ(route->currentData().toInt(), 3003);
    EXPECT_EQ(Control<QLineEdit>(Login(), 1079)->text(), "9");
    EXPECT_EQ(Items(Control<QListWidget>(Login(), 1007)), (QStringList{"G711u-Law", "G711a-Law"}));

    ASSERT_TRUE(client.RemoveDirectProxySIP("Gateway"));
    ShowTab(*sheet_, CNerlowServerAppDlg::kGeneral);
    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    EXPECT_FALSE(Items(route).isEmpty());  // the sample line is listed
    Pick(Control<QComboBox>(Login(), 1048), "7002");
    EXPECT_EQ(route->currentIndex(), -1);
}

// The page shows 5158; the operator types 7100 over it. Nothing of 5158's
// stays to be stored under 7100, and the page says so.
TEST_F(CaldrinSheetTest, ANewLoginTypedOverAShownOneTakesNoneOfItsValues) {
    OpenAndStart();
    ASSERT_TRUE(sheet_->Client().AddUser("5158", "pw5158", "32", 1, "9", "0", -1, ""));
    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    QComboBox* logins = Control<QComboBox>(Login(), 1048);
    Pick(logins, "5158");
    QLineEdit* password = Control<QLineEdit>(Login(), 1002);
    QLabel* note = Login()->findChild<QLabel*>("newLoginNote");
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(password->text(), "pw5158");
    EXPECT_TRUE(note->isHidden());

    Type(logins, "7100");
    EXPECT_EQ(password->text(), "");
    EXPECT_FALSE(Control<QCheckBox>(Login(), 1010)->isChecked());
    EXPECT_EQ(Control<QLineEdit>(Login(), 1079)->text(), "");
    EXPECT_EQ(Control<QLineEdit>(Login(), 1078)->text(), "");
    EXPECT_FALSE(note->isHidden());
    size_t mark = prompt_.boxes.size();
    Click(Login(), 1013);
    EXPECT_EQ(TextsSince(mark), QStringList{"Please enter login password."});
    CaldrinUserDetails details;

    Type(password, "pw7100");
    mark = prompt_.boxes.size();
    Click(Login(), 1013);
    EXPECT_EQ(TextsSince(mark), QStringList{"Login added/updated successfully."});
    ASSERT_TRUE(sheet_->Client().GetUserDetails("7100", details));
    EXPECT_EQ(details.password, "pw7100");
    EXPECT_EQ(details.blocked, 0);
    EXPECT_EQ(details.userPrefix, "");
    ASSERT_TRUE(sheet_->Client().GetUserDetails("5158", details));
    EXPECT_EQ(details.password, "pw5158");
    Pick(logins, "5158");
    EXPECT_EQ(password->text(), "pw5158");
    EXPECT_TRUE(note->isHidden());
}

// The catch-all proxy (255.255.255.255, port 0) is shown as an open door.
TEST_F(CaldrinSheetTest, TheCatchAllProxyIsShownAsAnOpenDoor) {
    OpenAndStart();
    ASSERT_TRUE(sheet_->Client().AddDirectProxySIP("Anyone", "", "", "", "255.255.255.255", 0, "3",
                                                   -1, "", 0, ""));
    ASSERT_TRUE(sheet_->Client().AddDirectProxySIP("Gateway", "u", "p", "d", "127.0.0.1", 5070, "3",
                                                   -1, "", 1, ""));
    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    QLabel* door = Proxy()->findChild<QLabel*>("LabelOpenDoor");
    ASSERT_NE(door, nullptr);
    Pick(Control<QComboBox>(Proxy(), 1003), "Gateway");
    EXPECT_TRUE(door->isHidden());
    Pick(Control<QComboBox>(Proxy(), 1003), "Anyone");
    EXPECT_FALSE(door->isHidden());
    Type(Control<QLineEdit>(Proxy(), 1017), "5060");
    EXPECT_TRUE(door->isHidden());
}

TEST_F(CaldrinSheetTest, RemovingALoginNeverStoredDoesNothing) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    const QStringList before = Items(Control<QComboBox>(Login(), 1048));
    Type(Control<QComboBox>(Login(), 1048), "7999");
    const size_t mark = prompt_.boxes.size();
    const size_t removes = CallsOf("RemoveUser");
    Click(Login(), 1014);
    EXPECT_TRUE(TextsSince(mark).isEmpty());
    EXPECT_EQ(CallsOf("RemoveUser"), removes);
    EXPECT_EQ(Items(Control<QComboBox>(Login(), 1048)), before);
}

TEST_F(CaldrinSheetTest, RemovingALoginShowsTheFirstRemaining) {
    OpenAndStart();
    AddLogin("7001", "pw");
    const size_t mark = prompt_.boxes.size();
    Click(Login(), 1014);
    EXPECT_EQ(TextsSince(mark), QStringList{"Login removed successfully!"});
    QComboBox* logins = Control<QComboBox>(Login(), 1048);
    EXPECT_FALSE(Items(logins).contains("7001"));
    EXPECT_FALSE(sheet_->Client().IsUserExist("7001"));
    EXPECT_EQ(logins->currentIndex(), 0);
    EXPECT_EQ(logins->currentText(), logins->itemText(0));
}

TEST_F(CaldrinSheetTest, AddingALoginWhileStoppedSaysStartTheServer) {
    Open();
    const size_t mark = prompt_.boxes.size();
    AddLogin("7001", "pw");
    EXPECT_EQ(TextsSince(mark),
              QStringList{"Login could not be created or Please start the server first."});
    EXPECT_TRUE(Items(Control<QComboBox>(Login(), 1048)).isEmpty());
}

// Line page.

TEST_F(CaldrinSheetTest, LoginListSelectsTheWholeNameNotItsFirstPrefix) {
    IncomingCallGroup choice({1, 2, 3, 4, 5});
    choice.FillLogins({"100", "10"});
    choice.SelectLogin("10");
    EXPECT_EQ(choice.LoginName(), "10");
    choice.SelectLogin("1");
    EXPECT_EQ(choice.LoginName(), "");
}

TEST_F(CaldrinSheetTest, LineShowsItsLoginRejectionAndRoom) {
    OpenAndStart();
    CKivTolvane& client = sheet_->Client();
    ASSERT_TRUE(client.AddUser("100", "pw", "3", 0, "", "", -1, ""));
    ASSERT_TRUE(client.AddUser("10", "pw", "3", 0, "", "", -1, ""));
    ASSERT_TRUE(client.AddRoom("Hall", "900"));
    ASSERT_TRUE(client.AddLine("ToTen", "", "u", "", "", "d", "p", "2", 0, 3001, "10", 0, ""));
    ASSERT_TRUE(
        client.AddLine("Refused", "", "u", "", "", "d", "p", "2", 0, 3001, "10", 1, "Hall"));
    ASSERT_TRUE(client.AddLine("ToHall", "", "u", "", "", "d", "p", "2", 0, -1, "", 0, "hall"));
    ShowTab(*sheet_, CNerlowServerAppDlg::kLine);
    QComboBox* lines = Control<QComboBox>(Line(), 1050);
    QComboBox* logins = Control<QComboBox>(Line(), 1036);
    QComboBox* rooms = Control<QComboBox>(Line(), 1030);

    Pick(lines, "ToTen");
    EXPECT_TRUE(Control<QRadioButton>(Line(), 1033)->isChecked());
    EXPECT_EQ(logins->currentText(), "10");

    Pick(lines, "Refused");
    EXPECT_TRUE(Control<QRadioButton>(Line(), 1048)->isChecked());

    Pick(lines, "ToHall");
    EXPECT_TRUE(Control<QRadioButton>(Line(), 1025)->isChecked());
    EXPECT_EQ(rooms->currentText(), "Hall");
}

TEST_F(CaldrinSheetTest, LineNameDifferingInCaseAsksTheQuestion) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kLine);
    QComboBox* lines = Control<QComboBox>(Line(), 1050);
    ASSERT_FALSE(Items(lines).isEmpty());
    const QString stored = lines->itemText(0);
    Type(lines, stored.toUpper() == stored ? stored.toLower() : stored.toUpper());
    const size_t adds = CallsOf("AddLine");
    const size_t mark = prompt_.boxes.size();
    Click(Line(), 1027);
    EXPECT_EQ(TextsSince(mark), QStringList{"Line already exists, do you want to continue?"});
    EXPECT_EQ(CallsOf("AddLine"), adds);
}

TEST_F(CaldrinSheetTest, RemovingTheLastLineLeavesTheFormClearedWithReject) {
    OpenAndStart();
    CKivTolvane& client = sheet_->Client();
    QStringList stored;
    ASSERT_TRUE(client.GetLineAll(stored));
    for (const QString& name : stored) ASSERT_TRUE(client.RemoveLine(name));
    ASSERT_TRUE(client.AddLine("Only", "Desk", "u", "a", "secret", "d", "p", "2", 1, 3001,
                               client.GetUserCount() > 0 ? "6158" : "", 0, ""));
    ShowTab(*sheet_, CNerlowServerAppDlg::kLine);
    QComboBox* lines = Control<QComboBox>(Line(), 1050);
    ASSERT_EQ(Items(lines), QStringList{"Only"});
    EXPECT_EQ(Control<QLineEdit>(Line(), 1018)->text(), "Desk");
    EXPECT_TRUE(Control<QRadioButton>(Line(), 1033)->isChecked());

    const size_t mark = prompt_.boxes.size();
    Click(Line(), 1028);
    EXPECT_EQ(TextsSince(mark), QStringList{"Line removed successfully!"});
    EXPECT_TRUE(Items(lines).isEmpty());
    EXPECT_EQ(lines->currentText(), "");
    for (int id : {1012, 1016, 1013, 1018, 1017, 1014}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Control<QLineEdit>(Line(), id)->text(), "");
    }
    EXPECT_FALSE(Control<QCheckBox>(Line(), 1023)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(Line(), 1048)->isChecked());
    EXPECT_EQ(Items(Control<QListWidget>(Line(), 1051)), kClearOrder);
}

// Direct Proxy page.

TEST_F(CaldrinSheetTest, FreshProxyPageShows5060AndRemoveWithoutProxiesAsksForAName) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    EXPECT_EQ(Control<QLineEdit>(Proxy(), 1017)->text(), "5060");
    Type(Control<QComboBox>(Proxy(), 1003), "Typed");
    const size_t mark = prompt_.boxes.size();
    Click(Proxy(), 1001);
    EXPECT_EQ(TextsSince(mark), QStringList{"Please enter a proxy name."});
    EXPECT_EQ(CallsOf("RemoveDirectProxySIP"), 0u);
}

TEST_F(CaldrinSheetTest, ProxyRoutedToARemovedRoomShowsConnectToRoomWithNoRoom) {
    OpenAndStart();
    CKivTolvane& client = sheet_->Client();
    ASSERT_TRUE(client.AddRoom("Hall", "900"));
    ASSERT_TRUE(client.AddRoom("Annex", "901"));
    ASSERT_TRUE(client.AddDirectProxySIP("Gateway", "u", "p", "d", "127.0.0.1", 5070, "3", -1, "",
                                         0, "Hall"));
    ASSERT_TRUE(client.RemoveRoom("Hall"));
    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    Pick(Control<QComboBox>(Proxy(), 1003), "Gateway");
    EXPECT_EQ(Control<QLineEdit>(Proxy(), 1017)->text(), "5070");
    EXPECT_TRUE(Control<QRadioButton>(Proxy(), 1022)->isChecked());
    QComboBox* rooms = Control<QComboBox>(Proxy(), 1023);
    EXPECT_TRUE(Items(rooms).contains("Annex"));
    EXPECT_EQ(rooms->currentIndex(), -1);
}

TEST_F(CaldrinSheetTest, ProxyPortThatIsNotAnIntegerStopsAddAndClear) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    Type(Control<QComboBox>(Proxy(), 1003), "Gateway");
    Type(Control<QLineEdit>(Proxy(), 1007), "127.0.0.1");
    Type(Control<QLineEdit>(Proxy(), 1017), "50a0");
    for (int button : {1000, 1002, 1001}) {
        SCOPED_TRACE(button);
        const size_t mark = prompt_.boxes.size();
        Click(Proxy(), button);
        EXPECT_EQ(TextsSince(mark), QStringList{"Please enter an integer."});
        EXPECT_EQ(Control<QComboBox>(Proxy(), 1003)->currentText(), "Gateway");
        EXPECT_EQ(Control<QLineEdit>(Proxy(), 1017)->text(), "50a0");
    }
    EXPECT_EQ(CallsOf("AddDirectProxySIP"), 0u);
    EXPECT_EQ(CallsOf("RemoveDirectProxySIP"), 0u);

    Type(Control<QLineEdit>(Proxy(), 1017), "5070");
    Click(Proxy(), 1000);
    EXPECT_EQ(prompt_.boxes.back().text, "Direct-Proxy added/updated successfully.");
    CaldrinDirectProxyDetails details;
    ASSERT_TRUE(sheet_->Client().GetDirectProxyDetails("Gateway", details));
    EXPECT_EQ(details.proxyPort, 5070);
    EXPECT_EQ(details.rejected, 1);
}

TEST_F(CaldrinSheetTest, UpdatingAProxyAsksAndNoLeavesItUnchanged) {
    OpenAndStart();
    ASSERT_TRUE(sheet_->Client().AddDirectProxySIP("Gateway", "u", "p", "d", "127.0.0.1", 5070, "3",
                                                   -1, "", 1, ""));
    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    Pick(Control<QComboBox>(Proxy(), 1003), "Gateway");
    Type(Control<QLineEdit>(Proxy(), 1017), "5080");
    const size_t mark = prompt_.boxes.size();
    Click(Proxy(), 1000);
    EXPECT_EQ(TextsSince(mark),
              QStringList{"Direct-Proxy already exists, do you want to continue?"});
    EXPECT_EQ(CallsOf("RemoveDirectProxySIP"), 0u);
    CaldrinDirectProxyDetails details;
    ASSERT_TRUE(sheet_->Client().GetDirectProxyDetails("Gateway", details));
    EXPECT_EQ(details.proxyPort, 5070);
}

// Room page.

TEST_F(CaldrinSheetTest, RoomsReplaceOnYesRefuseATakenNumberAndRemove) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kRoom);
    QComboBox* rooms = Control<QComboBox>(Room(), 1028);
    QLineEdit* number = Control<QLineEdit>(Room(), 1018);
    auto add = [&](const QString& name, const QString& no) {
        Type(rooms, name);
        Type(number, no);
        Click(Room(), 1026);
    };
    add("Hall", "900");
    ASSERT_EQ(prompt_.boxes.back().text, "Room added/updated successfully.");
    EXPECT_EQ(prompt_.boxes.back().icon, PromptIcon::kInformation);

    // A name differing in letter case, answered Yes: the room is replaced.
    prompt_.answers.push_back(PromptAnswer::kYes);
    size_t mark = prompt_.boxes.size();
    add("HALL", "901");
    ASSERT_EQ(TextsSince(mark), (QStringList{"Room already exists, do you want to continue?",
                                             "Room added/updated successfully."}));
    EXPECT_EQ(BoxesSince(mark)[0].icon, PromptIcon::kWarning);
    EXPECT_EQ(BoxesSince(mark)[0].buttons, PromptButtons::kYesNo);
    QString stored;
    ASSERT_TRUE(sheet_->Client().GetRoomDetails("Hall", stored));
    EXPECT_EQ(stored, "901");
    EXPECT_FALSE(sheet_->Client().Rooms().IsRoomNoExist("900"));
    EXPECT_TRUE(sheet_->Client().Rooms().IsRoomNoExist("901"));

    // A number another room has: refused, and that room stays.
    mark = prompt_.boxes.size();
    add("Annex", "901");
    EXPECT_EQ(TextsSince(mark),
              QStringList{"Room could not be added/updated: Room-No 901 is already assigned to "
                          "the room \"HALL\"."});
    EXPECT_EQ(sheet_->Client().Rooms().GetRoomName("901").toLower(), "hall");
    QStringList names;
    ASSERT_TRUE(sheet_->Client().GetRoomAll(names));
    EXPECT_FALSE(names.contains("Annex"));

    Type(rooms, "hall");
    mark = prompt_.boxes.size();
    Click(Room(), 1027);
    EXPECT_EQ(TextsSince(mark), QStringList{"Room removed successfully!"});
    EXPECT_EQ(FindName(rooms, "Hall"), -1);
    EXPECT_FALSE(sheet_->Client().Rooms().IsRoomNoExist("901"));
}

// An update the engine or the room list refuses leaves the room as it was,
// open in the engine, in the room list and in the store, and says why.
TEST_F(CaldrinSheetTest, ARefusedRoomUpdateKeepsTheRoomAndSaysWhy) {
    OpenAndStart();
    ASSERT_TRUE(sheet_->Client().AddRoom("Hall", "900"));
    ASSERT_TRUE(sheet_->Client().AddRoom("Annex", "901"));
    ShowTab(*sheet_, CNerlowServerAppDlg::kRoom);
    QComboBox* rooms = Control<QComboBox>(Room(), 1028);
    QLineEdit* number = Control<QLineEdit>(Room(), 1018);
    struct Case {
        const char* what;
        QString to;
        bool engine_refuses;
        QString told;
    };
    const Case cases[] = {
        {"another room's number", "901", false,
         "Room could not be added/updated: Room-No 901 is already assigned to the room "
         "\"Annex\"."},
        {"the engine refuses", "902", true,
         "Room could not be added/updated: the engine did not take the new values (see the "
         "Error log); the room keeps its number 900."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pick(rooms, "Hall");
        Type(number, c.to);
        prompt_.answers.push_back(PromptAnswer::kYes);
        if (c.engine_refuses) engine_->QueueResult("OpenConferenceRoom", 0);
        const size_t mark = prompt_.boxes.size();
        Click(Room(), 1026);
        EXPECT_EQ(TextsSince(mark),
                  (QStringList{"Room already exists, do you want to continue?", c.told}));
        // The room as it was, everywhere.
        EXPECT_EQ(sheet_->Client().Rooms().GetRoomName("900"), "Hall");
        EXPECT_FALSE(sheet_->Client().Rooms().IsRoomNoExist("902"));
        EXPECT_TRUE(engine_->rooms.count("hall"));
        QString stored;
        ASSERT_TRUE(sheet_->Client().GetRoomDetails("Hall", stored));
        EXPECT_EQ(stored, "900");
        EXPECT_NE(FindName(rooms, "Hall"), -1);
        EXPECT_EQ(sheet_->Client().Rooms().GetRoomName("901"), "Annex");
    }
    // A new room takes no room away when the engine refuses it.
    const size_t closed = CallsOf("CloseConferenceRoom");
    engine_->QueueResult("OpenConferenceRoom", 0);
    Type(rooms, "Lobby");
    Type(number, "903");
    const size_t mark = prompt_.boxes.size();
    Click(Room(), 1026);
    EXPECT_EQ(TextsSince(mark),
              QStringList{"Room could not be added/updated: the engine did not open the room "
                          "(see the Error log)."});
    EXPECT_EQ(FindName(rooms, "Lobby"), -1);
    EXPECT_EQ(CallsOf("CloseConferenceRoom"), closed);
}

TEST_F(CaldrinSheetTest, RoomInputCheck) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kRoom);
    struct Case {
        QString name;
        QString number;
        QString message;
    };
    for (const Case& c : {Case{"", "900", "Room Name can't be empty."},
                          Case{"Hall", "", "Room No can't be empty."}}) {
        SCOPED_TRACE(c.message.toStdString());
        Type(Control<QComboBox>(Room(), 1028), c.name);
        Type(Control<QLineEdit>(Room(), 1018), c.number);
        const size_t mark = prompt_.boxes.size();
        Click(Room(), 1026);
        EXPECT_EQ(TextsSince(mark), QStringList{c.message});
    }
}

// Log pages.

TEST_F(CaldrinSheetTest, ErrorWhileAnotherTabShowsRaisesTheErrorLogCount) {
    OpenAndStart();
    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    const size_t before = LogItems(sheet_->ErrorLog()).size();
    engine_->Raise(kOnKivErrorLog, {Str("AddUser"), I4(231), Str("User already exists.")});
    engine_->Raise(kOnKivErrorLog, {Str("AddLine"), I4(232), Str("Line already exists.")});
    const QString want = QStringLiteral("Error log (%1)").arg(before + 2);
    EXPECT_TRUE(test::WaitFor([&] {
        return sheet_->Tabs()->tabText(CNerlowServerAppDlg::kErrorLog) == want;
    })) << sheet_->Tabs()->tabText(CNerlowServerAppDlg::kErrorLog).toStdString();
    EXPECT_EQ(sheet_->Tabs()->currentIndex(), CNerlowServerAppDlg::kLogin);

    ShowTab(*sheet_, CNerlowServerAppDlg::kErrorLog);
    Click(sheet_->ErrorLog(), 1011);
    EXPECT_EQ(sheet_->Tabs()->tabText(CNerlowServerAppDlg::kErrorLog), "Error log (0)");
    EXPECT_TRUE(LogItems(sheet_->ErrorLog()).isEmpty());
}

TEST_F(CaldrinSheetTest, ClearOnEmptyLogPagesKeepsZero) {
    Open();
    struct Case {
        int tab;
        QString title;
    };
    for (const Case& c : {Case{CNerlowServerAppDlg::kErrorLog, "Error log (0)"},
                          Case{CNerlowServerAppDlg::kStatusLog, "Status log (0)"}}) {
        SCOPED_TRACE(c.title.toStdString());
        ShowTab(*sheet_, c.tab);
        Click(Page(c.tab), 1011);
        EXPECT_EQ(sheet_->Tabs()->tabText(c.tab), c.title);
    }
    EXPECT_NE(Control<QListView>(Page(CNerlowServerAppDlg::kErrorLog), 1064), nullptr);
    EXPECT_NE(Control<QListView>(Page(CNerlowServerAppDlg::kStatusLog), 1099), nullptr);
}

TEST_F(CaldrinSheetTest, LoadFailureTextIsOneItemWithItsLineBreaks) {
    creation_error_ = E_FAIL;
    Open();
    Start();
    EXPECT_EQ(Status(), "UNABLE TO START SIP SERVER (SEE ERROR LOG).");
    CErrorLogDlg* log = sheet_->ErrorLog();
    log->Flush();
    const QString text = CKivServerCOM::LoadFailureText();
    ASSERT_TRUE(text.contains('\n'));
    ASSERT_GE(log->LineCount(), 1u);
    // Each item is one whole line, its breaks inside it.
    for (size_t row = 0; row < log->LineCount(); ++row) {
        SCOPED_TRACE(row);
        EXPECT_TRUE(log->Model()->Line(row).contains(text));
    }
    EXPECT_EQ(static_cast<size_t>(log->List()->model()->rowCount()), log->LineCount());
    EXPECT_TRUE(prompt_.Texts().contains(text));
}

// Passwords.

TEST_F(CaldrinSheetTest, PasswordsReachNoLogPageAndNotTheSettingsFileInTheClear) {
    OpenAndStart();
    const QString login_password = "Lp7001secret";
    const QString line_password = "Ln4412secret";
    const QString proxy_password = "Px9913secret";
    AddLogin("7001", login_password);
    ASSERT_EQ(prompt_.boxes.back().text, "Login added/updated successfully.");

    ShowTab(*sheet_, CNerlowServerAppDlg::kLine);
    Type(Control<QComboBox>(Line(), 1050), "Trunk");
    Type(Control<QLineEdit>(Line(), 1012), "trunkuser");
    Type(Control<QLineEdit>(Line(), 1013), line_password);
    Type(Control<QLineEdit>(Line(), 1014), "127.0.0.1");
    Click(Line(), 1027);
    ASSERT_EQ(prompt_.boxes.back().text, "Line added/updated successfully.");

    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    Type(Control<QComboBox>(Proxy(), 1003), "Gateway");
    Type(Control<QLineEdit>(Proxy(), 1005), proxy_password);
    Type(Control<QLineEdit>(Proxy(), 1007), "127.0.0.1");
    Click(Proxy(), 1000);
    ASSERT_EQ(prompt_.boxes.back().text, "Direct-Proxy added/updated successfully.");

    // A failing engine call for each reports what it can.
    engine_->Raise(kOnKivErrorLog, {Str("AddUser"), I4(231), Str("User already exists.")});
    Start();
    const QStringList lines =
        LogItems(sheet_->ErrorLog()) + LogItems(sheet_->StatusLog()) + prompt_.Texts();
    const QByteArray settings = SettingsBytes();
    ASSERT_FALSE(settings.isEmpty());
    for (const QString& password : {login_password, line_password, proxy_password}) {
        SCOPED_TRACE(password.toStdString());
        for (const QString& line : lines) EXPECT_FALSE(line.contains(password));
        EXPECT_FALSE(settings.contains(password.toUtf8()));
    }
    CaldrinUserDetails details;
    ASSERT_TRUE(sheet_->Client().GetUserDetails("7001", details));
    EXPECT_EQ(details.password, login_password);
}

}  // namespace
}  // namespace kiv::caldrin_test
