// The programs' prompt: a modal QMessageBox with the text, caption, icon and
// buttons asked for, answering what the operator pressed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "frontends/common/MessageBoxPrompt.h"
#include "tests/frontends/common/support/QtTestSupport.h"

namespace {

using kiv::PromptAnswer;
using kiv::PromptButtons;
using kiv::PromptIcon;

struct Seen {
    QString text;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
};

// Presses a button of the box once it is open (polled from the box's own
// event loop, bounded by a number of tries).
void PressWhenOpen(QMessageBox::StandardButton button, Seen& seen, int tries = 500) {
    QTimer::singleShot(10, [button, &seen, tries] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            if (tries > 0) PressWhenOpen(button, seen, tries - 1);
            return;
        }
        seen = Seen{box->text(), box->windowTitle(), box->icon(),
                    static_cast<int>(box->standardButtons())};
        box->button(button)->click();
    });
}

TEST(MessageBoxPromptTest, ShowsTheBoxAskedForAndAnswersTheButtonPressed) {
    kiv::test::EnsureQtApplication();
    struct Case {
        const char* what;
        PromptIcon icon;
        PromptButtons buttons;
        QMessageBox::StandardButton press;
        QMessageBox::Icon box_icon;
        int box_buttons;
        PromptAnswer expected;
    };
    const Case cases[] = {
        {"ok", PromptIcon::kWarning, PromptButtons::kOk, QMessageBox::Ok, QMessageBox::Warning,
         QMessageBox::Ok, PromptAnswer::kOk},
        {"yes", PromptIcon::kQuestion, PromptButtons::kYesNo, QMessageBox::Yes,
         QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, PromptAnswer::kYes},
        {"no", PromptIcon::kWarning, PromptButtons::kYesNo, QMessageBox::No, QMessageBox::Warning,
         QMessageBox::Yes | QMessageBox::No, PromptAnswer::kNo},
        {"error", PromptIcon::kError, PromptButtons::kOk, QMessageBox::Ok, QMessageBox::Critical,
         QMessageBox::Ok, PromptAnswer::kOk},
    };
    kiv::MessageBoxPrompt prompt;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        PressWhenOpen(c.press, seen);
        const PromptAnswer answer =
            prompt.Show(QStringLiteral("Login already exists, do you want to continue?"),
                        QStringLiteral("NerlowSIP"), c.icon, c.buttons);
        EXPECT_EQ(answer, c.expected);
        EXPECT_EQ(seen.text, "Login already exists, do you want to continue?");
        EXPECT_EQ(seen.title, "NerlowSIP");
        EXPECT_EQ(seen.icon, c.box_icon);
        EXPECT_EQ(seen.buttons, c.box_buttons);
    }
}

}  // namespace
