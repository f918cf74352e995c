// Qt in front-end tests: one application object per test program, on the
// offscreen platform unless the environment names another, a bounded wait that
// keeps the event loop turning, and screenshots for the CI's artifacts.
#pragma once

#include <QString>
#include <chrono>
#include <functional>

class QWidget;

namespace kiv::test {

// The program's QApplication (made on the first call).
void EnsureQtApplication();
// The program's QCoreApplication, for tests without widgets.
void EnsureQtCoreApplication();

// Processes events until the condition holds or the timeout passes; true when
// it holds.
bool WaitFor(const std::function<bool()>& condition,
             std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Saves the widget as <name>.png in $KIV_SCREENSHOT_DIR (the CI keeps that
// folder as an artifact). The file's path, empty when the variable is unset or
// the image cannot be written.
QString SaveScreenshot(QWidget* widget, const QString& name);

}  // namespace kiv::test
