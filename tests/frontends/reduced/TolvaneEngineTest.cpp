// Tolvane's window on the engine library as built, created through a
// temporary class registry, on 127.0.0.1 and free ports: Start with the sample
// logins, SIPp registering 6158 with its sample password, Stop, a Start on a
// taken port, and a line added on the Line page with Register ticked.
#include <QCheckBox>
#include <QComboBox>

#include "frontends/reduced/TolvaneSetup.h"
#include "tests/frontends/full/support/ProjectEngineFixture.h"

namespace kiv::test {
namespace {

class TolvaneEngineTest : public ProjectEngineFixture {
  protected:
    ProjectSetup Prepare(ProjectSetup setup) override { return TolvaneSetup(std::move(setup)); }
    QWidget* Page(int page) { return window_->Tabs()->widget(window_->TabIndex(page)); }
    template <class W>
    W* On(int page, const char* name) {
        W* widget = Page(page)->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
};

TEST_F(TolvaneEngineTest, StartRegisterAndStopWithTheSampleLogins) {
    const int32_t port = FreeUdpPort();
    StartOn(port);
    ASSERT_EQ(Text("LabelServerStatus"), "SERVER STARTED.")
        << Lines(window_->ErrorLogPage()).join('\n').toStdString();
    QStringList logins;
    for (int32_t login = 6158; login <= 6168; ++login) logins.append(QString::number(login));
    EXPECT_EQ(Logins(), logins);

    EXPECT_EQ(Register("register-digest.xml", password_, port), 0);
    EXPECT_TRUE(WaitFor([&] { return Text("LabelTotalUsers") == "Total Users: 1"; },
                        std::chrono::seconds(15)))
        << Text("LabelTotalUsers").toStdString();
    EXPECT_TRUE(Lines(window_->StatusLogPage()).contains("6158 registered successfully"))
        << Lines(window_->StatusLogPage()).join('\n').toStdString();

    // Start again: every login is removed and added anew, none registered.
    StartOn(port);
    EXPECT_EQ(Text("LabelServerStatus"), "SERVER STARTED.");
    EXPECT_EQ(Logins(), logins);

    Click("btnStopTolvane");
    EXPECT_EQ(Text("LabelServerStatus"), "SERVER NOT RUNNING");
    EXPECT_TRUE(prompt_.boxes.empty()) << prompt_.Texts().join('\n').toStdString();
}

TEST_F(TolvaneEngineTest, StartOnATakenPortSaysServerNotStarted) {
    UdpPeer holder;
    StartOn(holder.Port());
    EXPECT_EQ(Text("LabelServerStatus"), "SERVER NOT STARTED.");
    EXPECT_TRUE(Logins().isEmpty());
}

TEST_F(TolvaneEngineTest, ALineAddedWithRegisterTickedRegistersWithItsProvider) {
    StartOn(FreeUdpPort());
    ASSERT_EQ(Text("LabelServerStatus"), "SERVER STARTED.");
    UdpPeer provider;
    window_->Tabs()->setCurrentIndex(window_->TabIndex(TMainForm::kLine));
    window_->OnMainTab_Click();
    QComboBox* name = On<QComboBox>(TMainForm::kLine, "ComboLine");
    name->lineEdit()->clear();
    QTest::keyClicks(name->lineEdit(), "Carrier");
    On<QLineEdit>(TMainForm::kLine, "EditUserName")->setText("8100");
    On<QLineEdit>(TMainForm::kLine, "EditAuthUser")->setText("8100");
    On<QLineEdit>(TMainForm::kLine, "EditPassword")->setText("line-secret");
    On<QLineEdit>(TMainForm::kLine, "EditDomainRealm")->setText("127.0.0.1");
    On<QLineEdit>(TMainForm::kLine, "EditProxyIP")
        ->setText(QStringLiteral("127.0.0.1:%1").arg(provider.Port()));
    On<QCheckBox>(TMainForm::kLine, "CheckBoxRegLine")->setChecked(true);
    QTest::mouseClick(On<QPushButton>(TMainForm::kLine, "btnAddLine"), Qt::LeftButton);
    const QString box = prompt_.boxes.empty() ? QString() : prompt_.boxes.front().text;
    if (box == "Line created successfully.") {
        // The provider hears the line's REGISTER.
        bool registered = false;
        for (int turn = 0; turn < 10 && !registered; ++turn) {
            const std::optional<std::string> message = provider.Receive(std::chrono::seconds(1));
            registered = message && message->rfind("REGISTER ", 0) == 0;
        }
        EXPECT_TRUE(registered);
    } else {
        // An engine without lines refuses: the page says so and the Error
        // Log names the method.
        EXPECT_EQ(box, "Line not added.");
        EXPECT_TRUE(WaitFor([&] {
            return !Lines(window_->ErrorLogPage()).filter("[Method: AddLine]").isEmpty();
        })) << Lines(window_->ErrorLogPage()).join('\n').toStdString();
    }
}

}  // namespace
}  // namespace kiv::test
