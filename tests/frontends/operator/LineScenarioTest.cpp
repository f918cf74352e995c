// Lines, direct proxies, queues, ring groups and the SIP recording client of
// the operator programs end to end, with kamailio on 127.0.0.2 as the outside
// provider. The operator fills in the program's own Line, Direct Proxy, Login,
// Queue, Ring Group and SIP REC pages and clicks their buttons; SIPp plays the
// phones: the program's logins on 127.0.0.1, registered with their sample
// passwords, and the provider's phones, registered at kamailio. The checks are
// what the window shows (the pages' answers, the Status Log and the SIP REC
// log) and what the peers see (SIPp's result, the requests kamailio logged).

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTest>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <type_traits>
#include <vector>

#include "frontends/full/SIPRecForm.h"
#include "tests/support/CaldrinProgram.h"
#include "tests/support/ProjectProgram.h"

#ifndef KIV_INTEROP_DIR
#define KIV_INTEROP_DIR KIV_SIPP_SCENARIOS "/.."
#endif
#include "tests/interop/KamailioProvider.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

constexpr const char* kLinePassword = "kam-line-pw";

// Where a line's or a direct proxy's "Incoming Call Settings" send a call:
// the radio button to click and the list to pick the name from.
struct Incoming {
    const char* radio;
    const char* list;
    QString name;
};
Incoming RejectCall() {
    return {"RadioRejectCall", nullptr, QString()};
}
Incoming ToLogin(const QString& login) {
    return {"RadioConnectToUser", "ComboConnectToUser", login};
}

// The Line page's choices of a queue and a ring group.
Incoming ToQueue(const QString& queue) {
    return {"rBtnQueue", "comboQueueName", queue};
}
Incoming ToRingGroup(const QString& group) {
    return {"rBtnRingGroup", "comboRingGroup", group};
}

// The names of a Queue or Ring Group page's widgets and its answer.
struct GroupPage {
    int page;
    const char* name;
    const char* mode;
    const char* free;
    const char* login;
    const char* add_agent;
    const char* add_group;
    const char* added;
};
const GroupPage kQueuePage{
    TMainForm::kQueue,  "comboQueueName", "ComboQueueProcessMood", "RadiobtnFree",
    "comboQueueAgents", "btnAddAgent",    "btnAddQueue",           "Queue created successfully\""};
const GroupPage kRingGroupPage{TMainForm::kRingGroup, "ComboRingGroupName",
                               "ComboProcessMode",    "RBTN_free",
                               "ComboLogin",          "BtnAddAgent",
                               "BtnAddRingGroup",     "RingGroup created successfully\""};

// One SIPp peer: a scenario file of tests/interop/sipp on its own port.
struct SippPeer {
    ChildProcess process;
    uint16_t port = 0;
};

template <class P>
class LineScenarioTest : public OperatorFixture<P> {
  protected:
    void SetUp() override {
        OperatorFixture<P>::SetUp();
        if (this->HasFatalFailure()) return;
        ASSERT_FALSE(FindProgram("sipp").empty()) << "SIPp comes with tools/install-deps";
        ASSERT_TRUE(kamailio_.Start(this->folders_.work.path(), kLinePassword, 300))
            << kamailio_.Output();
        port_ = this->StartServer();
        ASSERT_EQ(this->program_->Status(), this->program_->RunningText());
    }
    void TearDown() override {
        if (this->HasFailure()) {
            std::cerr << "---- kamailio\n"
                      << kamailio_.Output() << "---- Status Log\n"
                      << this->program_->StatusLog().join('\n').toStdString()
                      << "\n---- Error Log\n"
                      << this->program_->ErrorLog().join('\n').toStdString() << "\n";
        }
        OperatorFixture<P>::TearDown();
    }

    // ---- the window, as the operator reaches it ----

    TMainForm& Form() { return *static_cast<TMainForm*>(this->program_->Window()); }
    ScriptedPrompt& Prompter() { return dynamic_cast<ScriptedPrompt&>(Form().Prompter()); }
    // Clicks the page's tab (the page re-reads the engine client); the page.
    QWidget* Page(int page) {
        TMainForm& form = Form();
        const int tab = form.TabIndex(page);
        if (tab < 0) return nullptr;
        form.Tabs()->setCurrentIndex(tab);
        form.OnMainTab_Click();
        return form.Tabs()->widget(tab);
    }
    template <class W>
    static W* Child(QWidget* page, const char* name) {
        W* widget = page ? page->findChild<W*>(QString::fromLatin1(name)) : nullptr;
        if (!widget) ADD_FAILURE() << "no " << name;
        return widget;
    }
    static void Type(QLineEdit* edit, const QString& text) {
        if (!edit) return;
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    static void Type(QComboBox* combo, const QString& text) {
        if (combo) Type(combo->lineEdit(), text);
    }
    static bool Pick(QComboBox* combo, const QString& text) {
        const int index = combo ? combo->findText(text) : -1;
        if (index < 0) {
            ADD_FAILURE() << "no " << text.toStdString() << " to pick";
            return false;
        }
        combo->setCurrentIndex(index);
        return true;
    }
    static void Click(QAbstractButton* button) {
        if (button) QTest::mouseClick(button, Qt::LeftButton);
    }
    // Clicks the button and returns whether the page answered with the text.
    bool ClickAndTold(QAbstractButton* button, const QString& answer) {
        Prompter().boxes.clear();
        Click(button);
        const QStringList told = Prompter().Texts();
        if (told.isEmpty() || told.back() != answer) {
            ADD_FAILURE() << "the page told: " << told.join(" | ").toStdString();
            return false;
        }
        return true;
    }
    static void Choose(QWidget* page, const Incoming& incoming) {
        QRadioButton* radio = Child<QRadioButton>(page, incoming.radio);
        if (incoming.list) Pick(Child<QComboBox>(page, incoming.list), incoming.name);
        if (radio) radio->click();
    }

    static constexpr bool kNative = std::is_same_v<P, CaldrinProgram>;
    // Caldrin's incoming-call settings for the same choice: rejected, or to
    // a login (its group offers no queue or ring group).
    static CaldrinProgram::IncomingCalls NativeIncoming(const Incoming& incoming) {
        const QString radio = QString::fromLatin1(incoming.radio);
        if (radio != "RadioRejectCall" && radio != "RadioConnectToUser") {
            ADD_FAILURE() << "Caldrin has no choice like " << incoming.radio;
        }
        return {radio == "RadioConnectToUser" ? incoming.name : QString()};
    }

    // The Line page: a line at kamailio with the user, its incoming calls
    // sent where the settings say, registering when asked to.
    bool AddLine(const QString& name, const QString& user, const Incoming& incoming, bool reg) {
        if constexpr (kNative) {
            return this->program_->AddLine(name, user, kLinePassword, "provider.test",
                                           QString::fromStdString(kamailio_.Proxy()),
                                           NativeIncoming(incoming), reg);
        }
        QWidget* page = Page(TMainForm::kLine);
        Type(Child<QComboBox>(page, "ComboLine"), name);
        Type(Child<QLineEdit>(page, "EditUserName"), user);
        Type(Child<QLineEdit>(page, "EditAuthUser"), user);
        Type(Child<QLineEdit>(page, "EditPassword"), kLinePassword);
        Type(Child<QLineEdit>(page, "EditDisplayName"), QString());
        Type(Child<QLineEdit>(page, "EditDomainRealm"), "provider.test");
        Type(Child<QLineEdit>(page, "EditProxyIP"), QString::fromStdString(kamailio_.Proxy()));
        if (QCheckBox* box = Child<QCheckBox>(page, "CheckBoxRegLine");
            box && box->isChecked() != reg)
            box->click();
        Choose(page, incoming);
        return ClickAndTold(Child<QPushButton>(page, "btnAddLine"), "Line created successfully.");
    }
    bool LineRegistered(const QString& name) {
        if constexpr (kNative) {
            return this->StatusLogHas(this->program_->LineRegisteredLine(name), seconds(60));
        }
        return this->StatusLogHas(name + ": Registered successfully", seconds(60));
    }
    // The Direct Proxy page: kamailio's address as a direct proxy.
    bool AddProxy(const QString& name, const Incoming& incoming) {
        if constexpr (kNative) {
            return this->program_->AddDirectProxy(name, "provider.test", KamailioProvider::kIp,
                                                  kamailio_.Port(), NativeIncoming(incoming));
        }
        QWidget* page = Page(TMainForm::kDirectProxy);
        Type(Child<QComboBox>(page, "ComboProxy"), name);
        Type(Child<QLineEdit>(page, "EditAuthUser"), QString());
        Type(Child<QLineEdit>(page, "EditPassword"), QString());
        Type(Child<QLineEdit>(page, "EditDomainRealm"), "provider.test");
        Type(Child<QLineEdit>(page, "EditProxyIP"), KamailioProvider::kIp);
        Type(Child<QLineEdit>(page, "EditProxyPort"), QString::number(kamailio_.Port()));
        Choose(page, incoming);
        return ClickAndTold(Child<QPushButton>(page, "btnAddProxy"), "Proxy Added successfully.");
    }
    // The Login page: the login's calls to numbers with the prefix go out on
    // the line, the prefix replaced by the dial prefix.
    bool RouteLogin(int32_t login, const QString& prefix, const QString& dial_prefix,
                    const QString& line) {
        if constexpr (kNative) {
            return this->program_->RouteLogin(QString::number(login), prefix, dial_prefix, line);
        }
        QWidget* page = Page(TMainForm::kLogin);
        Type(Child<QComboBox>(page, "ComboLogin"), QString::number(login));
        Type(Child<QLineEdit>(page, "EditPassword"), QString::fromStdString(this->Password(login)));
        Type(Child<QLineEdit>(page, "EditCallPrefix"), prefix);
        Type(Child<QLineEdit>(page, "EditDialPrefix"), dial_prefix);
        Pick(Child<QComboBox>(page, "ComboLines"), line);
        return ClickAndTold(Child<QPushButton>(page, "btnAddLogin"), "Login added successfully.");
    }
    // A Queue or Ring Group page: the group with the process mode, taking
    // free agents only, and its agents in order.
    bool AddGroup(const GroupPage& form, const QString& name, const QString& mode,
                  const QStringList& agents) {
        QWidget* page = Page(form.page);
        Type(Child<QComboBox>(page, form.name), name);
        Pick(Child<QComboBox>(page, form.mode), mode);
        if (QRadioButton* free = Child<QRadioButton>(page, form.free)) free->click();
        for (const QString& agent : agents) {
            Pick(Child<QComboBox>(page, form.login), agent);
            Click(Child<QPushButton>(page, form.add_agent));
        }
        return ClickAndTold(Child<QPushButton>(page, form.add_group), form.added);
    }
    // The lines of the SIP REC page's log.
    QStringList RecLog() {
        QWidget* page = Form().SIPRecPage();
        LogPage* log = page ? page->findChild<LogPage*>() : nullptr;
        if (!log) return {};
        log->Flush();
        QStringList out;
        for (size_t i = 0; i < log->Model()->LineCount(); ++i) out.append(log->Model()->Line(i));
        return out;
    }

    // ---- the peers ----

    // Starts SIPp with a scenario (calls: how many it takes) toward the
    // target, waiting (bounded, the window's events handled) until it holds
    // its port. A port found free can be taken before SIPp binds it; SIPp
    // then exits at once, and other free ports are tried (the peer's own
    // port only when it was not given).
    bool StartSipp(SippPeer& peer, const std::string& scenario, const std::string& target,
                   const std::vector<std::string>& extra, int calls = 1) {
        const bool own_port = peer.port == 0;
        std::string output;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (own_port) peer.port = FreeUdpPort();
            if (StartSippOnce(peer, scenario, target, extra, calls, output)) return true;
        }
        ADD_FAILURE() << scenario << " did not start:\n" << output;
        return false;
    }
    bool StartSippOnce(SippPeer& peer, const std::string& scenario, const std::string& target,
                       const std::vector<std::string>& extra, int calls, std::string& output) {
        const uint16_t media = FreeMediaPort();
        if (media == 0 || peer.port == 0) return false;
        std::vector<std::string> argv = {FindProgram("sipp"),
                                         "-sf",
                                         std::string(KIV_SIPP_SCENARIOS) + "/" + scenario,
                                         "-i",
                                         "127.0.0.1",
                                         "-mi",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(peer.port),
                                         "-mp",
                                         std::to_string(media),
                                         "-m",
                                         std::to_string(calls),
                                         "-timeout",
                                         "90s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "40s",
                                         "-nostdin",
                                         "-trace_err"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(target);
        const std::string out = this->folders_.work / (scenario + "-" + std::to_string(peer.port) +
                                                       "-" + std::to_string(++runs_) + ".out");
        if (!peer.process.Start(argv, out, this->folders_.work.path())) return false;
        // Looked for in the kernel's table, not by binding it: a bind to see
        // whether the port is taken would take it from SIPp at that moment.
        bool bound = false;
        WaitFor([&] { return (bound = UdpPortBound(peer.port)) || !peer.process.Running(); },
                seconds(60));
        if (bound || peer.process.Running()) return true;
        // A short scenario (a registration at kamailio, a call it refuses)
        // can bind, run and end between two looks at its port: it started
        // when it ended well, and Finish reads the same exit code.
        if (peer.process.Wait(std::chrono::seconds(1)) == 0) return true;
        output += peer.process.Output();
        return false;
    }
    // SIPp's exit code once it ends (bounded, the window's events handled);
    // its output and error log on failure.
    int Finish(SippPeer& peer, seconds bound = seconds(60)) {
        WaitFor([&] { return !peer.process.Running(); }, bound);
        const int code = peer.process.Wait(std::chrono::seconds(1));
        if (code != 0) {
            std::string errors;
            for (const auto& entry :
                 std::filesystem::directory_iterator(this->folders_.work.path())) {
                const std::string file = entry.path().filename().string();
                if (file.find("_errors.log") != std::string::npos)
                    errors += file + ":\n" + ReadFile(entry.path().string());
            }
            ADD_FAILURE() << "SIPp exit " << code << "\n" << peer.process.Output() << errors;
        }
        return code;
    }
    std::string Server() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Account(int32_t login) const {
        const std::string user = std::to_string(login);
        return {"-s", user, "-au", user, "-ap", this->Password(login)};
    }
    // A login's phone registers with the program from its port.
    bool RegisterPhone(SippPeer& phone, int32_t login) {
        SippPeer registration;
        registration.port = phone.port = FreeUdpPort();
        if (!StartSipp(registration, "bridge-register.xml", Server(), Account(login)) ||
            Finish(registration, seconds(30)) != 0) {
            return false;
        }
        return this->StatusLogHas(this->program_->RegisteredLine(QString::number(login)));
    }
    // A login's phone, registered, that takes the next call as the scenario
    // says (by default: answers it).
    bool TakeNextCall(SippPeer& phone, int32_t login,
                      const std::string& scenario = "bridge-callee.xml") {
        std::vector<std::string> args = Account(login);
        args.push_back("-rtp_echo");
        return StartSipp(phone, scenario, Server(), args);
    }
    // A login's phone that registers and then takes the next call. The
    // answering SIPp binds the port the registration came from; when another
    // process took that port in between, the phone registers again from a
    // new one.
    bool AnsweringPhone(SippPeer& phone, int32_t login,
                        const std::string& scenario = "bridge-callee.xml") {
        std::vector<std::string> args = Account(login);
        args.push_back("-rtp_echo");
        std::string output;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!RegisterPhone(phone, login)) return false;
            if (StartSippOnce(phone, scenario, Server(), args, 1, output)) return true;
        }
        ADD_FAILURE() << scenario << " did not start:\n" << output;
        return false;
    }
    // A phone at the provider registered there as the user.
    bool ProviderPhone(SippPeer& phone, const std::string& user) {
        SippPeer registration;
        registration.port = phone.port = FreeUdpPort();
        return StartSipp(registration, "line-phone-register.xml", kamailio_.Address(),
                         {"-s", user}) &&
               Finish(registration, seconds(30)) == 0;
    }
    // A call from a phone at the provider: to the request URI, dialling the
    // number; answered and held for the time, or refused.
    bool ProviderCall(SippPeer& phone, const std::string& ruri, const std::string& dial,
                      bool answered, int hold_ms = 1000) {
        std::vector<std::string> args = {"-s", "7100", "-key", "ruri", ruri, "-key", "dial", dial};
        if (answered) args.insert(args.end(), {"-key", "hold", std::to_string(hold_ms)});
        return StartSipp(phone, answered ? "provider-phone-call.xml" : "provider-phone-refused.xml",
                         kamailio_.Address(), args);
    }
    std::string LineAddress(const std::string& user) const {
        return "sip:" + user + "@provider.test";
    }
    // kamailio's log of the requests with the method, with the caller's
    // display name, the From user and the To user.
    std::vector<std::string> CallersSeen(const std::string& method) const {
        std::vector<std::string> out;
        for (const std::string& r : kamailio_.Logged("caller-seen")) {
            if (r.rfind(method + " ", 0) == 0) out.push_back(r);
        }
        return out;
    }

    KamailioProvider kamailio_;
    int32_t port_ = 0;
    int runs_ = 0;
};

class ProgramNames {
  public:
    template <class P>
    static std::string GetName(int) {
        return P::kName;
    }
};

// The scenarios every program with Line and Direct Proxy pages runs.
template <class P>
class LineScenarioOnEveryProgram : public LineScenarioTest<P> {};
using EveryProgram = ::testing::Types<ProjectProgram, TolvaneProgram, CaldrinProgram>;
TYPED_TEST_SUITE(LineScenarioOnEveryProgram, EveryProgram, ProgramNames);

// The scenarios of the full and the reduced program: SIP REC and the listen
// code.
template <class P>
class LineScenarioOnProjectAndTolvane : public LineScenarioTest<P> {};
using ProjectAndTolvane = ::testing::Types<ProjectProgram, TolvaneProgram>;
TYPED_TEST_SUITE(LineScenarioOnProjectAndTolvane, ProjectAndTolvane, ProgramNames);

// The scenarios of the programs whose logins route calls to a line.
template <class P>
class LineScenarioOnRoutingPrograms : public LineScenarioTest<P> {};
using RoutingPrograms = ::testing::Types<ProjectProgram, CaldrinProgram>;
TYPED_TEST_SUITE(LineScenarioOnRoutingPrograms, RoutingPrograms, ProgramNames);

// The scenarios of the full program's routes, queues and ring groups.
template <class P>
class LineScenarioOnProject : public LineScenarioTest<P> {};
using FullProgram = ::testing::Types<ProjectProgram>;
TYPED_TEST_SUITE(LineScenarioOnProject, FullProgram, ProgramNames);

// A login's route: 6158 dials 9123 and the provider receives the INVITE for
// 0123 from the line's own identity, not the phone's caller name, and its
// phone 0123 answers; a call from the provider on the line reaches the
// login the line names (6159), which answers.
TYPED_TEST(LineScenarioOnRoutingPrograms, ALoginsRouteDialsOutOnTheLineAndTheLineRingsItsLogin) {
    ASSERT_TRUE(this->AddLine("Provider", "line", ToLogin("6159"), true));
    ASSERT_TRUE(this->LineRegistered("Provider"));
    ASSERT_TRUE(this->RouteLogin(6158, "9", "0", "Provider"));

    SippPeer far_phone;
    ASSERT_TRUE(this->ProviderPhone(far_phone, "0123"));
    ASSERT_TRUE(this->StartSipp(far_phone, "provider-phone-answer.xml", this->kamailio_.Address(),
                                {"-s", "0123"}));
    SippPeer desk;
    std::vector<std::string> args = this->Account(6158);
    args.insert(args.end(), {"-key", "callee", "9123", "-key", "display", "Desk Phone"});
    ASSERT_TRUE(this->StartSipp(desk, "bridge-caller.xml", this->Server(), args));
    EXPECT_EQ(this->Finish(desk), 0);
    EXPECT_EQ(this->Finish(far_phone), 0);

    const std::vector<std::string> invites = this->CallersSeen("INVITE");
    ASSERT_FALSE(invites.empty());
    for (const std::string& invite : invites) {
        SCOPED_TRACE(invite);
        EXPECT_EQ(invite.rfind("INVITE sip:0123@provider.test ", 0), 0u);
        EXPECT_EQ(invite.find("Desk Phone"), std::string::npos);
        EXPECT_NE(invite.find("from=[line]"), std::string::npos);
        EXPECT_NE(invite.find("to=[0123]"), std::string::npos);
    }

    SippPeer login;
    ASSERT_TRUE(this->AnsweringPhone(login, 6159));
    SippPeer caller;
    ASSERT_TRUE(this->ProviderCall(caller, this->LineAddress("line"), "5000", true));
    EXPECT_EQ(this->Finish(caller), 0);
    EXPECT_EQ(this->Finish(login), 0);
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
}

// A direct proxy and a line set to "Reject Call": a call from the provider
// through either is refused with 404 "Not Found". The proxy comes first:
// once the line is there, a call from the provider's address is the line's.
// 6159, the number the calls name, is registered and would answer: the
// refusal comes from the settings, not from a login nobody can reach, and
// 6159 is never rung.
TYPED_TEST(LineScenarioOnEveryProgram, ALineOrProxySetToRejectCallRefusesWith404NotFound) {
    SippPeer login;
    ASSERT_TRUE(this->AnsweringPhone(login, 6159));
    struct Case {
        const char* what;
        std::function<bool()> add;
        std::string ruri;
    };
    const Case cases[] = {
        {"direct proxy", [&] { return this->AddProxy("Trunk", RejectCall()); },
         "sip:6159@" + this->Server()},
        {"line",
         [&] {
             return this->AddLine("Provider", "line", RejectCall(), true) &&
                    this->LineRegistered("Provider");
         },
         this->LineAddress("line")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.add());
        SippPeer caller;
        ASSERT_TRUE(this->ProviderCall(caller, c.ruri, "6159", false));
        EXPECT_EQ(this->Finish(caller), 0);
    }
    // The refused calls are gone once the program has handled their ends.
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)))
        << this->program_->TotalCalls();
    EXPECT_TRUE(login.process.Running()) << "6159 was rung";
    login.process.Kill();
}

// SIP REC online toward a recording server, a SIPp registered at the
// provider under the number the calls dial: the recording line registers at
// the provider, and each of two answered calls from 6158 to 6159 gets its
// recording leg (the server checks each INVITE and its closing BYE); the page
// logs "Session: n connected successfully" once for each call.
TYPED_TEST(LineScenarioOnProjectAndTolvane, SipRecOnlineGivesEachAnsweredCallItsRecordingLeg) {
    UdpPeer stream1;
    UdpPeer stream2;
    SippPeer recorder;
    ASSERT_TRUE(this->ProviderPhone(recorder, "6159"));
    ASSERT_TRUE(
        this->StartSipp(recorder, "rec-server.xml", this->kamailio_.Address(),
                        {"-s", "6159", "-key", "rtp1", std::to_string(stream1.Port()), "-key",
                         "rtp2", std::to_string(stream2.Port()), "-key", "codec", "8"},
                        2));

    QWidget* page = this->Page(TMainForm::kSIPRec);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(this->template Child<QLineEdit>(page, "EditAuthLogin")->text(), "6158");
    this->Type(this->template Child<QLineEdit>(page, "EditSIPProxy"),
               QString::fromStdString(this->kamailio_.Address()));
    QPushButton* online = this->template Child<QPushButton>(page, "BtnOnline");
    ASSERT_NE(online, nullptr);
    ASSERT_EQ(online->text(), "Online");
    this->Click(online);
    EXPECT_EQ(online->text(), "Offline");
    ASSERT_TRUE(
        WaitFor([&] { return this->RecLog().contains("LineServerREC: Registered successfully"); },
                seconds(60)))
        << this->RecLog().join('\n').toStdString();

    SippPeer callee;
    ASSERT_TRUE(this->AnsweringPhone(callee, 6159));
    for (int call = 1; call <= 2; ++call) {
        SCOPED_TRACE("call " + std::to_string(call));
        if (call > 1) {
            ASSERT_TRUE(this->TakeNextCall(callee, 6159));
        }
        SippPeer caller;
        std::vector<std::string> args = this->Account(6158);
        args.insert(args.end(), {"-key", "callee", "6159", "-key", "display", "Desk Phone"});
        ASSERT_TRUE(this->StartSipp(caller, "bridge-caller.xml", this->Server(), args));
        EXPECT_EQ(this->Finish(caller), 0);
        EXPECT_EQ(this->Finish(callee), 0);
    }
    EXPECT_EQ(this->Finish(recorder), 0);

    QSet<QString> sessions;
    const QRegularExpression connected("^Session: ([0-9]+) connected successfully$");
    for (const QString& line : this->RecLog()) {
        const QRegularExpressionMatch m = connected.match(line);
        if (m.hasMatch()) sessions.insert(m.captured(1));
    }
    EXPECT_EQ(sessions.size(), 2) << this->RecLog().join('\n').toStdString();
}

// Calls from lines routed to a queue and to a ring group reach agents by the
// mode each page chose. The queue takes turns ("Round Robin") over 6159 and
// 6160 in the page's order: the first call goes to 6159, which then only
// rings if offered another; the second call goes to 6160, and 6159 is still
// waiting for a call. The ring group rings all ("Ring All") of 6160 and 6159
// at once: 6160 answers a second after it rings while 6159 rings beside it
// and is cancelled then. Rung one after the other, the agent rung first
// would ring for thirty seconds before the next one.
TYPED_TEST(LineScenarioOnProject, CallsFromLinesReachQueueAndRingGroupAgentsByThePagesMode) {
    ASSERT_TRUE(this->AddGroup(kQueuePage, "Sales", "Round Robin", {"6159", "6160"}));
    ASSERT_TRUE(this->AddGroup(kRingGroupPage, "Support", "Ring All", {"6160", "6159"}));
    ASSERT_TRUE(this->AddLine("QueueLine", "qtrunk", ToQueue("Sales"), true));
    ASSERT_TRUE(this->AddLine("GroupLine", "gtrunk", ToRingGroup("Support"), true));
    ASSERT_TRUE(this->LineRegistered("QueueLine"));
    ASSERT_TRUE(this->LineRegistered("GroupLine"));

    {
        SCOPED_TRACE("queue, round robin");
        const int32_t logins[2] = {6159, 6160};
        SippPeer agents[2];
        ASSERT_TRUE(this->AnsweringPhone(agents[0], logins[0]));
        ASSERT_TRUE(this->AnsweringPhone(agents[1], logins[1]));
        // The queue answers the caller and offers the call at its next
        // five-second tick: the caller stays long enough for the agent.
        SippPeer first;
        ASSERT_TRUE(this->ProviderCall(first, this->LineAddress("qtrunk"), "5000", true, 9000));
        EXPECT_EQ(this->Finish(first), 0);
        int took = -1;
        ASSERT_TRUE(WaitFor(
            [&] {
                for (int i = 0; i < 2; ++i) {
                    if (!agents[i].process.Running()) took = i;
                }
                return took >= 0;
            },
            seconds(60)));
        EXPECT_EQ(took, 0) << "the first call went to " << logins[took];
        EXPECT_EQ(this->Finish(agents[took]), 0);
        const int other = 1 - took;
        ASSERT_TRUE(this->TakeNextCall(agents[took], logins[took], "ring-agent-ringing.xml"));
        SippPeer second;
        ASSERT_TRUE(this->ProviderCall(second, this->LineAddress("qtrunk"), "5000", true, 9000));
        EXPECT_EQ(this->Finish(second), 0);
        EXPECT_EQ(this->Finish(agents[other], seconds(60)), 0);
        EXPECT_TRUE(agents[took].process.Running())
            << logins[took] << " was offered the second call";
        agents[took].process.Kill();
    }
    {
        SCOPED_TRACE("ring group, ring all");
        SippPeer answering;
        SippPeer ringing;
        ASSERT_TRUE(this->AnsweringPhone(answering, 6160, "ring-agent-answer.xml"));
        ASSERT_TRUE(this->AnsweringPhone(ringing, 6159, "ring-agent-ringing.xml"));
        SippPeer caller;
        ASSERT_TRUE(this->ProviderCall(caller, this->LineAddress("gtrunk"), "5000", true, 1500));
        EXPECT_TRUE(WaitFor([&] { return !answering.process.Running(); }, seconds(12)))
            << "6160 was not rung at once";
        EXPECT_EQ(this->Finish(caller), 0);
        EXPECT_EQ(this->Finish(answering), 0);
        EXPECT_EQ(this->Finish(ringing, seconds(10)), 0);
    }
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
}

// "#1#6158" dialled from the provider's side of a line is an ordinary number:
// no listening in on 6158 (only a login may listen), the call goes where the
// line's settings send it, to 6159, which rings, answers and talks to the
// provider's phone until it hangs up.
TYPED_TEST(LineScenarioOnProjectAndTolvane, ListenCodeFromTheLineIsAnOrdinaryNumber) {
    ASSERT_TRUE(this->AddLine("Provider", "line", ToLogin("6159"), true));
    ASSERT_TRUE(this->LineRegistered("Provider"));
    SippPeer listened;
    ASSERT_TRUE(this->RegisterPhone(listened, 6158));
    SippPeer login;
    ASSERT_TRUE(this->AnsweringPhone(login, 6159));
    SippPeer caller;
    ASSERT_TRUE(this->ProviderCall(caller, this->LineAddress("line"), "%231%236158", true));
    EXPECT_EQ(this->Finish(caller), 0);
    EXPECT_EQ(this->Finish(login), 0);
    const std::vector<std::string> invites = this->CallersSeen("INVITE");
    ASSERT_FALSE(invites.empty());
    EXPECT_NE(invites[0].find("to=[%231%236158]"), std::string::npos) << invites[0];
    EXPECT_TRUE(WaitFor([&] { return this->program_->TotalCalls() == 0; }, seconds(60)));
}

}  // namespace
}  // namespace kiv::test
