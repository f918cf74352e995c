// Project's configuration pages on the engine library as built, created
// through a temporary class registry, on 127.0.0.1 and free ports: a login
// added on the Login page registers from SIPp with its password and is
// refused once removed; lines, proxies, rooms and groups added on their pages
// reach the engine and the page shows its success message.
#include <QComboBox>
#include <QListWidget>
#include <QRadioButton>

#include "tests/frontends/full/support/ProjectEngineFixture.h"

namespace kiv::test {
namespace {

class ProjectPagesEngineTest : public ProjectEngineFixture {
  protected:
    template <class W>
    W* On(int page, const char* name) {
        W* widget = window_->Tabs()->widget(page)->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void Show(int page) {
        window_->Tabs()->setCurrentIndex(page);
        window_->OnMainTab_Click();
    }
    void Type(int page, const char* combo, const QString& text) {
        QComboBox* box = On<QComboBox>(page, combo);
        box->lineEdit()->clear();
        QTest::keyClicks(box->lineEdit(), text);
    }
    void Press(int page, const char* button) {
        QTest::mouseClick(On<QPushButton>(page, button), Qt::LeftButton);
    }
    QString TakeBox() {
        const QString text = prompt_.boxes.empty() ? QString() : prompt_.boxes.back().text;
        prompt_.boxes.clear();
        return text;
    }
    // The page's answer to an operation the engine carries out: its success
    // message (on failure the Error Log page says why).
    void ExpectReached(const QString& box, const QString& success, const QString& method) {
        EXPECT_EQ(box, success) << method.toStdString() << "\n"
                                << Lines(window_->ErrorLogPage()).join('\n').toStdString();
    }
};

TEST_F(ProjectPagesEngineTest, ALoginAddedOnThePageRegistersAndIsRefusedOnceRemoved) {
    const int32_t port = FreeUdpPort();
    StartOn(port);
    ASSERT_EQ(Text("LabelServerStatus"), "SIP SERVER IS RUNNING.");
    const int page = TMainForm::kLogin;
    Show(page);
    Type(page, "ComboLogin", "7001");
    On<QLineEdit>(page, "EditPassword")->setText("s3cret-7001");
    Press(page, "btnAddLogin");
    EXPECT_EQ(TakeBox(), "Login added successfully.");

    EXPECT_EQ(RegisterAs("7001", "register-digest.xml", "s3cret-7001", port), 0);
    EXPECT_TRUE(WaitFor([&] {
        return Lines(window_->StatusLogPage()).contains("7001 registered successfully");
    })) << Lines(window_->StatusLogPage()).join('\n').toStdString();

    Show(page);
    QComboBox* logins = On<QComboBox>(page, "ComboLogin");
    const int index = logins->findText("7001");
    ASSERT_GE(index, 0);
    logins->setCurrentIndex(index);
    Press(page, "btnRemoveLogin");
    EXPECT_EQ(TakeBox(), "Login removed successfully.");
    EXPECT_FALSE(Logins().contains("7001"));
    // Gone from the engine too: answered as any name without an account.
    EXPECT_EQ(RegisterAs("7001", "register-digest-forbidden.xml", "s3cret-7001", port), 0);
}

TEST_F(ProjectPagesEngineTest, LinesProxiesRoomsAndGroupsReachTheEngine) {
    const int32_t port = FreeUdpPort();
    StartOn(port);
    ASSERT_EQ(Text("LabelServerStatus"), "SIP SERVER IS RUNNING.");
    const QString peer = QStringLiteral("127.0.0.1:%1").arg(FreeUdpPort());

    Show(TMainForm::kLine);
    Type(TMainForm::kLine, "ComboLine", "Carrier");
    On<QLineEdit>(TMainForm::kLine, "EditUserName")->setText("8100");
    On<QLineEdit>(TMainForm::kLine, "EditAuthUser")->setText("8100");
    On<QLineEdit>(TMainForm::kLine, "EditPassword")->setText("line-secret");
    On<QLineEdit>(TMainForm::kLine, "EditDomainRealm")->setText("127.0.0.1");
    On<QLineEdit>(TMainForm::kLine, "EditProxyIP")->setText(peer);
    Press(TMainForm::kLine, "btnAddLine");
    const QString line = TakeBox();
    ExpectReached(line, "Line created successfully.", "AddLine");
    QStringList lines;
    window_->Client()->GetLineAll(lines);
    EXPECT_EQ(lines, QStringList{"Carrier"});

    Show(TMainForm::kDirectProxy);
    Type(TMainForm::kDirectProxy, "ComboProxy", "Gateway");
    On<QLineEdit>(TMainForm::kDirectProxy, "EditProxyIP")->setText("127.0.0.1");
    On<QLineEdit>(TMainForm::kDirectProxy, "EditProxyPort")
        ->setText(QString::number(FreeUdpPort()));
    Press(TMainForm::kDirectProxy, "btnAddProxy");
    const QString proxy = TakeBox();
    ExpectReached(proxy, "Proxy Added successfully.", "AddDirectProxySIP");
    QStringList proxies;
    window_->Client()->GetDirectProxyAll(proxies);
    EXPECT_EQ(proxies, QStringList{"Gateway"});

    Type(TMainForm::kRoom, "ComboRoomName", "Sales");
    On<QLineEdit>(TMainForm::kRoom, "EditRoomNo")->setText("700");
    Press(TMainForm::kRoom, "btnAddRoom");
    ExpectReached(TakeBox(), "Room added successfully.", "OpenConferenceRoom");

    struct Group {
        int page;
        const char* name_combo;
        const char* agent_add;
        const char* free_radio;
        const char* group_add;
        QString success;
        QString method;
    };
    const Group groups[] = {
        {TMainForm::kQueue, "comboQueueName", "btnAddAgent", "RadiobtnFree", "btnAddQueue",
         "Queue created successfully\"", "AddQueue"},
        {TMainForm::kRingGroup, "ComboRingGroupName", "BtnAddAgent", "RBTN_free", "BtnAddRingGroup",
         "RingGroup created successfully\"", "AddRingGroup"},
        {TMainForm::kCallPickUp, "CombopickupGroup", "BTN_ADD_MEMBER", nullptr, "BTN_ADD",
         "PickUp Group created successfully\"", "AddCallPickUpGroup"},
    };
    for (const Group& g : groups) {
        SCOPED_TRACE(g.name_combo);
        Show(g.page);
        Type(g.page, g.name_combo, "Desk");
        Press(g.page, g.agent_add);  // the first sample login
        if (g.free_radio) On<QRadioButton>(g.page, g.free_radio)->setChecked(true);
        Press(g.page, g.group_add);
        ExpectReached(TakeBox(), g.success, g.method);
    }
}

}  // namespace
}  // namespace kiv::test
