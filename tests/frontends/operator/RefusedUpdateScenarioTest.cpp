// An update the engine refuses, on each operator program's real window and
// the engine library as built: a SIPp phone registers as 6158, the operator
// gives 6158 a new password on the Login page and the engine refuses the new
// values (the engine takes every value the page lets through, so the refusal
// is the test's: the wrapper answers the program's AddUser as the engine
// answers a refused one). The page says why; 6158 keeps its password, so its
// phone registers again with it and not with the new one, also after the
// program is opened anew (Caldrin replays what it stored).
#include <type_traits>

#include "tests/frontends/common/support/RefusingEngine.h"
#include "tests/frontends/operator/EveryProgram.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

struct LoginControls {
    int tab;
    const char* login;
    const char* password;
    const char* add;
    // What the page says of the refused update of 6158.
    QString refused;
};

template <class P>
LoginControls LoginControlsOf() {
    if constexpr (std::is_same_v<P, CaldrinProgram>) {
        return {CNerlowServerAppDlg::kLogin, "id1048", "id1002", "id1013",
                "Login could not be added/updated: the engine did not take the new values (see "
                "the Error log); the login keeps its values."};
    } else {
        return {TMainForm::kLogin, "ComboLogin", "EditPassword", "btnAddLogin",
                "Login 6158 could not be updated: the engine refused the new values (see the "
                "Error Log); the login keeps its password and settings."};
    }
}

template <class P>
class RefusedUpdateScenarioTest : public OperatorFixture<P> {
  protected:
    QTabWidget* Tabs() { return this->program_->Window()->template findChild<QTabWidget*>(); }
    QWidget* ShowTab(int index) {
        Tabs()->setCurrentIndex(index);
        if constexpr (!std::is_same_v<P, CaldrinProgram>) {
            static_cast<TMainForm*>(this->program_->Window())->OnMainTab_Click();
        }
        return Tabs()->widget(index);
    }
    // The count of the Status Log's lines that are exactly the line.
    int StatusLines(const QString& line) {
        return static_cast<int>(this->program_->StatusLog().count(line));
    }
};

TYPED_TEST_SUITE(RefusedUpdateScenarioTest, EveryProgram, ProgramNames);

TYPED_TEST(RefusedUpdateScenarioTest, ARefusedLoginUpdateKeepsTheLoginItsPhoneRegistersWith) {
    auto& program = *this->program_;
    const LoginControls c = LoginControlsOf<TypeParam>();
    const std::string password = this->Password(6158);
    const QString registered = program.RegisteredLine("6158");
    {
        ComPtr<RefusingEngine> engine = RefusingEngine::Make();
        program.UseEngine(engine->Creator());
        program.Open();
        const int32_t port = this->StartServer();
        ASSERT_EQ(program.Status(), program.RunningText());
        ASSERT_EQ(this->SippRegister("6158", password, "register-digest.xml", port), 0);
        ASSERT_TRUE(this->StatusLogHas(registered));

        QWidget* page = this->ShowTab(c.tab);
        QComboBox* logins = page->findChild<QComboBox*>(c.login);
        QLineEdit* edit = page->findChild<QLineEdit*>(c.password);
        QPushButton* add = page->findChild<QPushButton*>(c.add);
        ASSERT_TRUE(logins && edit && add);
        const int shown = logins->findText("6158");
        ASSERT_GE(shown, 0);
        logins->setCurrentIndex(shown);
        emit logins->activated(shown);
        ASSERT_EQ(edit->text().toStdString(), password);
        edit->selectAll();
        QTest::keyClicks(edit, "New-6158");

        ScriptedPrompt& prompt = program.Prompts();
        prompt.boxes.clear();
        prompt.answers.push_back(PromptAnswer::kYes);  // Caldrin asks whether to update
        engine->RefuseNext("AddUser");
        QTest::mouseClick(add, Qt::LeftButton);
        prompt.answers.clear();
        EXPECT_EQ(engine->Refused("AddUser"), 1);
        ASSERT_FALSE(prompt.boxes.empty());
        EXPECT_EQ(prompt.boxes.back().text, c.refused) << prompt.Texts().join('\n').toStdString();

        // 6158 as it was: listed, held by the engine, and its phone registers
        // again with its password only.
        EXPECT_GE(logins->findText("6158"), 0);
        EXPECT_TRUE(program.HasLogin("6158"));
        const int before = this->StatusLines(registered);
        EXPECT_EQ(this->SippRegister("6158", password, "register-digest.xml", port), 0);
        EXPECT_TRUE(WaitFor([&] { return this->StatusLines(registered) > before; }, seconds(60)))
            << program.StatusLog().join('\n').toStdString();
        EXPECT_EQ(this->SippRegister("6158", "New-6158", "register-digest-forbidden.xml", port), 0);
        program.Close();
    }
    if constexpr (std::is_same_v<TypeParam, CaldrinProgram>) {
        // What Caldrin stored comes back at the next start.
        program.UseEngine(nullptr);
        program.Open();
        const int32_t port = this->StartServer();
        ASSERT_EQ(program.Status(), program.RunningText());
        EXPECT_EQ(this->SippRegister("6158", password, "register-digest.xml", port), 0);
        EXPECT_EQ(this->SippRegister("6158", "New-6158", "register-digest-forbidden.xml", port), 0);
    }
}

}  // namespace
}  // namespace kiv::test
