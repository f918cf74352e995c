// The operator programs' own routing of texts, presence and busy lamps, and a
// phone's registration kept across refreshes, with real phones (baresip and
// SIPp) on 127.0.0.1 and free ports. The program's event handlers decide
// every step; the checks are what the phones receive and what the window
// shows.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/BaresipPhone.h"
#include "tests/support/CaldrinProgram.h"
#include "tests/support/ProjectProgram.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

// The 200 answers to REGISTER in a baresip SIP trace (-s): a status line
// "SIP/2.0 200" whose CSeq names REGISTER.
int RegisterAnswersIn(const std::string& trace) {
    int count = 0;
    bool in_answer = false;
    size_t at = 0;
    while (at < trace.size()) {
        size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("SIP/2.0 200", 0) == 0) {
            in_answer = true;
        } else if (line.empty()) {
            in_answer = false;
        } else if (in_answer && line.rfind("CSeq:", 0) == 0) {
            if (line.find("REGISTER") != std::string::npos) ++count;
            in_answer = false;
        }
    }
    return count;
}

TEST(RegisterAnswersInTest, CountsOnlyTwoHundredsToRegister) {
    struct Case {
        const char* name;
        std::string trace;
        int count;
    };
    const std::string ok = "SIP/2.0 200 OK\r\nVia: x\r\nCSeq: 2 REGISTER\r\n\r\n";
    for (const Case& c : {
             Case{"none", "", 0},
             Case{"one", ok, 1},
             Case{"two, with a challenge between",
                  ok + "SIP/2.0 401 Unauthorized\r\nCSeq: 3 REGISTER\r\n\r\n" + ok, 2},
             Case{"a 200 to another method", "SIP/2.0 200 OK\r\nCSeq: 1 MESSAGE\r\n\r\n", 0},
             Case{"a request naming REGISTER", "REGISTER sip:x SIP/2.0\r\nCSeq: 4 REGISTER\r\n", 0},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RegisterAnswersIn(c.trace), c.count);
    }
}

// The SIP messages of a SIPp message log (-trace_msg), each with CRLF line
// ends and without the log's separator and direction lines.
std::vector<std::string> SippMessages(const std::string& log) {
    std::vector<std::string> messages;
    std::string current;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("-----", 0) == 0) {
            if (!current.empty()) messages.push_back(current);
            current.clear();
        } else if (line.rfind("UDP message ", 0) != 0 && !(current.empty() && line.empty())) {
            current += line + "\r\n";
        }
    }
    if (!current.empty()) messages.push_back(current);
    return messages;
}

// The first message whose first line starts with start and whose CSeq is
// cseq, or ends with it; "" when none.
std::string FirstMessage(const std::vector<std::string>& messages, const std::string& start,
                         const std::string& cseq) {
    for (const std::string& m : messages) {
        const std::string value = HeaderOf(m, "CSeq");
        if (m.rfind(start, 0) == 0 && value.size() >= cseq.size() &&
            value.compare(value.size() - cseq.size(), cseq.size(), cseq) == 0) {
            return m;
        }
    }
    return "";
}

// A message's body, without the blank lines the log adds after it.
std::string BodyIn(const std::string& message) {
    const size_t at = message.find("\r\n\r\n");
    if (at == std::string::npos) return "";
    std::string body = message.substr(at + 4);
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
    return body;
}

TEST(SippMessagesTest, SplitsALogIntoMessagesAndFindsThem) {
    const std::string log =
        "----------------------------------------------- 2026-01-01 00:00:00.000000\n"
        "UDP message received [10] bytes :\n\n"
        "SIP/2.0 200 OK\r\nCSeq: 4 SUBSCRIBE\r\nExpires: 30\r\n\r\n\n\n"
        "----------------------------------------------- 2026-01-01 00:00:00.000001\n"
        "UDP message received [10] bytes :\n\n"
        "NOTIFY sip:a@b SIP/2.0\r\nCSeq: 7 NOTIFY\r\n\r\n<body/>\n\n\n";
    const std::vector<std::string> messages = SippMessages(log);
    ASSERT_EQ(messages.size(), 2u);
    struct Case {
        const char* name;
        std::string start;
        std::string cseq;
        bool found;
    };
    for (const Case& c : {
             Case{"a response by its exact CSeq", "SIP/2.0 200", "4 SUBSCRIBE", true},
             Case{"a request by its method", "NOTIFY ", "NOTIFY", true},
             Case{"another CSeq number", "SIP/2.0 200", "3 SUBSCRIBE", false},
             Case{"another method", "MESSAGE ", "MESSAGE", false},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!FirstMessage(messages, c.start, c.cseq).empty(), c.found);
    }
    EXPECT_EQ(HeaderOf(FirstMessage(messages, "SIP/2.0 200", "4 SUBSCRIBE"), "Expires"), "30");
    EXPECT_EQ(BodyIn(FirstMessage(messages, "NOTIFY ", "NOTIFY")), "<body/>");
}

template <class P>
class ChatScenarioTest : public OperatorFixture<P> {
  protected:
    bool StartPhone(BaresipPhone& phone, int32_t login, int32_t port) {
        const std::string tone = this->folders_.work / "1000.wav";
        if (!std::filesystem::exists(tone) && !MakeTone(tone, 1000)) return false;
        return phone.Start(this->folders_.work / std::to_string(login), std::to_string(login),
                           this->Password(login), static_cast<uint16_t>(port), tone, false);
    }
    // The SIPp fields of a login: name, its credentials, expiry, and a user.
    std::string Fields(int32_t login, int32_t other) const {
        const std::string name = std::to_string(login);
        return name + ";[authentication username=" + name + " password=" + this->Password(login) +
               "];300;" + std::to_string(other);
    }
    // Starts SIPp on a scenario from the local port; toward the program's
    // port when given, else as the answering side.
    bool StartSipp(ChildProcess& sipp, const std::string& scenario, const std::string& fields,
                   uint16_t local_port, int32_t program_port) {
        const std::string name = scenario.substr(0, scenario.find('.'));
        const std::string csv = this->folders_.work / (name + ".csv");
        std::ofstream(csv) << "SEQUENTIAL\n" << fields << "\n";
        std::vector<std::string> argv = {FindProgram("sipp"),
                                         "-sf",
                                         std::string(KIV_SIPP_SCENARIOS) + "/" + scenario,
                                         "-inf",
                                         csv,
                                         "-i",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(local_port),
                                         "-mi",
                                         "127.0.0.1",
                                         "-mp",
                                         std::to_string(FreeMediaPort()),
                                         "-m",
                                         "1",
                                         "-timeout",
                                         "30s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "20s",
                                         "-trace_msg",
                                         "-message_file",
                                         this->folders_.work / (name + ".msg"),
                                         "-nostdin"};
        if (program_port > 0) argv.push_back("127.0.0.1:" + std::to_string(program_port));
        return sipp.Start(argv, this->folders_.work / (name + ".out"), this->folders_.work.path());
    }
    // SIPp's exit code once it ends (0: every message came as the scenario
    // says), the window's events handled meanwhile.
    int SippResult(ChildProcess& sipp, const std::string& scenario) {
        WaitFor([&] { return !sipp.Running(); }, seconds(40));
        const int code = sipp.Wait(seconds(1));
        const std::string name = scenario.substr(0, scenario.find('.'));
        if (code != 0) {
            ADD_FAILURE() << scenario << " ended with " << code << ":\n"
                          << sipp.Output() << ReadFile(this->folders_.work / (name + ".msg"));
        }
        return code;
    }
    // What SIPp sent and received in a scenario's run.
    std::vector<std::string> SippLog(const std::string& scenario) {
        return SippMessages(
            ReadFile(this->folders_.work / (scenario.substr(0, scenario.find('.')) + ".msg")));
    }
    bool Registered(int32_t login) {
        return this->StatusLogHas(this->program_->RegisteredLine(QString::number(login)),
                                  seconds(60));
    }
};

using Programs = ::testing::Types<ProjectProgram, TolvaneProgram, CaldrinProgram>;
class ProgramNames {
  public:
    template <class P>
    static std::string GetName(int) {
        return P::kName;
    }
};
TYPED_TEST_SUITE(ChatScenarioTest, Programs, ProgramNames);

// A baresip phone registers and refreshes its registration twice: its trace
// shows the second and third 200 to REGISTER, the program counts it as one
// registered user all along, and no line says it logged off. The 200 lists
// the phone's binding with the 30 seconds the program grants, which baresip
// takes in place of the 10 it asks for: it refreshes about every 27 s.
TYPED_TEST(ChatScenarioTest, ABaresipPhoneStaysRegisteredAcrossRefreshes) {
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
    BaresipPhone phone;
    phone.sip_trace = true;
    phone.regint = 10;
    ASSERT_TRUE(this->StartPhone(phone, 6159, port));
    ASSERT_TRUE(this->Registered(6159)) << phone.process.Output();
    EXPECT_TRUE(WaitFor([&] { return program.TotalUsers() == 1; }, seconds(60)));
    EXPECT_TRUE(
        WaitFor([&] { return RegisterAnswersIn(phone.process.Output()) >= 3; }, seconds(150)))
        << phone.process.Output();
    EXPECT_EQ(program.TotalUsers(), 1);
    const QStringList log = program.StatusLog();
    EXPECT_EQ(log.count(program.RegisteredLine("6159")), 1) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains("6159 logged off.")) << log.join('\n').toStdString();
    phone.process.Kill();
}

// A text from 6158's baresip to 6159: the program's handler delivers it to
// 6159's registration, where the phone (SIPp) takes it with the content type
// baresip gave (text/plain) and the text unchanged, and answers 200.
TYPED_TEST(ChatScenarioTest, AMessageFromOnePhoneIsDeliveredToTheOther) {
    KIV_SKIP_UNLESS_BUILT(this->Ask(ChatFeature));
    const int32_t port = this->StartServer();
    ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
    const uint16_t receiver_port = FreeUdpPort();
    {
        // The receiver's scenario runs next on this port: the registration
        // sends no copy whose answer could reach it there.
        ChildProcess registration;
        ASSERT_TRUE(this->StartSipp(registration, "register-digest-once.xml", this->Fields(6159, 0),
                                    receiver_port, port));
        ASSERT_EQ(this->SippResult(registration, "register-digest-once.xml"), 0);
    }
    ASSERT_TRUE(this->Registered(6159));
    ChildProcess receiver;
    ASSERT_TRUE(
        this->StartSipp(receiver, "chat-receiver-text.xml", "6159;-;0;-", receiver_port, 0));

    BaresipPhone sender;
    sender.extra_config = "module contact.so\n";
    sender.contacts = "\"6159\" <sip:6159@127.0.0.1:" + std::to_string(port) + ">\n";
    ASSERT_TRUE(this->StartPhone(sender, 6158, port));
    ASSERT_TRUE(this->Registered(6158)) << sender.process.Output();
    ASSERT_TRUE(sender.Command("/message operator-scenario-text"));
    ASSERT_EQ(this->SippResult(receiver, "chat-receiver-text.xml"), 0)
        << sender.process.Output() << this->program_->ErrorLog().join('\n').toStdString();
    const std::string text =
        FirstMessage(this->SippLog("chat-receiver-text.xml"), "MESSAGE ", "MESSAGE");
    EXPECT_NE(HeaderOf(text, "From").find("<sip:6158@"), std::string::npos) << text;
    EXPECT_EQ(HeaderOf(text, "Content-Type"), "text/plain") << text;
    EXPECT_EQ(BodyIn(text), "operator-scenario-text") << text;
    sender.process.Kill();
}

// 6158 (SIPp) watches 6159's presence: the program's handler accepts the
// subscription toward 6159's baresip, whose answer and pidf NOTIFY reach
// the watcher.
TYPED_TEST(ChatScenarioTest, APresenceSubscriptionIsDeliveredAndNotified) {
    KIV_SKIP_UNLESS_BUILT(this->Ask(ChatFeature));
    const int32_t port = this->StartServer();
    ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
    BaresipPhone watched;
    watched.extra_config = "module presence.so\n";
    ASSERT_TRUE(this->StartPhone(watched, 6159, port));
    ASSERT_TRUE(this->Registered(6159)) << watched.process.Output();
    ChildProcess watcher;
    ASSERT_TRUE(this->StartSipp(watcher, "presence-watcher.xml", this->Fields(6158, 6159),
                                FreeUdpPort(), port));
    ASSERT_EQ(this->SippResult(watcher, "presence-watcher.xml"), 0) << watched.process.Output();
    // The state is 6159's, as its phone wrote it.
    const std::string notify =
        FirstMessage(this->SippLog("presence-watcher.xml"), "NOTIFY ", "NOTIFY");
    EXPECT_EQ(HeaderOf(notify, "Content-Type"), "application/pidf+xml") << notify;
    EXPECT_NE(BodyIn(notify).find("entity=\"sip:6159@"), std::string::npos) << notify;
    watched.process.Kill();
}

// 6159 (SIPp) subscribes to 6158's busy lamp: the program accepts it with a
// challenge for 6159's own account; the proven SUBSCRIBE gets 200 and a
// dialog-info NOTIFY follows.
TYPED_TEST(ChatScenarioTest, ABusyLampSubscriptionIsAcceptedAndNotified) {
    KIV_SKIP_UNLESS_BUILT(this->Ask(ChatFeature));
    const int32_t port = this->StartServer();
    EXPECT_EQ(this->SippRegister("6158", this->Password(6158), "register-digest.xml", port), 0);
    ASSERT_TRUE(this->Registered(6158));
    ChildProcess watcher;
    ASSERT_TRUE(this->StartSipp(watcher, "blf-watcher-challenged.xml", this->Fields(6159, 6158),
                                FreeUdpPort(), port));
    ASSERT_EQ(this->SippResult(watcher, "blf-watcher-challenged.xml"), 0);
    // The program grants its own 30 seconds, not the 600 asked; the NOTIFY
    // gives 6158's dialog state.
    const std::vector<std::string> log = this->SippLog("blf-watcher-challenged.xml");
    const std::string accepted = FirstMessage(log, "SIP/2.0 200", "4 SUBSCRIBE");
    EXPECT_EQ(HeaderOf(accepted, "Expires"), "30") << accepted;
    const std::string notify = FirstMessage(log, "NOTIFY ", "NOTIFY");
    EXPECT_EQ(HeaderOf(notify, "Event"), "dialog") << notify;
    EXPECT_NE(BodyIn(notify).find("entity=\"sip:6158@"), std::string::npos) << notify;
}

}  // namespace
}  // namespace kiv::test
