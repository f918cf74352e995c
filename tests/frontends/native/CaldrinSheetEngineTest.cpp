// The native program's sheet on the engine library as built, created through
// a temporary class registry, with its settings in a temporary XDG home:
// the first run's Start, its replay and Stop, a taken port, and what the
// operator enters on the pages surviving into a new sheet, where SIPp
// registers the new login with its password.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <fstream>
#include <memory>
#include <set>

#include "frontends/common/QtMessagePump.h"
#include "frontends/common/SampleData.h"
#include "frontends/native/KivTolvane.h"
#include "frontends/native/LogDlg.h"
#include "kiv/class_registry.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/native/support/SheetFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_SIPP_SCENARIOS
#error "KIV_SIPP_SCENARIOS names the folder of the SIPp scenarios"
#endif

namespace kiv::caldrin_test {
namespace {

using test::ScopedEnv;
using test::TempDir;

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

QString SampleFile() {
    const char* path = getenv("KIV_SAMPLE_DATA_FILE");
    return path ? QString::fromLocal8Bit(path) : QString();
}

// A UDP socket bound on 127.0.0.1 to a port the system picks.
class BoundUdp {
  public:
    BoundUdp() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
        if (fd_ < 0) return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~BoundUdp() {
        if (fd_ >= 0) close(fd_);
    }
    BoundUdp(const BoundUdp&) = delete;
    BoundUdp& operator=(const BoundUdp&) = delete;
    int32_t port() const { return port_; }

  private:
    int fd_;
    int32_t port_ = 0;
};

// A UDP port on 127.0.0.1 that nothing holds now.
int32_t FreeUdpPort() {
    return BoundUdp().port();
}

class CaldrinSheetEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::EnsureQtApplication();
        pump_ = std::make_unique<QtMessagePump>();
        ASSERT_FALSE(Library().empty());
        ASSERT_FALSE(test::FindProgram("sipp").empty()) << "sipp comes with tools/install-deps";
        std::ofstream(ClassFilePath(classes_.path(), CLSID_KivTolvane))
            << "InprocServer32=" << Library() << "\nThreadingModel=Apartment\n";
    }
    void TearDown() override { sheet_.reset(); }

    CNerlowServerAppDlg& Open() {
        sheet_.reset();
        sheet_ = std::make_unique<CNerlowServerAppDlg>(ClassRegistryEngineCreator(), &prompt_,
                                                       SampleFile());
        sheet_->show();
        return *sheet_;
    }
    QWidget* Page(int tab) { return sheet_->Tabs()->widget(tab); }
    QWidget* General() { return Page(CNerlowServerAppDlg::kGeneral); }
    QString Status() { return Control<QLabel>(General(), 1098)->text(); }

    void Start(int32_t port) {
        ShowTab(*sheet_, CNerlowServerAppDlg::kGeneral);
        Control<QLineEdit>(General(), 1066)->setText("127.0.0.1");
        Control<QLineEdit>(General(), 1067)->setText(QString::number(port));
        Click(General(), 1096);
    }
    QStringList Listed(int tab, int id) {
        ShowTab(*sheet_, tab);
        return Items(Control<QComboBox>(Page(tab), id));
    }

    // One REGISTER with digest credentials from SIPp; the engine's events
    // are handled while it runs. SIPp's exit code.
    int RegisterWithSipp(const std::string& login, const std::string& password, int32_t port) {
        const std::string fields = work_ / "register.csv";
        std::ofstream(fields) << "SEQUENTIAL\n"
                              << login << ";[authentication username=" << login
                              << " password=" << password << "];300\n";
        test::ChildProcess sipp;
        const std::vector<std::string> argv = {
            test::FindProgram("sipp"),
            "-sf",
            std::string(KIV_SIPP_SCENARIOS) + "/register-digest.xml",
            "-inf",
            fields,
            "-i",
            "127.0.0.1",
            "-mi",
            "127.0.0.1",
            "-mp",
            std::to_string(kiv::test::FreeMediaPort()),
            "-p",
            std::to_string(FreeUdpPort()),
            "-m",
            "1",
            "-timeout",
            "90s",
            "-timeout_error",
            "-recv_timeout",
            "60s",
            "-nostdin",
            "127.0.0.1:" + std::to_string(port)};
        if (!sipp.Start(argv, work_ / "sipp.out", work_.path())) return -3;
        QElapsedTimer waited;
        waited.start();
        while (sipp.Running() && waited.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        const int code = sipp.Wait(std::chrono::seconds(1));
        if (code != 0) ADD_FAILURE() << sipp.Output();
        return code;
    }

    // Every file under the temporary home, as bytes.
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

    TempDir classes_;
    TempDir home_;
    TempDir machine_classes_;
    TempDir work_;
    ScopedEnv class_path_{"KIV_CLASS_PATH", classes_.path()};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_classes_.path()};
    ScopedEnv config_{"XDG_CONFIG_HOME", home_ / "config"};
    ScopedEnv data_{"XDG_DATA_HOME", home_ / "data"};
    std::unique_ptr<QtMessagePump> pump_;
    test::ScriptedPrompt prompt_;
    std::unique_ptr<CNerlowServerAppDlg> sheet_;
};

TEST_F(CaldrinSheetEngineTest, FirstRunStartListsTheSamplesOnceAndStopLeavesNoUsers) {
    Open();
    EXPECT_EQ(Control<QLineEdit>(General(), 1066)->text(), "");
    EXPECT_EQ(Control<QLineEdit>(General(), 1067)->text(), "5060");
    EXPECT_EQ(Control<QLineEdit>(General(), 1071)->text(), "Hold.wav");
    EXPECT_EQ(Control<QLineEdit>(General(), 1080)->text(), "DialTone.wav");

    const int32_t port = FreeUdpPort();
    Start(port);
    ASSERT_EQ(Status(), "SIP SERVER IS RUNNING.")
        << LogItems(sheet_->ErrorLog()).join('\n').toStdString();
    const SampleDataLoad samples = LoadSampleData(SampleFile());
    ASSERT_TRUE(samples.data) << samples.error.toStdString();
    std::set<QString> expected;
    // The first run seeds the first ten sample logins.
    for (int32_t login : samples.data->login_passwords.keys().mid(0, 10)) {
        expected.insert(QString::number(login));
    }
    ASSERT_EQ(expected.size(), 10u);
    const QStringList first = Listed(CNerlowServerAppDlg::kLogin, 1048);
    EXPECT_EQ(first.size(), 10);
    EXPECT_EQ(std::set<QString>(first.begin(), first.end()), expected);

    // Start again: the engine restarts and the store is replayed, once.
    Start(port);
    ASSERT_EQ(Status(), "SIP SERVER IS RUNNING.");
    const QStringList again = Listed(CNerlowServerAppDlg::kLogin, 1048);
    EXPECT_EQ(again.size(), 10);
    EXPECT_EQ(std::set<QString>(again.begin(), again.end()), expected);
    EXPECT_EQ(sheet_->Client().GetUserCount(), 10);

    ShowTab(*sheet_, CNerlowServerAppDlg::kGeneral);
    Click(General(), 1097);
    EXPECT_EQ(Status(), "SIP SERVER IS NOT RUNNING.");
    // The figures go on: the next tick writes the user count again.
    QLabel* users = Control<QLabel>(General(), 1101);
    users->setText("-");
    EXPECT_TRUE(test::WaitFor([&] { return users->text() == "0"; }, std::chrono::seconds(10)))
        << users->text().toStdString();
    EXPECT_TRUE(Listed(CNerlowServerAppDlg::kLogin, 1048).isEmpty());
}

TEST_F(CaldrinSheetEngineTest, TakenPortFailsToStartAndTheSettingsAreStoredAnyway) {
    BoundUdp taken;
    ASSERT_NE(taken.port(), 0);
    Open();
    Start(taken.port());
    EXPECT_EQ(Status(), "UNABLE TO START SIP SERVER (SEE ERROR LOG).");
    EXPECT_FALSE(LogItems(sheet_->ErrorLog()).isEmpty());
    EXPECT_TRUE(test::WaitFor([&] {
        return sheet_->Tabs()->tabText(CNerlowServerAppDlg::kErrorLog) != "Error log (0)";
    }));
    EXPECT_FALSE(sheet_->General()->StatisticsTimer()->isActive());

    Open();
    EXPECT_EQ(Control<QLineEdit>(General(), 1066)->text(), "127.0.0.1");
    EXPECT_EQ(Control<QLineEdit>(General(), 1067)->text(), QString::number(taken.port()));
}

TEST_F(CaldrinSheetEngineTest, EntriesMadeOnThePagesComeBackInANewSheetAndTheLoginRegisters) {
    const QString password = "Pw7001-kept";
    const QString line_password = "Ln7001-kept";
    const QString proxy_password = "Px7001-kept";
    Open();
    Start(FreeUdpPort());
    ASSERT_EQ(Status(), "SIP SERVER IS RUNNING.");

    ShowTab(*sheet_, CNerlowServerAppDlg::kLogin);
    QWidget* login = Page(CNerlowServerAppDlg::kLogin);
    Type(Control<QComboBox>(login, 1048), "7001");
    Type(Control<QLineEdit>(login, 1002), password);
    Click(login, 1013);
    EXPECT_EQ(prompt_.boxes.back().text, "Login added/updated successfully.");

    ShowTab(*sheet_, CNerlowServerAppDlg::kLine);
    QWidget* line = Page(CNerlowServerAppDlg::kLine);
    Type(Control<QComboBox>(line, 1050), "Trunk");
    Type(Control<QLineEdit>(line, 1012), "trunk");
    Type(Control<QLineEdit>(line, 1016), "trunk");
    Type(Control<QLineEdit>(line, 1013), line_password);
    Type(Control<QLineEdit>(line, 1017), "127.0.0.1");
    Type(Control<QLineEdit>(line, 1014), "127.0.0.1");
    Click(line, 1027);
    EXPECT_EQ(prompt_.boxes.back().text, "Line added/updated successfully.");

    ShowTab(*sheet_, CNerlowServerAppDlg::kDirectProxy);
    QWidget* proxy = Page(CNerlowServerAppDlg::kDirectProxy);
    Type(Control<QComboBox>(proxy, 1003), "Gateway");
    Type(Control<QLineEdit>(proxy, 1004), "gw");
    Type(Control<QLineEdit>(proxy, 1005), proxy_password);
    Type(Control<QLineEdit>(proxy, 1006), "127.0.0.1");
    Type(Control<QLineEdit>(proxy, 1007), "127.0.0.1");
    Type(Control<QLineEdit>(proxy, 1017), QString::number(FreeUdpPort()));
    Click(proxy, 1000);
    EXPECT_EQ(prompt_.boxes.back().text, "Direct-Proxy added/updated successfully.");

    ShowTab(*sheet_, CNerlowServerAppDlg::kRoom);
    QWidget* room = Page(CNerlowServerAppDlg::kRoom);
    Type(Control<QComboBox>(room, 1028), "Hall");
    Type(Control<QLineEdit>(room, 1018), "900");
    Click(room, 1026);
    EXPECT_EQ(prompt_.boxes.back().text, "Room added/updated successfully.");

    sheet_->close();
    sheet_.reset();

    Open();
    const int32_t port = FreeUdpPort();
    Start(port);
    ASSERT_EQ(Status(), "SIP SERVER IS RUNNING.");
    EXPECT_TRUE(Listed(CNerlowServerAppDlg::kLogin, 1048).contains("7001"));
    EXPECT_TRUE(Listed(CNerlowServerAppDlg::kLine, 1050).contains("Trunk"));
    EXPECT_TRUE(Listed(CNerlowServerAppDlg::kDirectProxy, 1003).contains("Gateway"));
    EXPECT_TRUE(Listed(CNerlowServerAppDlg::kRoom, 1028).contains("Hall"));
    CKivTolvane& client = sheet_->Client();
    EXPECT_TRUE(client.IsUserExist("7001"));
    EXPECT_TRUE(client.IsLineExist("Trunk"));
    EXPECT_TRUE(client.IsDirectProxyExist("Gateway"));
    EXPECT_EQ(client.Rooms().GetRoomName("900"), "Hall");

    EXPECT_EQ(RegisterWithSipp("7001", password.toStdString(), port), 0);
    EXPECT_TRUE(test::WaitFor([&] { return client.GetRegUserCount() >= 1; }));
    EXPECT_TRUE(LogItems(sheet_->StatusLog()).contains("7001 user success to register."))
        << LogItems(sheet_->StatusLog()).join('\n').toStdString();

    const QByteArray settings = SettingsBytes();
    const QStringList shown = LogItems(sheet_->ErrorLog()) + LogItems(sheet_->StatusLog());
    for (const QString& secret : {password, line_password, proxy_password}) {
        SCOPED_TRACE(secret.toStdString());
        EXPECT_FALSE(settings.contains(secret.toUtf8()));
        for (const QString& item : shown) EXPECT_FALSE(item.contains(secret));
    }
}

}  // namespace
}  // namespace kiv::caldrin_test
