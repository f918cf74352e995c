// The codec lists of the Login, Line and Direct Proxy pages, as the full and
// the native programs configure them.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include "frontends/common/CodecListWidget.h"
#include "tests/frontends/common/support/QtTestSupport.h"
#include "tests/frontends/common/support/ScriptedPrompt.h"

namespace {

using kiv::CodecListOptions;
using kiv::CodecListWidget;
using kiv::test::ScriptedPrompt;

struct Program {
    const char* name;
    CodecListOptions options;
};

std::vector<Program> Programs() {
    return {{"full", kiv::FullCodecListOptions()}, {"native", kiv::NativeCodecListOptions()}};
}

class CodecListWidgetTest : public ::testing::Test {
  protected:
    void SetUp() override { kiv::test::EnsureQtApplication(); }

    static void Select(QListWidget* list, const QString& name) {
        const QList<QListWidgetItem*> found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        list->setCurrentItem(found.first());
    }

    ScriptedPrompt prompt_;
};

TEST_F(CodecListWidgetTest, StartsWithAllCodecsEnabledInDigitOrder) {
    for (const Program& p : Programs()) {
        SCOPED_TRACE(p.name);
        CodecListWidget widget(p.options, &prompt_);
        EXPECT_EQ(widget.EnabledNames(),
                  (QStringList{"GSM6.10", "iLBC", "G711a-Law", "G711u-Law", "G729"}));
        EXPECT_TRUE(widget.DisabledNames().isEmpty());
        EXPECT_EQ(widget.CodecList(), "01234");
        // The controls carry the program's control names.
        EXPECT_EQ(widget.findChild<QListWidget*>(p.options.enabled_list_name),
                  widget.EnabledList());
        EXPECT_EQ(widget.findChild<QListWidget*>(p.options.disabled_list_name),
                  widget.DisabledList());
        EXPECT_EQ(widget.findChild<QPushButton*>(p.options.disable_button_name)->text(), ">>");
        EXPECT_EQ(widget.findChild<QPushButton*>(p.options.enable_button_name)->text(), "<<");
    }
}

TEST_F(CodecListWidgetTest, MovingACodecOutAndBackPutsItLast) {
    for (const Program& p : Programs()) {
        SCOPED_TRACE(p.name);
        CodecListWidget widget(p.options, &prompt_);
        Select(widget.EnabledList(), "GSM6.10");
        widget.DisableButton()->click();
        EXPECT_EQ(widget.CodecList(), "1234");
        EXPECT_EQ(widget.DisabledNames(), (QStringList{"GSM6.10"}));
        Select(widget.DisabledList(), "GSM6.10");
        widget.EnableButton()->click();
        EXPECT_EQ(widget.CodecList(), "12340");
        EXPECT_TRUE(widget.DisabledNames().isEmpty());
        // Nothing stays selected after a move.
        EXPECT_TRUE(widget.EnabledList()->selectedItems().isEmpty());
        EXPECT_TRUE(prompt_.boxes.empty());
    }
}

TEST_F(CodecListWidgetTest, AStoredListShowsItsCodecsEnabledInItsOrderAndTheRestInDigitOrder) {
    struct Case {
        QString stored;
        QStringList enabled;
        QStringList disabled;
    };
    const Case cases[] = {
        {"32", {"G711u-Law", "G711a-Law"}, {"GSM6.10", "iLBC", "G729"}},
        {"32014", {"G711u-Law", "G711a-Law", "GSM6.10", "iLBC", "G729"}, {}},
        {"4", {"G729"}, {"GSM6.10", "iLBC", "G711a-Law", "G711u-Law"}},
        {"", {}, {"GSM6.10", "iLBC", "G711a-Law", "G711u-Law", "G729"}},
        // Unknown characters and repeats are skipped, never shown twice.
        {"3x93", {"G711u-Law"}, {"GSM6.10", "iLBC", "G711a-Law", "G729"}},
    };
    for (const Program& p : Programs()) {
        CodecListWidget widget(p.options, &prompt_);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(p.name) + " " + c.stored.toStdString());
            widget.ShowCodecList(c.stored);
            EXPECT_EQ(widget.EnabledNames(), c.enabled);
            EXPECT_EQ(widget.DisabledNames(), c.disabled);
        }
    }
}

TEST_F(CodecListWidgetTest, APressWithoutASelectionShowsTheMessageOnlyWhereTheProgramHasOne) {
    struct Case {
        Program program;
        QStringList expected_boxes;
    };
    const Case cases[] = {
        {{"full", kiv::FullCodecListOptions()},
         {"Please choose a codec first", "Please choose a codec first"}},
        {{"native", kiv::NativeCodecListOptions()}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name);
        ScriptedPrompt prompt;
        CodecListWidget widget(c.program.options, &prompt);
        widget.ShowCodecList("32");
        widget.DisableButton()->click();  // codecs enabled, none selected
        widget.EnableButton()->click();   // codecs disabled, none selected
        EXPECT_EQ(prompt.Texts(), c.expected_boxes);
        EXPECT_EQ(widget.CodecList(), "32");
        // An empty list: nothing to move, no message.
        widget.ShowCodecList("01234");
        widget.EnableButton()->click();
        EXPECT_EQ(prompt.Texts(), c.expected_boxes);
    }
}

TEST_F(CodecListWidgetTest, ClearPutsTheCodecsInEachProgramsOrder) {
    struct Case {
        Program program;
        QString order;
    };
    const Case cases[] = {{{"full", kiv::FullCodecListOptions()}, "01234"},
                          {{"native", kiv::NativeCodecListOptions()}, "32104"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name);
        CodecListWidget widget(c.program.options, &prompt_);
        widget.ShowCodecList("4");
        widget.Clear();
        EXPECT_EQ(widget.CodecList(), c.order);
        EXPECT_TRUE(widget.DisabledNames().isEmpty());
    }
}

TEST_F(CodecListWidgetTest, Screenshot) {
    CodecListWidget widget(kiv::FullCodecListOptions(), &prompt_);
    widget.ShowCodecList("32");
    widget.resize(420, 180);
    widget.show();
    ASSERT_TRUE(kiv::test::WaitFor([&] { return widget.isVisible(); }));
    const QString path = kiv::test::SaveScreenshot(&widget, "codec-list");
    if (!qEnvironmentVariableIsEmpty("KIV_SCREENSHOT_DIR")) {
        EXPECT_FALSE(path.isEmpty());
    }
}

}  // namespace
