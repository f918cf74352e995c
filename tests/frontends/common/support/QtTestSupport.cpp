#include "tests/frontends/common/support/QtTestSupport.h"

#include <stdlib.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace kiv::test {
namespace {

int g_argc = 1;
char g_name[] = "frontend-test";
char* g_argv[] = {g_name, nullptr};

}  // namespace

void EnsureQtApplication() {
    if (QCoreApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);  // keeps a platform the environment names
    // Lives until the program ends: Qt allows one application object.
    new QApplication(g_argc, g_argv);
}

void EnsureQtCoreApplication() {
    if (QCoreApplication::instance()) return;
    new QCoreApplication(g_argc, g_argv);
}

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
    const QString dir = qEnvironmentVariable("KIV_SCREENSHOT_DIR");
    if (dir.isEmpty() || !widget) return QString();
    if (!QDir().mkpath(dir)) return QString();
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    return widget->grab().save(path, "PNG") ? path : QString();
}

}  // namespace kiv::test
