// The operator programs' forms as an operator meets them, on each program's
// real window and the engine library as built: every tab stays in sight with
// full logs, the log view follows new lines, a login typed over the one shown
// cannot take its password, fields of digits take digits only, operations say
// what really happened, and Caldrin asks before Escape ends a running server.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <type_traits>

#include "frontends/common/LogLineModel.h"
#include "frontends/common/LogPage.h"
#include "tests/frontends/operator/EveryProgram.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

// Where a program keeps what the scenarios use.
struct Controls {
    int login_tab;
    const char* login;
    const char* password;
    const char* add_login;
    QString added;
    QString no_password;
};

template <class P>
Controls ControlsOf() {
    if constexpr (std::is_same_v<P, CaldrinProgram>) {
        return {CNerlowServerAppDlg::kLogin,
                "id1048",
                "id1002",
                "id1013",
                "Login added/updated successfully.",
                "Please enter login password."};
    } else {
        return {TMainForm::kLogin,           "ComboLogin",           "EditPassword", "btnAddLogin",
                "Login added successfully.", "Please enter password"};
    }
}

template <class P>
class OperatorFormsScenarioTest : public OperatorFixture<P> {
  protected:
    QTabWidget* Tabs() { return this->program_->Window()->template findChild<QTabWidget*>(); }
    // The page on a tab of the window.
    QWidget* Tab(int index) { return Tabs()->widget(index); }
    void ShowTab(int index) {
        Tabs()->setCurrentIndex(index);
        if constexpr (!std::is_same_v<P, CaldrinProgram>) {
            static_cast<TMainForm*>(this->program_->Window())->OnMainTab_Click();
        }
    }
    // The window's log page whose title starts so.
    LogPage* Log(const QString& title) {
        for (LogPage* page : this->program_->Window()->template findChildren<LogPage*>()) {
            if (page->Title().startsWith(title, Qt::CaseInsensitive)) return page;
        }
        ADD_FAILURE() << "no log page " << title.toStdString();
        return nullptr;
    }
    template <class W>
    W* In(QWidget* page, const char* name) {
        W* widget = page->findChild<W*>(QString::fromLatin1(name));
        if (!widget) ADD_FAILURE() << "no " << name;
        return widget;
    }
    // Clicks and returns the texts of the boxes the click showed.
    QStringList ClickAndRead(QAbstractButton* button) {
        ScriptedPrompt& prompt = this->program_->Prompts();
        prompt.boxes.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        return prompt.Texts();
    }
};

TYPED_TEST_SUITE(OperatorFormsScenarioTest, EveryProgram, ProgramNames);

// The logs hold 100,000 lines each (their bound): every tab is still in the
// tab bar's sight, none behind scroll arrows, and each shows a part of its
// caption.
TYPED_TEST(OperatorFormsScenarioTest, EveryTabStaysInSightWithFullLogs) {
    this->StartServer();
    const QList<LogPage*> logs = this->program_->Window()->template findChildren<LogPage*>();
    ASSERT_GE(logs.size(), 2);
    QStringList lines;
    for (int i = 0; i < 100000; ++i) lines << QStringLiteral("line %1").arg(i);
    for (LogPage* log : logs) {
        for (const QString& line : lines) log->AddLine(line);
    }
    ASSERT_TRUE(WaitFor(
        [&] {
            for (LogPage* log : logs) {
                if (log->LineCount() != 100000 || log->ShownTitle() != log->Title()) return false;
            }
            return true;
        },
        seconds(60)));
    QTabWidget* tabs = this->Tabs();
    QTabBar* bar = tabs->tabBar();
    ASSERT_TRUE(WaitFor([&] { return bar->isVisible(); }));
    for (LogPage* log : logs) EXPECT_TRUE(log->Title().endsWith("(100000)"));
    for (const QToolButton* arrow : bar->template findChildren<QToolButton*>()) {
        EXPECT_FALSE(arrow->isVisible()) << "the tab bar scrolls";
    }
    const QRect sight = bar->rect().intersected(
        QRect(bar->mapFrom(tabs->window(), QPoint(0, 0)), tabs->window()->size()));
    for (int i = 0; i < tabs->count(); ++i) {
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        const QRect tab = bar->tabRect(i);
        EXPECT_TRUE(sight.contains(tab))
            << tab.x() << "+" << tab.width() << " of " << sight.width();
        EXPECT_GE(tab.width(), bar->fontMetrics().horizontalAdvance("Sta...")) << "too narrow";
    }
    const int error_tab = tabs->indexOf(this->Log(QStringLiteral("Error log")));
    ASSERT_GE(error_tab, 0);
    EXPECT_TRUE(tabs->tabToolTip(error_tab).endsWith("(100000)"));
}

// The Status Log follows new lines while its view is at the bottom; scrolled
// up, it stays on the lines the operator looks at; back at the bottom it
// follows again.
TYPED_TEST(OperatorFormsScenarioTest, TheLogViewFollowsNewLinesUnlessScrolledUp) {
    this->StartServer();
    LogPage* log = this->Log(QStringLiteral("Status log"));
    ASSERT_NE(log, nullptr);
    this->ShowTab(this->Tabs()->indexOf(log));
    QListView* list = log->List();
    const auto last_in_sight = [&] {
        const int rows = log->Model()->rowCount();
        const QRect row = list->visualRect(log->Model()->index(rows - 1));
        return rows > 0 && row.isValid() && list->viewport()->rect().contains(row.center());
    };
    const auto top_line = [&] {
        const QModelIndex top = list->indexAt(QPoint(1, 1));
        return top.isValid() ? log->Model()->Line(static_cast<size_t>(top.row())) : QString();
    };
    const auto feed = [&](int from, int count) {
        for (int i = from; i < from + count; ++i) log->AddLine(QStringLiteral("fed %1").arg(i));
        return WaitFor([&] { return log->PendingCount() == 0; });
    };
    ASSERT_TRUE(feed(0, 1000));
    EXPECT_TRUE(WaitFor(last_in_sight));
    ASSERT_TRUE(feed(1000, 5));
    EXPECT_TRUE(WaitFor(last_in_sight));

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 3);
    const QString looked_at = top_line();
    ASSERT_FALSE(looked_at.isEmpty());
    ASSERT_TRUE(feed(1005, 200));
    EXPECT_EQ(top_line(), looked_at);
    EXPECT_FALSE(last_in_sight());

    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    ASSERT_TRUE(feed(1205, 5));
    EXPECT_TRUE(WaitFor(last_in_sight));
}

// The form shows 6158; the operator types 7100 over it and presses Add: the
// form no longer holds 6158's password, so the Add asks for one. With its own
// password 7100 is added, and registers with it, never with 6158's.
TYPED_TEST(OperatorFormsScenarioTest, ANewLoginTypedOverAShownOneCannotTakeItsPassword) {
    const Controls c = ControlsOf<TypeParam>();
    const int32_t port = this->StartServer();
    this->ShowTab(c.login_tab);
    QWidget* page = this->Tab(c.login_tab);
    QComboBox* logins = this->template In<QComboBox>(page, c.login);
    QLineEdit* password = this->template In<QLineEdit>(page, c.password);
    QPushButton* add = this->template In<QPushButton>(page, c.add_login);
    ASSERT_TRUE(logins && password && add);
    const int shown = logins->findText("6158");
    ASSERT_GE(shown, 0);
    logins->setCurrentIndex(shown);
    emit logins->activated(shown);
    ASSERT_EQ(password->text().toStdString(), this->Password(6158));

    logins->lineEdit()->selectAll();
    QTest::keyClicks(logins->lineEdit(), "7100");
    ASSERT_EQ(logins->currentText(), "7100");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(this->ClickAndRead(add), QStringList{c.no_password});
    EXPECT_FALSE(this->program_->HasLogin("7100"));

    QTest::keyClicks(password, "Own-7100");
    EXPECT_EQ(this->ClickAndRead(add), QStringList{c.added});
    EXPECT_EQ(
        this->SippRegister("7100", this->Password(6158), "register-digest-forbidden.xml", port), 0);
    EXPECT_EQ(this->SippRegister("7100", "Own-7100", "register-digest.xml", port), 0);
    EXPECT_TRUE(this->StatusLogHas(this->program_->RegisteredLine("7100"), seconds(30)));
}

// Letters and other characters typed or pasted into a field of digits are
// not taken.
TYPED_TEST(OperatorFormsScenarioTest, FieldsOfDigitsRefuseLetters) {
    struct Field {
        int tab;
        const char* name;
    };
    std::vector<Field> fields;
    if constexpr (std::is_same_v<TypeParam, CaldrinProgram>) {
        fields = {{CNerlowServerAppDlg::kGeneral, "id1067"},
                  {CNerlowServerAppDlg::kLogin, "id1079"},
                  {CNerlowServerAppDlg::kLogin, "id1078"},
                  {CNerlowServerAppDlg::kRoom, "id1018"}};
    } else {
        auto* window = static_cast<TMainForm*>(this->program_->Window());
        fields = {{window->TabIndex(TMainForm::kDirectProxy), "EditProxyPort"},
                  {window->TabIndex(TMainForm::kRoom), "EditRoomNo"}};
    }
    this->StartServer();
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        this->ShowTab(f.tab);
        QLineEdit* edit = this->template In<QLineEdit>(this->Tab(f.tab), f.name);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, "5a0-6b0 ");
        EXPECT_EQ(edit->text(), "5060");
        edit->clear();
        edit->insert("12e4");  // a paste
        EXPECT_EQ(edit->text(), "");
    }
}

// Operations that did nothing say so, and none of them leaves an engine
// error in the Error Log: a room, proxy or pick-up group that does not exist
// is not said to be removed, an empty proxy name is asked for rather than
// taken for an existing one, the recording account asks for its proxy.
using FullFormsScenarioTest = OperatorFormsScenarioTest<ProjectProgram>;
TEST_F(FullFormsScenarioTest, OperationsSayWhatReallyHappened) {
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    struct Step {
        int tab;
        std::function<void(QWidget*)> fill;
        const char* button;
        QStringList told;
    };
    const auto type = [](QWidget* page, const char* name, const QString& text) {
        if (auto* combo = page->findChild<QComboBox*>(name)) {
            combo->lineEdit()->clear();
            QTest::keyClicks(combo->lineEdit(), text);
        } else if (auto* edit = page->findChild<QLineEdit*>(name)) {
            edit->setText(text);
        } else {
            ADD_FAILURE() << "no " << name;
        }
    };
    const std::vector<Step> steps = {
        {TMainForm::kRoom,
         [&](QWidget* p) { type(p, "ComboRoomName", "Nowhere"); },
         "btnRemoveRoom",
         {"Room Nowhere does not exist."}},
        {TMainForm::kRoom,
         [&](QWidget* p) {
             type(p, "ComboRoomName", "Hall");
             type(p, "EditRoomNo", "7 0");
         },
         "btnAddRoom",
         {"RoomNo should contain only numerals 0 through 9. For example: 12, 324323, 800122, "
          "2109756 etc."}},
        {TMainForm::kDirectProxy,
         [&](QWidget* p) { type(p, "ComboProxy", ""); },
         "btnAddProxy",
         {"Please enter proxy name."}},
        {TMainForm::kDirectProxy,
         [&](QWidget* p) { type(p, "ComboProxy", "Ghost"); },
         "btnRemoveProxy",
         {"Direct Proxy Ghost does not exist."}},
        {TMainForm::kSIPRec,
         [&](QWidget* p) { type(p, "EditSIPProxy", ""); },
         "BtnOnline",
         {"Please enter SIP Proxy."}},
        {TMainForm::kCallPickUp,
         [&](QWidget* p) { type(p, "CombopickupGroup", "Desk"); },
         "BTN_ADD",
         {"PickUp Group created successfully\""}},
        {TMainForm::kCallPickUp,
         [&](QWidget* p) { type(p, "CombopickupGroup", "Desk"); },
         "BTN_REMOVE",
         {"PickUp Group Removed Successfully!"}},
        {TMainForm::kCallPickUp,
         [&](QWidget* p) { type(p, "CombopickupGroup", "Desk"); },
         "BTN_REMOVE",
         {"PickUp Group Desk does not exist."}},
        {TMainForm::kQueue,
         [&](QWidget* p) { type(p, "comboQueueName", "Sales"); },
         "btnRemoveQueue",
         {"Queue Sales does not exist."}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.told.join(" ").toStdString());
        this->ShowTab(step.tab);
        QWidget* page = this->Tab(step.tab);
        step.fill(page);
        QPushButton* button = this->template In<QPushButton>(page, step.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(this->ClickAndRead(button), step.told);
    }
    // The engine had nothing to refuse: a registration after all of it
    // reaches the Status Log with no error before it.
    EXPECT_EQ(this->SippRegister("6158", this->Password(6158), "register-digest.xml", port), 0);
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("6158"), seconds(30)));
    EXPECT_TRUE(program.ErrorLog().isEmpty()) << program.ErrorLog().join('\n').toStdString();
}

// Escape (and the close box) while the server runs ask first; No leaves the
// sheet open and the server serving phones.
using CaldrinFormsScenarioTest = OperatorFormsScenarioTest<CaldrinProgram>;
TEST_F(CaldrinFormsScenarioTest, EscapeWhileRunningAsksAndNoLeavesTheServerRunning) {
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    ScriptedPrompt& prompt = program.Prompts();
    prompt.boxes.clear();
    prompt.standing_answer = PromptAnswer::kNo;
    QTest::keyClick(program.Window(), Qt::Key_Escape);
    ASSERT_EQ(prompt.Texts(),
              QStringList{"The SIP server is running. Stop it and close Nerlow Server SIP?"});
    EXPECT_TRUE(program.Window()->isVisible());
    EXPECT_EQ(program.Status(), program.RunningText());
    EXPECT_EQ(this->SippRegister("6158", this->Password(6158), "register-digest.xml", port), 0);
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("6158"), seconds(30)));

    prompt.boxes.clear();
    prompt.answers.push_back(PromptAnswer::kYes);
    QTest::keyClick(program.Window(), Qt::Key_Escape);
    EXPECT_EQ(prompt.boxes.size(), 1u);
    EXPECT_FALSE(program.Window()->isVisible());
}

}  // namespace
}  // namespace kiv::test
