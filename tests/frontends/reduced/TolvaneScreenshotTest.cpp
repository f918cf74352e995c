// Screenshots of Tolvane's eight tabs on a real X server (the test runs under
// tools/run-on-xvfb): after a Start with the sample logins and one phone registered,
// and a line, a direct proxy and a room typed in, each tab is shown,
// refreshed as a click on it does, and the window saved as a PNG in
// $KIV_SCREENSHOT_DIR, which the CI keeps.
#include <QComboBox>
#include <QImage>

#include "frontends/reduced/TolvaneSetup.h"
#include "tests/frontends/full/support/ProjectEngineFixture.h"

namespace kiv::test {
namespace {

class TolvaneScreenshotTest : public ProjectEngineFixture {
  protected:
    ProjectSetup Prepare(ProjectSetup setup) override { return TolvaneSetup(std::move(setup)); }
    QWidget* Page(int page) { return window_->Tabs()->widget(window_->TabIndex(page)); }
    void ShowPage(int page) {
        window_->Tabs()->setCurrentIndex(window_->TabIndex(page));
        window_->OnMainTab_Click();
    }
    void Set(int page, const char* edit, const QString& text) {
        Page(page)->findChild<QLineEdit*>(QString::fromLatin1(edit))->setText(text);
    }
    void Press(int page, const char* button) {
        QTest::mouseClick(Page(page)->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }
    QComboBox* Combo(int page, const char* name) {
        return Page(page)->findChild<QComboBox*>(QString::fromLatin1(name));
    }

    void AddExampleContent() {
        const int line = TMainForm::kLine;
        ShowPage(line);
        Combo(line, "ComboLine")->setEditText("Carrier");
        Set(line, "EditUserName", "8100");
        Set(line, "EditAuthUser", "8100");
        Set(line, "EditPassword", "line-secret");
        Set(line, "EditDisplayName", "Front desk");
        Set(line, "EditDomainRealm", "sip.example.net");
        Set(line, "EditProxyIP", "127.0.0.1:5999");
        Press(line, "btnAddLine");

        const int proxy = TMainForm::kDirectProxy;
        ShowPage(proxy);
        Combo(proxy, "ComboProxy")->setEditText("Gateway");
        Set(proxy, "EditAuthUser", "gw");
        Set(proxy, "EditDomainRealm", "gw.example.net");
        Set(proxy, "EditProxyIP", "127.0.0.1");
        Set(proxy, "EditProxyPort", "5998");
        Press(proxy, "btnAddProxy");

        Combo(TMainForm::kRoom, "ComboRoomName")->setEditText("Sales");
        Set(TMainForm::kRoom, "EditRoomNo", "700");
        prompt_.boxes.clear();
    }
};

TEST_F(TolvaneScreenshotTest, EachTabAfterAStartWithOneRegisteredPhone) {
    ASSERT_FALSE(qEnvironmentVariable("KIV_SCREENSHOT_DIR").isEmpty());
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));

    const int32_t port = FreeUdpPort();
    StartOn(port);
    ASSERT_EQ(Text("LabelServerStatus"), "SERVER STARTED.");
    EXPECT_EQ(Register("register-digest.xml", password_, port), 0);
    EXPECT_TRUE(WaitFor([&] { return Text("LabelTotalUsers") == "Total Users: 1"; },
                        std::chrono::seconds(15)));
    AddExampleContent();
    Lines(window_->StatusLogPage());
    Lines(window_->ErrorLogPage());

    const std::pair<int, const char*> tabs[] = {{TMainForm::kGeneral, "00-general"},
                                                {TMainForm::kLogin, "01-login"},
                                                {TMainForm::kLine, "02-line"},
                                                {TMainForm::kDirectProxy, "03-direct-proxy"},
                                                {TMainForm::kRoom, "04-room"},
                                                {TMainForm::kSIPRec, "05-sip-rec"},
                                                {TMainForm::kStatusLog, "06-status-log"},
                                                {TMainForm::kErrorLog, "07-error-log"}};
    ASSERT_EQ(window_->Tabs()->count(), 8);
    for (const auto& [page, name] : tabs) {
        SCOPED_TRACE(name);
        ShowPage(page);
        WaitFor([] { return false; }, std::chrono::milliseconds(100));  // let it paint
        const QString path = SaveScreenshot(window_.get(), QString::fromLatin1(name));
        ASSERT_FALSE(path.isEmpty());
        const QImage image(path);
        EXPECT_EQ(image.size(), window_->size() * window_->devicePixelRatio());
    }
}

}  // namespace
}  // namespace kiv::test
