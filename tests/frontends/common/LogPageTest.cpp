// The log pages: one row per line, batched per turn of the event loop, the
// tab title counting the rows by each program's rule and changing at most
// once an interval, the newest lines kept, the view following new lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include "frontends/common/LogLineModel.h"
#include "frontends/common/LogPage.h"
#include "tests/frontends/common/support/QtTestSupport.h"

namespace {

using kiv::LogPage;
using kiv::LogPageOptions;

class LogPageTest : public ::testing::Test {
  protected:
    void SetUp() override { kiv::test::EnsureQtApplication(); }

    // Adds lines and waits until the page shows them.
    static void Add(LogPage& page, const QStringList& lines) {
        const size_t before = page.LineCount();
        for (const QString& line : lines) page.AddLine(line);
        const size_t expected =
            std::min(before + static_cast<size_t>(lines.size()), page.Model()->MaxLines());
        ASSERT_TRUE(kiv::test::WaitFor([&] { return page.PendingCount() == 0; }));
        EXPECT_EQ(page.LineCount(), expected);
    }
};

TEST_F(LogPageTest, TheTabTitleCountsTheLinesByTheProgramsRule) {
    struct Case {
        const char* what;
        LogPageOptions options;
        QString empty, three, after_clear, one_more;
    };
    const Case cases[] = {
        {"full status", kiv::FullStatusLogOptions(), "Status Log", "Status Log (3)", "Status Log",
         "Status Log (1)"},
        {"full error", kiv::FullErrorLogOptions(), "Error Log", "Error Log (3)", "Error Log",
         "Error Log (1)"},
        {"native error", kiv::NativeErrorLogOptions(), "Error log (0)", "Error log (3)",
         "Error log (0)", "Error log (1)"},
        {"native status", kiv::NativeStatusLogOptions(), "Status log (0)", "Status log (3)",
         "Status log (0)", "Status log (1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTabWidget tabs;
        tabs.addTab(new QWidget, "General");
        auto* page = new LogPage(c.options);
        const int index = tabs.addTab(page, "?");
        page->BindTab(&tabs);
        const auto shows = [&](const QString& title) {
            return kiv::test::WaitFor([&] { return tabs.tabText(index) == title; });
        };
        EXPECT_EQ(tabs.tabText(index), c.empty);
        Add(*page, {"one", "two", "three"});
        EXPECT_TRUE(shows(c.three)) << tabs.tabText(index).toStdString();
        // The operator's Clear shows at once.
        page->ClearButton()->click();
        EXPECT_EQ(tabs.tabText(index), c.after_clear);
        EXPECT_EQ(page->LineCount(), 0u);
        Add(*page, {"four"});
        EXPECT_EQ(page->Title(), c.one_more);
        EXPECT_TRUE(shows(c.one_more)) << tabs.tabText(index).toStdString();
        EXPECT_EQ(tabs.tabToolTip(index), c.one_more);
        page->ClearButton()->click();
        page->ClearButton()->click();  // on an empty page
        EXPECT_EQ(tabs.tabText(index), c.after_clear);
    }
}

TEST_F(LogPageTest, TwoPagesCountIndependentlyAndTheListCarriesItsControlName) {
    QTabWidget tabs;
    auto* status = new LogPage(kiv::FullStatusLogOptions());
    auto* errors = new LogPage(kiv::FullErrorLogOptions());
    tabs.addTab(status, "");
    tabs.addTab(errors, "");
    status->BindTab(&tabs);
    errors->BindTab(&tabs);
    Add(*status, {"a", "b"});
    Add(*errors, {"x"});
    EXPECT_TRUE(kiv::test::WaitFor([&] {
        return tabs.tabText(0) == "Status Log (2)" && tabs.tabText(1) == "Error Log (1)";
    })) << tabs.tabText(0).toStdString()
        << ", " << tabs.tabText(1).toStdString();
    EXPECT_EQ(status->findChild<QListView*>("ListStatus"), status->List());
    EXPECT_EQ(errors->findChild<QListView*>("ListErrors"), errors->List());
    EXPECT_EQ(errors->findChild<QPushButton*>("btnClear")->text(), "Clear");
}

TEST_F(LogPageTest, AnyTextIsOneRowAnEmptyLineAndLineBreaksIncluded) {
    LogPage page(kiv::NativeErrorLogOptions());
    const QString load_failure = QStringLiteral("Unable to load.\n\n e.g. kivregsvr libBrennic.so");
    Add(page, {"", load_failure, "crlf\r\nline", "Grüße \U0001F4DE"});
    EXPECT_EQ(page.Title(), "Error log (4)");
    const kiv::LogLineModel* model = page.Model();
    ASSERT_EQ(model->rowCount(), 4);
    EXPECT_EQ(model->Line(0), "");
    EXPECT_EQ(model->Line(1), load_failure);
    EXPECT_EQ(model->data(model->index(1), Qt::UserRole).toString(), load_failure);
    const QString shown = model->data(model->index(1)).toString();
    EXPECT_FALSE(shown.contains(u'\n'));
    EXPECT_TRUE(shown.startsWith("Unable to load."));
    EXPECT_FALSE(model->data(model->index(2)).toString().contains(u'\r'));
    EXPECT_EQ(model->data(model->index(3)).toString(), "Grüße \U0001F4DE");
}

TEST_F(LogPageTest, LinesOfOneTurnOfTheEventLoopArriveAsOneBatch) {
    LogPage page(kiv::FullStatusLogOptions());
    int inserted = 0;
    QStringList titles;
    QObject::connect(page.Model(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(&page, &LogPage::titleChanged, [&](const QString& t) { titles << t; });
    for (int i = 0; i < 1000; ++i) page.AddLine(QString::number(i));
    EXPECT_EQ(page.LineCount(), 0u);  // shown at the next turn
    EXPECT_EQ(page.PendingCount(), 1000);
    ASSERT_TRUE(kiv::test::WaitFor([&] { return page.LineCount() == 1000; }));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(titles, QStringList{"Status Log (1000)"});
    EXPECT_EQ(page.Model()->Line(999), "999");
}

// A busy log: lines in every turn of the event loop for over a second. The
// lines are shown in batches and the title the tab shows changes, each at
// most once an interval (a machine slower than the test expects only makes
// fewer), and the title comes to the current count once the lines stop.
TEST_F(LogPageTest, BatchesAndTheShownTitleComeAtMostOnceAnIntervalWhileLinesKeepComing) {
    LogPageOptions options = kiv::FullStatusLogOptions();
    options.title_interval_ms = 200;
    options.flush_interval_ms = 100;
    QTabWidget tabs;
    auto* page = new LogPage(options);
    tabs.addTab(page, "");
    page->BindTab(&tabs);
    int changes = 0;
    int batches = 0;
    QObject::connect(page, &LogPage::titleChanged, [&] { ++changes; });
    QObject::connect(page->Model(), &QAbstractItemModel::rowsInserted, [&] { ++batches; });
    QElapsedTimer clock;
    clock.start();
    int added = 0;
    kiv::test::WaitFor(
        [&] {
            page->AddLine(QString::number(added++));
            return clock.elapsed() >= 1200;
        },
        std::chrono::seconds(60));
    const qint64 elapsed = clock.elapsed();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return page->PendingCount() == 0; }));
    EXPECT_GT(added, 20);
    EXPECT_LE(changes, elapsed / options.title_interval_ms + 2) << added << " lines";
    EXPECT_LE(batches, elapsed / options.flush_interval_ms + 2) << added << " lines";
    EXPECT_GE(batches, 2);
    const QString last = QStringLiteral("Status Log (%1)").arg(page->LineCount());
    EXPECT_TRUE(kiv::test::WaitFor([&] { return tabs.tabText(0) == last; }))
        << tabs.tabText(0).toStdString();
    EXPECT_EQ(page->ShownTitle(), last);
}

// The view follows new lines while it is at the bottom; scrolled up by the
// operator it keeps showing the same lines, also while the oldest drop off;
// back at the bottom it follows again.
TEST_F(LogPageTest, TheViewFollowsNewLinesAtTheBottomAndStaysWhereTheOperatorScrolled) {
    LogPageOptions options = kiv::FullStatusLogOptions();
    options.max_lines = 1500;
    LogPage page(options);
    page.resize(400, 300);
    page.show();
    QListView* list = page.List();
    const auto last_row_in_sight = [&] {
        const int rows = page.Model()->rowCount();
        if (rows == 0) return false;
        const QRect row = list->visualRect(page.Model()->index(rows - 1));
        return row.isValid() && list->viewport()->rect().contains(row.center());
    };
    const auto top_line = [&] {
        const QModelIndex top = list->indexAt(QPoint(1, 1));
        return top.isValid() ? page.Model()->Line(static_cast<size_t>(top.row())) : QString();
    };
    QStringList lines;
    for (int i = 0; i < 1000; ++i) lines << QStringLiteral("line %1").arg(i);
    Add(page, lines);
    EXPECT_TRUE(kiv::test::WaitFor(last_row_in_sight));
    EXPECT_TRUE(page.Following());
    Add(page, {"line 1000", "line 1001"});
    EXPECT_TRUE(kiv::test::WaitFor(last_row_in_sight));

    // The operator scrolls up.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
    EXPECT_FALSE(page.Following());
    const QString shown = top_line();
    ASSERT_FALSE(shown.isEmpty());
    QStringList more;
    for (int i = 1002; i < 1800; ++i) more << QStringLiteral("line %1").arg(i);
    Add(page, more);  // 300 of the oldest lines drop off
    ASSERT_EQ(page.Model()->Line(0), "line 300");
    EXPECT_EQ(top_line(), shown);
    EXPECT_FALSE(last_row_in_sight());
    EXPECT_FALSE(page.Following());

    // Back at the bottom, the view follows again.
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    EXPECT_TRUE(page.Following());
    Add(page, {"line 1800", "line 1801"});
    EXPECT_TRUE(kiv::test::WaitFor(last_row_in_sight));
}

TEST_F(LogPageTest, OnlyTheNewestLinesAreKept) {
    LogPageOptions options = kiv::FullErrorLogOptions();
    options.max_lines = 5;
    LogPage page(options);
    Add(page, {"1", "2", "3"});
    Add(page, {"4", "5", "6", "7"});
    EXPECT_EQ(page.Title(), "Error Log (5)");
    EXPECT_EQ(page.Model()->Line(0), "3");
    EXPECT_EQ(page.Model()->Line(4), "7");
    // A batch longer than the limit keeps its own newest lines.
    QStringList many;
    for (int i = 10; i < 22; ++i) many << QString::number(i);
    Add(page, many);
    EXPECT_EQ(page.Model()->rowCount(), 5);
    EXPECT_EQ(page.Model()->Line(0), "17");
    EXPECT_EQ(page.Model()->Line(4), "21");
    // The full program's default keeps 100,000.
    EXPECT_EQ(kiv::FullStatusLogOptions().max_lines, 100000u);
}

TEST_F(LogPageTest, ClearAlsoDropsLinesNotYetShown) {
    LogPage page(kiv::NativeStatusLogOptions());
    page.AddLine("waiting");
    page.ClearLines();
    // The batch call queued by AddLine runs, and finds nothing to show.
    QCoreApplication::sendPostedEvents(&page, QEvent::MetaCall);
    EXPECT_EQ(page.LineCount(), 0u);
    EXPECT_EQ(page.Title(), "Status log (0)");
}

TEST_F(LogPageTest, Screenshot) {
    QTabWidget tabs;
    auto* page = new LogPage(kiv::FullErrorLogOptions());
    tabs.addTab(page, "");
    page->BindTab(&tabs);
    Add(*page,
        {"[Method: AddUser] [Error Msg: Invalid argument] [Code: 247]",
         "[Method: RegisterLine] [Error Msg: No such line] [Code: 253]", "multi\nline entry"});
    tabs.resize(520, 260);
    tabs.show();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return tabs.isVisible(); }));
    const QString path = kiv::test::SaveScreenshot(&tabs, "log-page");
    if (!qEnvironmentVariableIsEmpty("KIV_SCREENSHOT_DIR")) {
        EXPECT_FALSE(path.isEmpty());
    }
}

}  // namespace
