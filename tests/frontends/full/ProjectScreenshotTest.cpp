// Screenshots of Project's eleven tabs on a real X server (the test runs
// under xvfb-run): after a Start with the sample logins and one phone
// registered, each tab is shown and the window saved as a PNG in
// $KIV_SCREENSHOT_DIR, which the CI keeps.
#include <QDir>
#include <QImage>
#include <QRegularExpression>

#include "tests/frontends/full/support/ProjectEngineFixture.h"

namespace kiv::test {
namespace {

using ProjectScreenshotTest = ProjectEngineFixture;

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
    Lines(window_->StatusLogPage());
    Lines(window_->ErrorLogPage());

    static const char* const kNames[TMainForm::kPageCount] = {
        "00-general", "01-login",      "02-line",       "03-direct-proxy",
        "04-room",    "05-queue",      "06-ring-group", "07-call-pickup",
        "08-sip-rec", "09-status-log", "10-error-log"};
    for (int index = 0; index < TMainForm::kPageCount; ++index) {
        SCOPED_TRACE(kNames[index]);
        window_->Tabs()->setCurrentIndex(index);
        WaitFor([] { return false; }, std::chrono::milliseconds(100));  // let it paint
        const QString path = SaveScreenshot(window_.get(), QString::fromLatin1(kNames[index]));
        ASSERT_FALSE(path.isEmpty());
        const QImage image(path);
        EXPECT_EQ(image.size(), window_->size() * window_->devicePixelRatio());
    }
}

}  // namespace
}  // namespace kiv::test
