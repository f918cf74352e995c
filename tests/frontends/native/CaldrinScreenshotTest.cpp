// Pictures of the native program's seven pages after a first-run Start, on a
// real X server (the test runs under tools/run-on-xvfb), for the CI's artifacts: each
// page is grabbed once it is exposed at the sheet's size.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <memory>

#include "frontends/native/NerlowServerAppDlg.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"
#include "tests/frontends/native/support/ModelEngine.h"
#include "tests/frontends/native/support/SheetFixture.h"
#include "tests/support/TempDir.h"

namespace kiv::caldrin_test {
namespace {

TEST(CaldrinScreenshotTest, SevenPagesAfterAFirstRunStart) {
    test::EnsureQtApplication();
    ASSERT_FALSE(qEnvironmentVariable("KIV_SCREENSHOT_DIR").isEmpty());
    test::TempDir home;
    test::ScopedEnv config("XDG_CONFIG_HOME", home / "config");
    test::ScopedEnv data("XDG_DATA_HOME", home / "data");
    ModelEngine engine;
    HRESULT creation_error = S_OK;
    test::ScriptedPrompt prompt;
    const char* samples = getenv("KIV_SAMPLE_DATA_FILE");
    CNerlowServerAppDlg sheet(engine.Creator(&creation_error), &prompt,
                              QString::fromLocal8Bit(samples ? samples : ""));
    sheet.show();
    ASSERT_TRUE(test::WaitFor([&] { return sheet.isVisible() && sheet.windowHandle(); }));
    QWidget* general = sheet.Tabs()->widget(CNerlowServerAppDlg::kGeneral);
    Control<QLineEdit>(general, 1066)->setText("127.0.0.1");
    Click(general, 1096);
    ASSERT_EQ(Control<QLabel>(general, 1098)->text(), "SIP SERVER IS RUNNING.");
    sheet.General()->OnTimer();

    const char* names[] = {"general", "logins",    "lines",     "direct-proxies",
                           "rooms",   "error-log", "status-log"};
    for (int tab = 0; tab < sheet.Tabs()->count(); ++tab) {
        SCOPED_TRACE(names[tab]);
        ShowTab(sheet, tab);
        QWidget* page = sheet.Tabs()->widget(tab);
        ASSERT_TRUE(test::WaitFor([&] { return page->isVisible(); }));
        // The page fills the tab area whatever page was in front before.
        EXPECT_EQ(page->size(), sheet.Tabs()->widget(0)->size());
        const QString path =
            test::SaveScreenshot(&sheet, QStringLiteral("caldrin-%1").arg(names[tab]));
        ASSERT_FALSE(path.isEmpty());
        const QImage image(path);
        EXPECT_EQ(image.size(), sheet.size() * sheet.devicePixelRatio());
    }
}

}  // namespace
}  // namespace kiv::caldrin_test
