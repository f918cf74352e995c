// The log pages: one row per line, batched per turn of the event loop, the
// tab title counting the rows by each program's rule, the newest lines kept.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListView>
#include <QPushButton>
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
        EXPECT_EQ(tabs.tabText(index), c.empty);
        Add(*page, {"one", "two", "three"});
        EXPECT_EQ(tabs.tabText(index), c.three);
        page->ClearButton()->click();
        EXPECT_EQ(tabs.tabText(index), c.after_clear);
        EXPECT_EQ(page->LineCount(), 0u);
        Add(*page, {"four"});
        EXPECT_EQ(tabs.tabText(index), c.one_more);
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
    EXPECT_EQ(tabs.tabText(0), "Status Log (2)");
    EXPECT_EQ(tabs.tabText(1), "Error Log (1)");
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
