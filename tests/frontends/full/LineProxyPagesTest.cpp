// The Line and Direct Proxy pages as the operator uses them: their checks,
// adding and removing lines and proxies, what a refresh and a name show, and
// where incoming calls are sent; the reduced edition's pages without queues
// and ring groups.
#include "frontends/common/CodecListWidget.h"
#include "frontends/full/AddLineForm.h"
#include "frontends/full/IncomingCallSection.h"
#include "tests/frontends/full/support/ProjectPagesFixture.h"

namespace kiv::test {
namespace {

constexpr int kLine = TMainForm::kLine;
constexpr int kProxy = TMainForm::kDirectProxy;

class LineProxyPagesTest : public ProjectPagesTest {
  protected:
    // A login, a room, two queues and two ring groups to route to.
    void AddTargets() {
        ASSERT_TRUE(Client().AddUser("4000", "pw", "01234", false, "", "", kPeerUser, ""));
        ASSERT_TRUE(Client().AddRoom("Sales", "700"));
        ASSERT_TRUE(Client().AddQueue("Q1"));
        ASSERT_TRUE(Client().AddQueue("Q2"));
        ASSERT_TRUE(Client().AddRingGroup("R1"));
        ASSERT_TRUE(Client().AddRingGroup("R2"));
    }
    bool AddLine(const QString& name, int32_t to_peer_type, const QString& to_peer_name,
                 const QString& user = "user") {
        return Client().AddLine(name, "Display", user, "auth", "pw", "example.net", "10.0.0.1",
                                "32", false, to_peer_type, to_peer_name, false, false, "", "", "");
    }
    void ClearCodecs(int page) {
        QListWidget* enabled = List("ListBoxEnableCodecs", page);
        while (enabled->count() > 0) {
            Select(enabled, enabled->item(0)->text());
            Press("btnDisableCodec", page);
        }
    }
};

TEST_F(LineProxyPagesTest, LineChecksShowTheirMessageAndSendNothing) {
    struct Case {
        const char* name;
        QString line;
        bool no_codecs;
        const char* radio;
        QString message;
    };
    const Case cases[] = {
        {"no name", "", true, "RadioConnectToUser", "Please enter line name."},
        {"no codec", "Carrier", true, "RadioRejectCall", "Please select a codec."},
        {"no login", "Carrier", false, "RadioConnectToUser",
         "Please select a user to forward the incoming call."},
        {"no room", "Carrier", false, "RadioPutInConf", "Please select a conference room."},
        {"no queue", "Carrier", false, "rBtnQueue", "Please select a Queue Name."},
        {"no ring group", "Carrier", false, "rBtnRingGroup", "Please select a Ring Group Name."},
    };
    Show(kLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Press("btnClear", kLine);
        Type(Combo("ComboLine", kLine), c.line);
        if (c.no_codecs) ClearCodecs(kLine);
        Radio(c.radio, kLine)->setChecked(true);
        engine_->calls.clear();
        Press("btnAddLine", kLine);
        EXPECT_EQ(TakeBoxes(), QStringList{c.message});
        EXPECT_EQ(TakeCalls({"AddLine", "RegisterLine"}), QStringList{});
    }
}

TEST_F(LineProxyPagesTest, ALineNameDifferingOnlyInCaseAlreadyExists) {
    ASSERT_TRUE(AddLine("Carrier", 0, ""));
    Show(kLine);
    engine_->calls.clear();
    Type(Combo("ComboLine", kLine), "CARRIER");
    Press("btnAddLine", kLine);
    EXPECT_EQ(TakeBoxes(), QStringList{"Line alrady exists."});
    EXPECT_EQ(TakeCalls({"AddLine"}), QStringList{});
}

TEST_F(LineProxyPagesTest, LineRefreshShowsRejectWithoutLinesAndForAMissingLogin) {
    Show(kLine);
    EXPECT_TRUE(Radio("RadioRejectCall", kLine)->isChecked());
    EXPECT_EQ(Combo("ComboLine", kLine)->currentText(), "");

    ASSERT_TRUE(Client().AddUser("4000", "pw", "01234", false, "", "", kPeerUser, ""));
    ASSERT_TRUE(AddLine("Carrier", kPeerUser, "4000"));
    Show(kLine);
    EXPECT_TRUE(Radio("RadioConnectToUser", kLine)->isChecked());
    EXPECT_EQ(Combo("ComboConnectToUser", kLine)->currentText(), "4000");

    Client().RemoveUser("4000");
    Show(kLine);
    EXPECT_TRUE(Radio("RadioRejectCall", kLine)->isChecked());
    EXPECT_TRUE(TakeBoxes().isEmpty());
}

TEST_F(LineProxyPagesTest, TypingAKnownLineNameShowsItsValues) {
    ASSERT_TRUE(AddLine("Alpha", 0, "", "alpha-user"));
    ASSERT_TRUE(AddLine("Beta", 0, "", "beta-user"));
    Show(kLine);
    EXPECT_EQ(Combo("ComboLine", kLine)->currentText(), "Alpha");
    EXPECT_EQ(Edit("EditUserName", kLine)->text(), "alpha-user");
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kLine)), (QStringList{"G711u-Law", "G711a-Law"}));

    objects_.Flush();
    const QStringList errors = Lines(window_->ErrorLogPage());
    engine_->calls.clear();
    Type(Combo("ComboLine", kLine), "Beta");
    EXPECT_EQ(Edit("EditUserName", kLine)->text(), "beta-user");
    EXPECT_EQ(Edit("EditProxyIP", kLine)->text(), "10.0.0.1");
    // The partial names typed on the way were not looked up in the engine.
    EXPECT_EQ(TakeCalls({"GetLineData"}), QStringList{"GetLineData(Beta)"});
    objects_.Flush();
    EXPECT_EQ(Lines(window_->ErrorLogPage()), errors);
}

TEST_F(LineProxyPagesTest, RegisterIsSentOnlyWhenCheckedAndAfterTheAdd) {
    Show(kLine);
    Type(Combo("ComboLine", kLine), "Quiet");
    Press("btnAddLine", kLine);
    EXPECT_EQ(TakeBoxes(), QStringList{"Line created successfully."});
    EXPECT_EQ(TakeCalls({"AddLine", "RegisterLine"}).size(), 1);
    EXPECT_EQ(Items(Combo("ComboLine", kLine)), QStringList{"Quiet"});

    Type(Combo("ComboLine", kLine), "Loud");
    Find<QCheckBox>("CheckBoxRegLine", Sheet(kLine))->setChecked(true);
    Press("btnAddLine", kLine);
    const QStringList calls = TakeCalls({"AddLine", "RegisterLine"});
    ASSERT_EQ(calls.size(), 2);
    EXPECT_TRUE(calls[0].startsWith("AddLine(Loud, "));
    EXPECT_EQ(calls[1], "RegisterLine(Loud, 1800)");

    objects_.Refuse("AddLine");
    Type(Combo("ComboLine", kLine), "Refused");
    Press("btnAddLine", kLine);
    EXPECT_EQ(TakeBoxes().value(1), "Line not added.");
    EXPECT_EQ(TakeCalls({"RegisterLine"}), QStringList{});
}

TEST_F(LineProxyPagesTest, TheIncomingCallChoiceGoesOutAsTheRouteOfTheLine) {
    AddTargets();
    struct Case {
        const char* radio;
        const char* combo;
        QString choose;
        TKivFromPeerRoute route;
    };
    const Case cases[] = {
        {"RadioRejectCall", nullptr, "", {"", "", "", "", "", 0, true}},
        {"RadioConnectToUser", "ComboConnectToUser", "4000", {"4000", "", "", "", "", 3001, false}},
        {"RadioPutInConf", "ComboPutInConf", "Sales", {"", "", "Sales", "", "", 0, false}},
        {"rBtnQueue", "comboQueueName", "Q2", {"", "", "", "", "Q2", 0, false}},
        {"rBtnRingGroup", "comboRingGroup", "R2", {"", "", "", "R2", "", 0, false}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.radio);
        Show(kLine);
        const QString name = QStringLiteral("Line%1").arg(++n);
        Press("btnClear", kLine);
        Type(Combo("ComboLine", kLine), name);
        Radio(c.radio, kLine)->setChecked(true);
        if (c.combo) Choose(Combo(c.combo, kLine), c.choose);
        Press("btnAddLine", kLine);
        EXPECT_EQ(TakeBoxes(), QStringList{"Line created successfully."});
        TKivFromPeerRoute route;
        ASSERT_TRUE(Client().GetLineRouteInfo(name, route.nToPeerType, route.sToPeerName,
                                              route.bRejected, route.sRoomName, route.sQueueName,
                                              route.sRingGroupName));
        EXPECT_EQ(route, c.route);
        // Shown back as it went out.
        Show(kLine);
        Type(Combo("ComboLine", kLine), name);
        EXPECT_TRUE(Radio(c.radio, kLine)->isChecked());
        if (c.combo) {
            EXPECT_EQ(Combo(c.combo, kLine)->currentText(), c.choose);
        }
    }
}

TEST_F(LineProxyPagesTest, RemoveLineNeedsASelectedLine) {
    Show(kLine);
    Type(Combo("ComboLine", kLine), "Nothing");
    Press("btnRemoveLine", kLine);
    EXPECT_EQ(TakeBoxes(), QStringList{"Please enter a line."});
    ASSERT_TRUE(AddLine("Carrier", 0, ""));
    Show(kLine);
    engine_->calls.clear();
    Press("btnRemoveLine", kLine);
    EXPECT_EQ(TakeBoxes(), QStringList{"Line removed successfully."});
    EXPECT_EQ(TakeCalls({"RemoveLine"}), QStringList{"RemoveLine(Carrier)"});
    EXPECT_TRUE(Items(Combo("ComboLine", kLine)).isEmpty());
    EXPECT_TRUE(Radio("RadioRejectCall", kLine)->isChecked());
}

TEST_F(LineProxyPagesTest, AFreshProxyPageChecksRejectAndAnUnknownNameShowsItsDefaults) {
    Show(kProxy);
    EXPECT_TRUE(Radio("RadioRejectCall", kProxy)->isChecked());
    EXPECT_EQ(Edit("EditProxyPort", kProxy)->text(), "5060");

    Press("btnClear", kProxy);
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kProxy)),
              (QStringList{"GSM6.10", "iLBC", "G711a-Law", "G711u-Law", "G729"}));

    ASSERT_TRUE(Client().AddDirectProxySIP("Gateway", "a", "p", "example.net", "10.0.0.2", 5070,
                                           "01234", 0, "", false, "", "", ""));
    Type(Combo("ComboProxy", kProxy), "Elsewhere");
    Show(kProxy);
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kProxy)),
              (QStringList{"G711a-Law", "G711u-Law", "GSM6.10", "iLBC", "G729"}));
    EXPECT_EQ(Edit("EditProxyPort", kProxy)->text(), "5060");
    EXPECT_TRUE(Radio("RadioRejectCall", kProxy)->isChecked());
}

TEST_F(LineProxyPagesTest, AProxyRoutedToAQueueShowsItAfterARefresh) {
    AddTargets();
    ASSERT_TRUE(Client().AddDirectProxySIP("Gateway", "a", "p", "example.net", "10.0.0.2", 5070,
                                           "4", 0, "", false, "", "", "Q2"));
    Type(Combo("ComboProxy", kProxy), "Gateway");
    Show(kProxy);
    EXPECT_TRUE(Radio("rbtnQueue", kProxy)->isChecked());
    EXPECT_EQ(Combo("comboQueueName", kProxy)->currentText(), "Q2");
    EXPECT_EQ(Edit("EditProxyPort", kProxy)->text(), "5070");
    EXPECT_EQ(Items(List("ListBoxEnableCodecs", kProxy)), QStringList{"G729"});
}

TEST_F(LineProxyPagesTest, ProxyAddRemoveAndTheirMessages) {
    AddTargets();
    Show(kProxy);
    // A name typed but never added is no proxy: the page says so and the
    // engine is not asked about it.
    Type(Combo("ComboProxy", kProxy), "Ghost");
    engine_->calls.clear();
    Press("btnRemoveProxy", kProxy);
    EXPECT_EQ(TakeCalls({"RemoveDirectProxySIP"}), QStringList{});
    EXPECT_EQ(TakeBoxes(), QStringList{"Direct Proxy Ghost does not exist."});

    // An empty name is asked for, not taken for a proxy that exists.
    Type(Combo("ComboProxy", kProxy), "");
    Press("btnAddProxy", kProxy);
    EXPECT_EQ(TakeBoxes(), QStringList{"Please enter proxy name."});
    EXPECT_EQ(TakeCalls({"AddDirectProxySIP"}), QStringList{});

    Type(Combo("ComboProxy", kProxy), "Gateway");
    Edit("EditProxyIP", kProxy)->setText("10.0.0.2");
    Radio("RadioConnectToUser", kProxy)->setChecked(true);
    Press("btnAddProxy", kProxy);
    EXPECT_EQ(TakeBoxes(), QStringList{"Proxy Added successfully."});
    EXPECT_EQ(TakeCalls({"AddDirectProxySIP"}),
              QStringList{"AddDirectProxySIP(Gateway, , , , 10.0.0.2, 5060, 01234)"});
    TKivDirectProxy proxy;
    ASSERT_TRUE(Client().GetDirectProxyDetails("Gateway", proxy));
    EXPECT_EQ(proxy.m_nToPeerType, kPeerUser);
    EXPECT_EQ(proxy.m_sToPeerName, "4000");
    EXPECT_FALSE(proxy.m_bBlocked);

    Type(Combo("ComboProxy", kProxy), "GATEWAY");
    Press("btnAddProxy", kProxy);
    EXPECT_EQ(TakeBoxes(), QStringList{"Proxy already exists."});
    EXPECT_EQ(TakeCalls({"AddDirectProxySIP"}), QStringList{});

    Type(Combo("ComboProxy", kProxy), "Gateway");
    Press("btnRemoveProxy", kProxy);
    EXPECT_EQ(TakeBoxes(), QStringList{"Direct Proxy remove successfully."});
    EXPECT_TRUE(Items(Combo("ComboProxy", kProxy)).isEmpty());

    Type(Combo("ComboProxy", kProxy), "");
    Press("btnRemoveProxy", kProxy);
    EXPECT_EQ(TakeBoxes(), QStringList{"Please enter proxy name."});
}

TEST_F(LineProxyPagesTest, ProxyChecksAndABadPortSendNothing) {
    struct Case {
        const char* name;
        const char* radio;
        QString port;
        QString message;
    };
    const Case cases[] = {
        {"no login", "RadioConnectToUser", "5060",
         "Please select the user/login to forward the incoming call."},
        {"no room", "RadioPutInConf", "5060",
         "Please select the room to forward the incoming call."},
        {"port with a letter", "RadioRejectCall", "50a0", "'50a0' is not a valid integer value"},
        {"empty port", "RadioRejectCall", "", "'' is not a valid integer value"},
    };
    Show(kProxy);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(Combo("ComboProxy", kProxy), "Gateway");
        Radio(c.radio, kProxy)->setChecked(true);
        Edit("EditProxyPort", kProxy)->setText(c.port);
        engine_->calls.clear();
        Press("btnAddProxy", kProxy);
        EXPECT_EQ(TakeBoxes(), QStringList{c.message});
        EXPECT_EQ(TakeCalls({"AddDirectProxySIP"}), QStringList{});
    }
}

// The Proxy Port box takes digits only, typed or pasted.
TEST_F(LineProxyPagesTest, TheProxyPortTakesDigitsOnly) {
    Show(kProxy);
    QLineEdit* port = Edit("EditProxyPort", kProxy);
    port->clear();
    QTest::keyClicks(port, "5o6O:7x0");
    EXPECT_EQ(port->text(), "5670");
    port->clear();
    port->insert("50 60");  // as a paste does
    EXPECT_EQ(port->text(), "");
}

// The catch-all proxy (255.255.255.255, port 0) is shown as an open door
// while the form holds it, typed or shown from the client.
TEST_F(LineProxyPagesTest, TheCatchAllProxyIsShownAsAnOpenDoor) {
    Show(kProxy);
    QLabel* door = Find<QLabel>("LabelOpenDoor", Sheet(kProxy));
    ASSERT_NE(door, nullptr);
    EXPECT_TRUE(door->isHidden());
    EXPECT_NE(door->text().indexOf("Open door"), -1);
    struct Case {
        QString ip;
        QString port;
        bool open;
    };
    const Case cases[] = {
        {"255.255.255.255", "0", true}, {"255.255.255.255", "5060", false},
        {"10.0.0.2", "0", false},       {" 255.255.255.255 ", "0", true},
        {"255.255.255.255", "", false}, {"255.255.255.25", "0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.ip + ":" + c.port).toStdString());
        Edit("EditProxyIP", kProxy)->setText(c.ip);
        Edit("EditProxyPort", kProxy)->setText(c.port);
        EXPECT_EQ(!door->isHidden(), c.open);
    }
    // A stored catch-all proxy shows the note when chosen.
    ASSERT_TRUE(Client().AddDirectProxySIP("Anyone", "", "", "", "255.255.255.255", 0, "01234", 0,
                                           "", false, "", "", ""));
    Press("btnClear", kProxy);
    EXPECT_TRUE(door->isHidden());
    Combo("ComboProxy", kProxy)->addItem("Anyone");
    Choose(Combo("ComboProxy", kProxy), "Anyone");
    EXPECT_FALSE(door->isHidden());
}

TEST(ReducedLinePageTest, TheReducedEditionHidesQueuesAndRingGroups) {
    EnsureQtApplication();
    ComPtr<FakeEngine> engine = FakeEngine::Make();
    TCaldrin client(engine->Creator(nullptr), KivEdition::Reduced());
    ScriptedPrompt prompt;
    TAddLineForm page(&client, &prompt, KivEdition::Reduced());
    page.OnSetActive();
    EXPECT_TRUE(page.IncomingCalls()->RadioQueue->isHidden());
    EXPECT_TRUE(page.IncomingCalls()->RadioRingGroup->isHidden());
    EXPECT_FALSE(page.IncomingCalls()->RadioPutInConf->isHidden());
    EXPECT_TRUE(page.IncomingCalls()->RadioRejectCall->isChecked());
}

}  // namespace
}  // namespace kiv::test
