// The Login page as the operator uses it: its checks in their order, adding,
// changing, removing and clearing logins, and the route list of lines and
// direct proxies.
#include <QLabel>

#include "frontends/common/CodecListWidget.h"
#include "tests/frontends/full/support/ProjectPagesFixture.h"

namespace kiv::test {
namespace {

constexpr int kPage = TMainForm::kLogin;
const QStringList kAccountCalls = {"AddUser", "RemoveUser"};
const QString kNumerals = QStringLiteral(
    "Login should contain only numerals 0 through 9. For example: 12, 324323, 800122, 2109756 "
    "etc.");

class LoginPageTest : public ProjectPagesTest {
  protected:
    void Fill(const QString& login, const QString& password) {
        Type(Combo("ComboLogin", kPage), login);
        Edit("EditPassword", kPage)->setText(password);
    }
    void DisableAllCodecs() {
        QListWidget* enabled = List("ListBoxEnableCodecs", kPage);
        while (enabled->count() > 0) {
            Select(enabled, enabled->item(0)->text());
            Press("btnDisableCodec", kPage);
        }
    }
};

TEST_F(LoginPageTest, EachCheckShowsOnlyItsMessageAndSendsNothing) {
    struct Case {
        const char* name;
        QString login;
        QString password;
        bool no_codecs;
        QString message;
    };
    const Case cases[] = {
        {"empty login", "", "", true, "Please enter login"},
        {"a letter", "12a", "secret", false, kNumerals},
        {"a blank", "12 3", "secret", false, kNumerals},
        {"no password", "4200", "", false, "Please enter password"},
        {"21 digits", QString(21, '1'), "secret", false, "Login length should be less than 20"},
        {"21-character password", "4200", QString(21, 'p'), false,
         "Password length should be less than 20."},
        {"00 before the codec check", "0042", "secret", true,
         "Please do not enter 00 as login prefix. 00 prefix is use to prepare dial plan."},
        {"no codec", "4200", "secret", true, "Please select a codec."},
    };
    Show(kPage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Press("btnClear", kPage);
        Fill(c.login, c.password);
        if (c.no_codecs) DisableAllCodecs();
        engine_->calls.clear();
        Press("btnAddLogin", kPage);
        EXPECT_EQ(TakeBoxes(), QStringList{c.message});
        EXPECT_EQ(TakeCalls(kAccountCalls), QStringList{});
    }
}

TEST_F(LoginPageTest, TwentyDigitsAndATwentyCharacterPasswordAreAdded) {
    Show(kPage);
    const QString login(20, '7');
    Fill(login, QString(20, 'p'));
    Press("btnAddLogin", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Login added successfully."});
    EXPECT_EQ(TakeCalls({"AddUser"}),
              QStringList{"AddUser(" + login + ", " + QString(20, 'p') + ", 01234)"});
    EXPECT_EQ(Items(Combo("ComboLogin", kPage)), QStringList{login});
}

TEST_F(LoginPageTest, WithoutLinesOrProxiesALoginIsRoutedToLoginsWithNoTarget) {
    Show(kPage);
    EXPECT_EQ(Combo("ComboLines", kPage)->count(), 0);
    Fill("4200", "secret");
    Edit("EditCallPrefix", kPage)->setText("9");
    Press("btnAddLogin", kPage);
    TKivUser user;
    ASSERT_TRUE(Client().GetUserDetails("4200", user));
    EXPECT_EQ(user.m_nToPeerType, kPeerUser);
    EXPECT_EQ(user.m_sToPeerName, "");
    EXPECT_EQ(user.m_sUserPrefix, "9");
}

TEST_F(LoginPageTest, DisablingAndEnablingGsmPutsItLast) {
    Show(kPage);
    Fill("4200", "secret");
    Select(List("ListBoxEnableCodecs", kPage), "GSM6.10");
    Press("btnDisableCodec", kPage);
    Select(List("ListBoxDisableCodecs", kPage), "GSM6.10");
    Press("btnEnableCodec", kPage);
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kPage)),
              (QStringList{"iLBC", "G711a-Law", "G711u-Law", "G729", "GSM6.10"}));
    Press("btnAddLogin", kPage);
    EXPECT_EQ(TakeCalls({"AddUser"}), QStringList{"AddUser(4200, secret, 12340)"});
}

TEST_F(LoginPageTest, ChoosingALoginRoutedToAProxyShowsItsRouteAndDisableFlag) {
    ASSERT_TRUE(Client().AddLine("Carrier", "", "u", "u", "p", "example.net", "10.0.0.1", "01234",
                                 false, 0, "", false, true, "", "", ""));
    ASSERT_TRUE(Client().AddDirectProxySIP("Gateway", "a", "p", "example.net", "10.0.0.2", 5060,
                                           "01234", 0, "", true, "", "", ""));
    ASSERT_TRUE(Client().AddUser("4000", "pw4000", "01234", false, "", "", kPeerUser, ""));
    ASSERT_TRUE(
        Client().AddUser("5001", "pw5001", "32", true, "00", "9", kPeerDirectProxy, "Gateway"));
    Show(kPage);
    QComboBox* lines = Combo("ComboLines", kPage);
    EXPECT_EQ(Items(lines), (QStringList{"Carrier", "Gateway"}));
    EXPECT_EQ(lines->itemData(0).toInt(), kPeerLine);
    EXPECT_EQ(lines->itemData(1).toInt(), kPeerDirectProxy);
    // The first login is shown after a refresh.
    EXPECT_EQ(Combo("ComboLogin", kPage)->currentText(), "4000");
    EXPECT_EQ(Edit("EditPassword", kPage)->text(), "pw4000");

    Choose(Combo("ComboLogin", kPage), "5001");
    EXPECT_EQ(lines->currentText(), "Gateway");
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxBlockAccount", Sheet(kPage))->isChecked());
    EXPECT_EQ(Edit("EditPassword", kPage)->text(), "pw5001");
    EXPECT_EQ(Edit("EditCallPrefix", kPage)->text(), "00");
    EXPECT_EQ(Edit("EditDialPrefix", kPage)->text(), "9");
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kPage)), (QStringList{"G711u-Law", "G711a-Law"}));
    EXPECT_EQ(Items(List("ListBoxDisableCodecs", kPage)), (QStringList{"GSM6.10", "iLBC", "G729"}));
    EXPECT_TRUE(TakeBoxes().isEmpty());
}

TEST_F(LoginPageTest, AddOfAKnownLoginRemovesItFirstAndARefusedAddSaysSo) {
    ASSERT_TRUE(Client().AddUser("4200", "old", "01234", false, "", "", kPeerUser, ""));
    Show(kPage);
    engine_->calls.clear();
    Fill("4200", "new");
    Press("btnAddLogin", kPage);
    EXPECT_EQ(TakeCalls(kAccountCalls),
              (QStringList{"RemoveUser(4200)", "AddUser(4200, new, 01234)"}));
    EXPECT_EQ(TakeBoxes(), QStringList{"Login added successfully."});

    objects_.Refuse("AddUser");
    Fill("4200", "newer");
    Press("btnAddLogin", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Login could not be created."});
    // The old login went before the refused add, and stays gone.
    EXPECT_FALSE(Client().IsUserExist("4200"));
}

// The form shows 6158; the operator types 7100 over it. Nothing of 6158's
// stays to be stored under 7100: its password, codecs, block flag and dial
// plan are cleared and the form says so, so an Add without a password of its
// own is refused.
TEST_F(LoginPageTest, ANewLoginTypedOverAShownOneTakesNoneOfItsValues) {
    ASSERT_TRUE(Client().AddLine("Carrier", "", "u", "u", "p", "example.net", "10.0.0.1", "01234",
                                 false, 0, "", false, true, "", "", ""));
    ASSERT_TRUE(Client().AddUser("6158", "pw6158", "32", true, "9", "0", kPeerLine, "Carrier"));
    Show(kPage);
    QLabel* note = Find<QLabel>("LabelNewLogin", Sheet(kPage));
    ASSERT_NE(note, nullptr);
    ASSERT_EQ(Edit("EditPassword", kPage)->text(), "pw6158");
    EXPECT_TRUE(note->isHidden());

    Type(Combo("ComboLogin", kPage), "7100");
    EXPECT_EQ(Edit("EditPassword", kPage)->text(), "");
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kPage)),
              (QStringList{"GSM6.10", "iLBC", "G711a-Law", "G711u-Law", "G729"}));
    EXPECT_FALSE(Find<QCheckBox>("CheckBoxBlockAccount", Sheet(kPage))->isChecked());
    EXPECT_EQ(Edit("EditCallPrefix", kPage)->text(), "");
    EXPECT_EQ(Edit("EditDialPrefix", kPage)->text(), "");
    EXPECT_EQ(Combo("ComboLines", kPage)->currentIndex(), -1);
    EXPECT_FALSE(note->isHidden());
    EXPECT_NE(note->text().indexOf("enter its password"), -1);

    engine_->calls.clear();
    Press("btnAddLogin", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Please enter password"});
    EXPECT_EQ(TakeCalls(kAccountCalls), QStringList{});

    Edit("EditPassword", kPage)->setText("pw7100");
    Press("btnAddLogin", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Login added successfully."});
    EXPECT_EQ(TakeCalls(kAccountCalls), QStringList{"AddUser(7100, pw7100, 01234)"});
    EXPECT_TRUE(note->isHidden());
    TKivUser user;
    ASSERT_TRUE(Client().GetUserDetails("7100", user));
    EXPECT_FALSE(user.m_bBlocked);
    EXPECT_EQ(user.m_sUserPrefix, "");

    // Chosen again, 6158 shows its own values, which stayed as they were.
    Choose(Combo("ComboLogin", kPage), "6158");
    EXPECT_EQ(Edit("EditPassword", kPage)->text(), "pw6158");
    EXPECT_TRUE(Find<QCheckBox>("CheckBoxBlockAccount", Sheet(kPage))->isChecked());
    EXPECT_TRUE(note->isHidden());
    ASSERT_TRUE(Client().GetUserDetails("6158", user));
    EXPECT_EQ(user.m_sPassword, "pw6158");
}

TEST_F(LoginPageTest, RemoveNeedsASelectedLoginAndRemovesIt) {
    Show(kPage);
    Type(Combo("ComboLogin", kPage), "4200");
    Press("btnRemoveLogin", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Please enter a login."});
    EXPECT_EQ(TakeCalls(kAccountCalls), QStringList{});

    ASSERT_TRUE(Client().AddUser("4200", "pw", "01234", false, "", "", kPeerUser, ""));
    Show(kPage);
    engine_->calls.clear();
    Press("btnRemoveLogin", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Login removed successfully."});
    EXPECT_EQ(TakeCalls(kAccountCalls), QStringList{"RemoveUser(4200)"});
    EXPECT_TRUE(Items(Combo("ComboLogin", kPage)).isEmpty());
    EXPECT_EQ(Combo("ComboLogin", kPage)->currentText(), "");
    EXPECT_EQ(Edit("EditPassword", kPage)->text(), "");
}

TEST_F(LoginPageTest, ClearLeavesThePrefixesAndTheRouteAsTheyAre) {
    ASSERT_TRUE(Client().AddLine("Carrier", "", "u", "u", "p", "example.net", "10.0.0.1", "01234",
                                 false, 0, "", false, true, "", "", ""));
    ASSERT_TRUE(Client().AddDirectProxySIP("Gateway", "a", "p", "example.net", "10.0.0.2", 5060,
                                           "01234", 0, "", true, "", "", ""));
    Show(kPage);
    Fill("4200", "secret");
    Find<QCheckBox>("CheckBoxBlockAccount", Sheet(kPage))->setChecked(true);
    Select(List("ListBoxEnableCodecs", kPage), "iLBC");
    Press("btnDisableCodec", kPage);
    Edit("EditCallPrefix", kPage)->setText("00");
    Edit("EditDialPrefix", kPage)->setText("1");
    Combo("ComboLines", kPage)->setCurrentIndex(1);

    Press("btnClear", kPage);
    EXPECT_EQ(Combo("ComboLogin", kPage)->currentText(), "");
    EXPECT_EQ(Edit("EditPassword", kPage)->text(), "");
    EXPECT_FALSE(Find<QCheckBox>("CheckBoxBlockAccount", Sheet(kPage))->isChecked());
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kPage)),
              (QStringList{"GSM6.10", "iLBC", "G711a-Law", "G711u-Law", "G729"}));
    EXPECT_EQ(Edit("EditCallPrefix", kPage)->text(), "00");
    EXPECT_EQ(Edit("EditDialPrefix", kPage)->text(), "1");
    EXPECT_EQ(Combo("ComboLines", kPage)->currentText(), "Gateway");
    EXPECT_TRUE(TakeBoxes().isEmpty());
}

TEST_F(LoginPageTest, ACodecButtonWithoutASelectionAsksForOne) {
    Show(kPage);
    Press("btnDisableCodec", kPage);
    EXPECT_EQ(TakeBoxes(), QStringList{"Please choose a codec first"});
}

}  // namespace
}  // namespace kiv::test
