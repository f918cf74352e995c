// Project's window on the engine library as built, created through a
// temporary class registry, on 127.0.0.1 and free ports: Start with the
// sample logins, SIPp registering 6158 with its sample password and with a
// wrong one, Start again, Stop, and a Start on a port another socket holds.
#include "tests/frontends/full/support/ProjectEngineFixture.h"

namespace kiv::test {
namespace {

using ProjectEngineTest = ProjectEngineFixture;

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
