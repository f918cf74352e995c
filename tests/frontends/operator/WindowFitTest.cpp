// The operator programs on a small screen: a 1400 x 900 panel at 150%
// scaling, which gives windows 933 x 600. Each program's window fits the
// screen, and every control of every page can be brought into sight (its
// page scrolls) within the window and the screen. Run on the offscreen
// platform with such a screen and on a virtual X server scaled so.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QTabWidget>

#include "tests/frontends/operator/EveryProgram.h"

namespace kiv::test {
namespace {

template <class P>
using WindowFitTest = OperatorFixture<P>;

TYPED_TEST_SUITE(WindowFitTest, EveryProgram, ProgramNames);

QRect Global(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

TYPED_TEST(WindowFitTest, EveryControlOfEveryPageCanBeReachedOnTheScreen) {
    QWidget* window = this->program_->Window();
    ASSERT_TRUE(WaitFor([&] { return window->isVisible(); }, std::chrono::seconds(30)));
    const QScreen* screen = window->screen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    // The screen this test is meant for: 1400 x 900 at 150%.
    ASSERT_LE(available.height(), 640)
        << "not a small screen: " << available.width() << "x" << available.height();
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "window " << window->frameGeometry().width() << "x" << window->frameGeometry().height()
        << " on " << available.width() << "x" << available.height();

    auto* tabs = window->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    int reached = 0;
    for (int t = 0; t < tabs->count(); ++t) {
        SCOPED_TRACE(tabs->tabText(t).toStdString());
        tabs->setCurrentIndex(t);
        QWidget* page = tabs->widget(t);
        ASSERT_TRUE(WaitFor([&] { return page->isVisible(); }, std::chrono::seconds(30)));
        QList<QWidget*> controls;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractItemView*>(w);
            // A combo's own line edit is the combo; hidden controls are
            // not the page's (the edition leaves them out, or they wait for
            // a state).
            if (!control || qobject_cast<QComboBox*>(w->parentWidget())) continue;
            if (!w->isVisibleTo(page)) continue;
            controls.append(w);
        }
        EXPECT_FALSE(controls.isEmpty());
        for (QWidget* control : controls) {
            SCOPED_TRACE(control->objectName().toStdString() + " " +
                         control->metaObject()->className());
            QScrollArea* area = nullptr;
            for (QWidget* up = control->parentWidget(); up && up != page->parentWidget();
                 up = up->parentWidget()) {
                if (auto* a = qobject_cast<QScrollArea*>(up)) area = a;
            }
            // Brought into sight as the operator scrolls to it: the page's
            // scroll area scrolls once its layout has settled.
            const auto sight = [&] { return area ? Global(area->viewport()) : Global(window); };
            const auto in_sight = [&] {
                if (area) area->ensureWidgetVisible(control, 0, 0);
                const QRect at = Global(control);
                return control->isVisible() &&
                       (sight().contains(at) ||
                        (at.height() > sight().height() && sight().intersects(at)));
            };
            EXPECT_TRUE(WaitFor(in_sight, std::chrono::seconds(30)))
                << "out of its page's sight: " << Global(control).y() << "+"
                << Global(control).height() << " in " << sight().y() << "+" << sight().height();
            const QRect at = Global(control);
            EXPECT_TRUE(available.contains(at)) << "off the screen";
            EXPECT_TRUE(Global(window).contains(at)) << "outside the window";
            ++reached;
        }
    }
    EXPECT_GT(reached, 30);
}

}  // namespace
}  // namespace kiv::test
