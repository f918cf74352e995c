// Screenshots of Project's eleven tabs on a real X server (the test runs
// under tools/run-on-xvfb): after a Start with the sample logins and one phone
// registered, and example content on the configuration pages (a routed
// login, a line, a direct proxy, a room and prepared groups), each tab is
// shown, refreshed as a click on it does, and the window saved as a PNG in
// $KIV_SCREENSHOT_DIR, which the CI keeps.
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QRadioButton>
#include <QRegularExpression>

#include "tests/frontends/full/support/ProjectEngineFixture.h"

namespace kiv::test {
namespace {

class ProjectScreenshotTest : public ProjectEngineFixture {
  protected:
    QWidget* Page(int index) { return window_->Tabs()->widget(index); }
    template <class W>
    W* On(int page, const char* name) {
        return Page(page)->findChild<W*>(QString::fromLatin1(name));
    }
    void Set(int page, const char* edit, const QString& text) {
        On<QLineEdit>(page, edit)->setText(text);
    }
    void Press(int page, const char* button) {
        QTest::mouseClick(On<QPushButton>(page, button), Qt::LeftButton);
    }

    // What an operator sets up on the configuration pages; the boxes the
    // pages answer with are not part of the pictures.
    void AddExampleContent() {
        const int line = TMainForm::kLine;
        window_->Tabs()->setCurrentIndex(line);
        window_->OnMainTab_Click();
        On<QComboBox>(line, "ComboLine")->setEditText("Carrier");
        Set(line, "EditUserName", "8100");
        Set(line, "EditAuthUser", "8100");
        Set(line, "EditPassword", "line-secret");
        Set(line, "EditDisplayName", "Front desk");
        Set(line, "EditDomainRealm", "sip.example.net");
        Set(line, "EditProxyIP", "127.0.0.1:5999");
        On<QRadioButton>(line, "RadioConnectToUser")->setChecked(true);
        Press(line, "btnAddLine");

        const int proxy = TMainForm::kDirectProxy;
        window_->Tabs()->setCurrentIndex(proxy);
        window_->OnMainTab_Click();
        On<QComboBox>(proxy, "ComboProxy")->setEditText("Gateway");
        Set(proxy, "EditAuthUser", "gw");
        Set(proxy, "EditDomainRealm", "gw.example.net");
        Set(proxy, "EditProxyIP", "127.0.0.1");
        Set(proxy, "EditProxyPort", "5998");
        Press(proxy, "btnAddProxy");

        const int login = TMainForm::kLogin;
        window_->Tabs()->setCurrentIndex(login);
        window_->OnMainTab_Click();
        On<QComboBox>(login, "ComboLogin")->setEditText("7001");
        Set(login, "EditPassword", "s3cret-7001");
        Set(login, "EditCallPrefix", "00");
        On<QComboBox>(login, "ComboLines")->setCurrentIndex(1);
        Press(login, "btnAddLogin");

        On<QComboBox>(TMainForm::kRoom, "ComboRoomName")->setEditText("Sales");
        Set(TMainForm::kRoom, "EditRoomNo", "700");

        const std::pair<int, const char*> groups[] = {{TMainForm::kQueue, "btnAddAgent"},
                                                      {TMainForm::kRingGroup, "BtnAddAgent"},
                                                      {TMainForm::kCallPickUp, "BTN_ADD_MEMBER"}};
        for (const auto& [page, add] : groups) {
            window_->Tabs()->setCurrentIndex(page);
            window_->OnMainTab_Click();
            Page(page)->findChildren<QComboBox*>().first()->setEditText("Desk");
            for (int i = 0; i < 3; ++i) {
                QComboBox* logins =
                    On<QComboBox>(page, page == TMainForm::kQueue       ? "comboQueueAgents"
                                        : page == TMainForm::kRingGroup ? "ComboLogin"
                                                                        : "comboLogin");
                logins->setCurrentIndex(i);
                Press(page, add);
            }
        }
        prompt_.boxes.clear();
    }
};

TEST_F(ProjectScreenshotTest, EachTabAfterAStartWithOneRegisteredPhone) {
    ASSERT_FALSE(qEnvironmentVariable("KIV_SCREENSHOT_DIR").isEmpty());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

    const int32_t port = FreeUdpPort();
    StartOn(port);
    ASSERT_EQ(Text("LabelServerStatus"), "SIP SERVER IS RUNNING.");
    EXPECT_EQ(Register("register-digest.xml", password_, port), 0);
    EXPECT_TRUE(WaitFor([&] { return Text("LabelTotalUsers") == "Total Users: 1"; },
                        std::chrono::seconds(15)));
    AddExampleContent();
    Lines(window_->StatusLogPage());
    Lines(window_->ErrorLogPage());

    static const char* const kNames[TMainForm::kPageCount] = {
        "00-general", "01-login",      "02-line",       "03-direct-proxy",
        "04-room",    "05-queue",      "06-ring-group", "07-call-pickup",
        "08-sip-rec", "09-status-log", "10-error-log"};
    for (int index = 0; index < TMainForm::kPageCount; ++index) {
        SCOPED_TRACE(kNames[index]);
        window_->Tabs()->setCurrentIndex(index);
        window_->OnMainTab_Click();
        if (index == TMainForm::kLogin) {
            // The routed login rather than the first one.
            QComboBox* logins = On<QComboBox>(index, "ComboLogin");
            const int routed = logins->findText("7001");
            logins->setCurrentIndex(routed);
            emit logins->activated(routed);
        }
        WaitFor([] { return false; }, std::chrono::milliseconds(100));  // let it paint
        const QString path = SaveScreenshot(window_.get(), QString::fromLatin1(kNames[index]));
        ASSERT_FALSE(path.isEmpty());
        const QImage image(path);
        EXPECT_EQ(image.size(), window_->size() * window_->devicePixelRatio());
    }
}

}  // namespace
}  // namespace kiv::test
