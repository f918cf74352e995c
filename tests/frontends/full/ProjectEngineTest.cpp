// Project's window on the engine library as built, created through a
// temporary class registry, on 127.0.0.1 and free ports: Start with the
// sample logins, SIPp registering 6158 with its sample password and with a
// wrong one, Start again, Stop, and a Start on a port another socket holds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <fstream>

#include "frontends/full/GeneralForm.h"
#include "kiv/class_registry.h"
#include "tests/frontends/full/support/ProjectWindowFixture.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/UdpPeer.h"

#ifndef KIV_SIPP_SCENARIOS
#error "KIV_SIPP_SCENARIOS names the folder of the SIPp scenarios"
#endif

namespace kiv::test {
namespace {

std::string Library() {
    const char* path = getenv("BRENNIC_LIBRARY");
    return path ? path : "";
}

class ProjectEngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        EnsureQtApplication();
        ASSERT_FALSE(Library().empty());
        ASSERT_FALSE(FindProgram("sipp").empty()) << "sipp comes with tools/install-deps";
        std::ofstream(ClassFilePath(classes_.path(), CLSID_KivTolvane))
            << "InprocServer32=" << Library() << "\nThreadingModel=Apartment\n";
        ProjectSetup setup;
        setup.prompt = &prompt_;
        setup.sample_data_path = SampleDataFile();
        window_ = std::make_unique<TMainForm>(std::move(setup));
        const SampleDataLoad samples = LoadSampleData(SampleDataFile());
        ASSERT_TRUE(samples.data) << samples.error.toStdString();
        password_ = samples.data->PasswordOf(6158).toStdString();
    }
    void TearDown() override {
        if (window_) window_->close();
        window_.reset();
    }

    template <class W>
    W* Find(const char* name) {
        W* widget = window_->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString Text(const char* label) { return Find<QLabel>(label)->text(); }
    void Click(const char* button) { QTest::mouseClick(Find<QPushButton>(button), Qt::LeftButton); }
    void StartOn(int32_t port) {
        Find<QLineEdit>("EditListenIP")->setText("127.0.0.1");
        Find<QLineEdit>("EditListenPort")->setText(QString::number(port));
        Click("btnStartTolvane");
    }
    static QStringList Lines(LogPage* page) {
        page->Flush();
        QStringList out;
        for (size_t i = 0; i < page->Model()->LineCount(); ++i) out.append(page->Model()->Line(i));
        return out;
    }
    QStringList Logins() {
        QStringList logins;
        window_->Client()->GetUserAll(logins);
        logins.sort();
        return logins;
    }

    // One REGISTER with digest credentials from SIPp, the window's event loop
    // running meanwhile. SIPp's exit code.
    int Register(const std::string& scenario, const std::string& password, int32_t port) {
        const std::string fields = work_ / "register.csv";
        std::ofstream(fields) << "SEQUENTIAL\n6158;[authentication username=6158 password="
                              << password << "];300\n";
        ChildProcess sipp;
        const std::vector<std::string> argv = {FindProgram("sipp"),
                                               "-sf",
                                               std::string(KIV_SIPP_SCENARIOS) + "/" + scenario,
                                               "-inf",
                                               fields,
                                               "-i",
                                               "127.0.0.1",
                                               "-p",
                                               std::to_string(FreeUdpPort()),
                                               "-m",
                                               "1",
                                               "-timeout",
                                               "20s",
                                               "-timeout_error",
                                               "-recv_timeout",
                                               "5s",
                                               "-nostdin",
                                               "127.0.0.1:" + std::to_string(port)};
        if (!sipp.Start(argv, work_ / "sipp.out", work_.path())) return -3;
        WaitFor([&] { return !sipp.Running(); }, std::chrono::seconds(30));
        const int code = sipp.Wait(std::chrono::seconds(1));
        if (code != 0) ADD_FAILURE() << sipp.Output();
        return code;
    }

    TempDir classes_;
    TempDir machine_classes_;
    TempDir data_home_;
    TempDir work_;
    ScopedEnv class_path_{"KIV_CLASS_PATH", classes_.path()};
    ScopedEnv machine_{"KIV_MACHINE_CLASS_DIR", machine_classes_.path()};
    ScopedEnv data_{"XDG_DATA_HOME", data_home_.path()};
    ScriptedPrompt prompt_;
    std::string password_;
    std::unique_ptr<TMainForm> window_;
};

QStringList SampleLogins() {
    QStringList logins;
    for (int32_t login = 6158; login <= 6168; ++login) logins.append(QString::number(login));
    return logins;
}

TEST_F(ProjectEngineTest, StartRegisterRestartAndStopWithTheSampleLogins) {
    const int32_t port = FreeUdpPort();
    StartOn(port);
    ASSERT_EQ(Text("LabelServerStatus"), "SIP SERVER IS RUNNING.")
        << Lines(window_->ErrorLogPage()).join('\n').toStdString();
    EXPECT_EQ(Logins(), SampleLogins());

    EXPECT_EQ(Register("register-digest.xml", password_, port), 0);
    EXPECT_TRUE(WaitFor([&] { return Text("LabelTotalUsers") == "Total Users: 1"; },
                        std::chrono::seconds(15)))
        << Text("LabelTotalUsers").toStdString();
    EXPECT_TRUE(Lines(window_->StatusLogPage()).contains("6158 registered successfully"))
        << Lines(window_->StatusLogPage()).join('\n').toStdString();
    const QString title = window_->Tabs()->tabText(TMainForm::kStatusLog);
    EXPECT_TRUE(QRegularExpression("^Status Log \\([1-9][0-9]*\\)$").match(title).hasMatch())
        << title.toStdString();

    EXPECT_EQ(Register("register-digest-forbidden.xml", password_ + "9", port), 0);
    EXPECT_TRUE(WaitFor([&] {
        return Lines(window_->StatusLogPage()).contains("6158 failed to register");
    })) << Lines(window_->StatusLogPage()).join('\n').toStdString();

    // Start again: the engine is initialised anew and gets the logins again.
    StartOn(port);
    EXPECT_EQ(Text("LabelServerStatus"), "SIP SERVER IS RUNNING.");
    EXPECT_EQ(Logins(), SampleLogins());
    EXPECT_TRUE(WaitFor([&] { return Text("LabelTotalUsers") == "Total Users: 0"; },
                        std::chrono::seconds(15)));

    Click("btnStopTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SIP SERVER IS NOT RUNNING.");
    EXPECT_FALSE(window_->GeneralPage()->Timer()->isActive());
    const QStringList figures = {Text("LabelTotalCalls"), Text("LabelTotalUsers"),
                                 Text("LabelUsageCPU"), Text("LabelAvailabeMem")};
    // Longer than one refresh period: nothing refreshes the figures now.
    WaitFor([] { return false; }, std::chrono::milliseconds(2500));
    EXPECT_EQ((QStringList{Text("LabelTotalCalls"), Text("LabelTotalUsers"), Text("LabelUsageCPU"),
                           Text("LabelAvailabeMem")}),
              figures);
    EXPECT_TRUE(prompt_.boxes.empty()) << prompt_.Texts().join('\n').toStdString();
}

TEST_F(ProjectEngineTest, StartOnATakenPortSaysSoWithOneInitializeErrorLine) {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    StartOn(ntohs(address.sin_port));
    EXPECT_EQ(Text("LabelServerStatus"), "UNABLE TO START SIP SERVER (SEE ERROR LOG).");
    auto initializeLines = [&] {
        return Lines(window_->ErrorLogPage())
            .filter(QRegularExpression("^\\[Method: Initialize\\]"));
    };
    EXPECT_TRUE(WaitFor([&] { return !initializeLines().isEmpty(); }));
    // Events still under way have come in by the next turns of the loop.
    WaitFor([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(initializeLines().size(), 1) << initializeLines().join('\n').toStdString();
    EXPECT_TRUE(Logins().isEmpty());
    close(fd);
}

}  // namespace
}  // namespace kiv::test
