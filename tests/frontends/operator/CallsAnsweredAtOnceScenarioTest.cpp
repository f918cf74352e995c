// Calls answered at once through each operator program, on the engine library
// as built: SIPp phones register as 6158 and 6159, 6159 rings and answers in
// the same instant, 6158 places call after call to it. The engine connects
// each session on its own thread while the leg's ringing is still on its way
// to the program's relay; every call connects, and the Error Log stays free of
// the refused relays.
#include <string>
#include <vector>

#include "tests/frontends/operator/EveryProgram.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

constexpr int kCalls = 60;
constexpr int kCallsPerSecond = 15;

template <class P>
class CallsAnsweredAtOnceScenarioTest : public OperatorFixture<P> {
  protected:
    // A SIPp phone of a sample login from its SIP port; true once it runs
    // (a port taken by another program in between: false, and the caller
    // tries another).
    bool StartSipp(ChildProcess& sipp, const std::string& scenario, int32_t login,
                   uint16_t sip_port, int calls, const std::vector<std::string>& extra) {
        const std::string user = std::to_string(login);
        std::vector<std::string> argv = {FindProgram("sipp"),
                                         "-sf",
                                         std::string(KIV_SIPP_SCENARIOS) + "/" + scenario,
                                         "-i",
                                         "127.0.0.1",
                                         "-mi",
                                         "127.0.0.1",
                                         "-p",
                                         std::to_string(sip_port),
                                         "-mp",
                                         std::to_string(FreeMediaPort()),
                                         "-au",
                                         user,
                                         "-ap",
                                         this->Password(login),
                                         "-m",
                                         std::to_string(calls),
                                         "-timeout",
                                         "300s",
                                         "-timeout_error",
                                         "-recv_timeout",
                                         "120s",
                                         "-nostdin",
                                         "-trace_err"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("127.0.0.1:" + std::to_string(server_));
        const std::string name =
            user + "-" + scenario.substr(0, scenario.find('.')) + "-" + std::to_string(sip_port);
        if (!sipp.Start(argv, this->folders_.work / (name + ".out"), this->folders_.work.path()))
            return false;
        WaitFor([&] { return UdpPortBound(sip_port) || !sipp.Running(); }, seconds(60));
        // A registration can run and end between two looks at its port.
        return sipp.Running() || sipp.Wait(std::chrono::seconds(1)) == 0;
    }
    // SIPp's exit code once it ends (bounded, the window's events handled).
    static int Ended(ChildProcess& sipp, seconds bound) {
        WaitFor([&] { return !sipp.Running(); }, bound);
        const int code = sipp.Wait(std::chrono::seconds(1));
        if (code != 0) ADD_FAILURE() << "SIPp exit " << code << "\n" << sipp.Output();
        return code;
    }
    // A login registered from a port (bridge-register.xml); the port, 0 when
    // it did not register.
    uint16_t Registered(int32_t login) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const uint16_t port = FreeUdpPort();
            ChildProcess registration;
            if (!StartSipp(registration, "bridge-register.xml", login, port, 1,
                           {"-s", std::to_string(login)})) {
                continue;
            }
            if (Ended(registration, seconds(60)) != 0) return 0;
            return this->StatusLogHas(this->program_->RegisteredLine(QString::number(login))) ? port
                                                                                              : 0;
        }
        return 0;
    }

    int32_t server_ = 0;
};

TYPED_TEST_SUITE(CallsAnsweredAtOnceScenarioTest, EveryProgram, ProgramNames);

TYPED_TEST(CallsAnsweredAtOnceScenarioTest, EveryCallConnectsAndNoRefusedRelayIsLoggedAsAnError) {
    auto& program = *this->program_;
    ASSERT_FALSE(FindProgram("sipp").empty()) << "sip-tester comes with tools/install-deps";
    this->server_ = this->StartServer();
    ASSERT_EQ(program.Status(), program.RunningText());

    const uint16_t callee_port = this->Registered(6159);
    ASSERT_NE(callee_port, 0) << program.StatusLog().join('\n').toStdString();
    ChildProcess callee;
    ASSERT_TRUE(this->StartSipp(callee, "bridge-callee-at-once.xml", 6159, callee_port, kCalls,
                                {"-s", "6159"}));
    const uint16_t caller_port = this->Registered(6158);
    ASSERT_NE(caller_port, 0) << program.StatusLog().join('\n').toStdString();
    ChildProcess caller;
    ASSERT_TRUE(this->StartSipp(
        caller, "burst-caller.xml", 6158, caller_port, kCalls,
        {"-s", "6159", "-key", "caller", "6158", "-r", std::to_string(kCallsPerSecond)}));

    // Every call answered and ended, on both phones.
    const seconds bound(kCalls / kCallsPerSecond + 240);
    EXPECT_EQ(this->Ended(caller, bound), 0);
    EXPECT_EQ(this->Ended(callee, bound), 0);
    EXPECT_TRUE(WaitFor([&] { return program.TotalCalls() == 0; }, seconds(120)))
        << program.TotalCalls();

    QStringList refused;
    for (const QString& line : program.ErrorLog()) {
        if (line.contains("CallSessionSendStatusResponse")) refused.append(line);
    }
    EXPECT_TRUE(refused.isEmpty()) << refused.size() << " lines, the first:\n"
                                   << refused.value(0).toStdString();
}

}  // namespace
}  // namespace kiv::test
