// The operator programs end to end with real phones: each scenario runs on
// each program's main window (Project's here), on the engine library as
// built, with SIPp and baresip on 127.0.0.1 and free ports. The checks are
// what the operator sees (status and statistics labels, log lines) and what
// the phones see (SIPp's result, baresip's call and the tone it heard).
#include <QDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/BaresipPhone.h"
#include "tests/support/CaldrinProgram.h"
#include "tests/support/ProjectProgram.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

template <class P>
class OperatorScenarioTest : public OperatorFixture<P> {
  protected:
    // A baresip phone for a login with its sample password, in its own folder.
    bool StartPhone(BaresipPhone& phone, int32_t login, int32_t port, const std::string& tone,
                    bool answer) {
        return phone.Start(this->folders_.work / std::to_string(login), std::to_string(login),
                           this->Password(login), static_cast<uint16_t>(port), tone, answer);
    }
    // The phone heard a tone of the frequency, at the level it was made
    // with, in the last two seconds before the call ended.
    static void ExpectHeardAtTheEnd(const BaresipPhone& phone, double frequency) {
        const std::vector<int16_t> heard = phone.Heard();
        constexpr size_t kBlock = 160;
        constexpr size_t kSpan = 8000u * 2;
        ASSERT_GT(heard.size(), kSpan + 5 * kBlock) << phone.process.Output();
        const size_t from = heard.size() - 5 * kBlock - kSpan;
        const double level = 20.0 * std::log10(std::pow(10.0, -10.0 / 20.0) / std::sqrt(2.0));
        EXPECT_NEAR(Frequency(heard, from, kSpan), frequency, 5.0);
        EXPECT_NEAR(RmsDbfs(heard, from, kSpan), level, 3.0);
    }
    static bool TalkFor(std::initializer_list<const BaresipPhone*> phones, int length) {
        return kiv::test::TalkFor(phones, length, WaitFor);
    }
    // Every phone says its call is established (bounded for a heavily loaded
    // machine): the talk that the tests listen to starts from there.
    static bool Established(std::initializer_list<const BaresipPhone*> phones) {
        return WaitFor(
            [&] {
                for (const BaresipPhone* phone : phones) {
                    if (phone->process.Output().find("Call established") == std::string::npos)
                        return false;
                }
                return true;
            },
            seconds(60));
    }
    bool BothRegistered(int32_t a, int32_t b) {
        auto& program = *this->program_;
        return WaitFor(
            [&] {
                const QStringList log = program.StatusLog();
                return log.contains(program.RegisteredLine(QString::number(a))) &&
                       log.contains(program.RegisteredLine(QString::number(b)));
            },
            seconds(60));
    }
    // Each of the phones heard a tone of the frequency, for at least two
    // seconds, at the level the tone was made with.
    static void ExpectHeard(const BaresipPhone& phone, double frequency) {
        const std::vector<int16_t> heard = phone.Heard();
        constexpr size_t kBlock = 160;
        ASSERT_GT(heard.size(), 8000u * 2) << phone.process.Output();
        const double level = 20.0 * std::log10(std::pow(10.0, -10.0 / 20.0) / std::sqrt(2.0));
        size_t first = 0;
        while (first + kBlock <= heard.size() && RmsDbfs(heard, first, kBlock) < level - 6)
            first += kBlock;
        const size_t last = heard.size() - 5 * kBlock;
        ASSERT_LT(first + 8000u * 2, last) << "under two seconds of tone";
        // The frequency over the 20-ms blocks that carry the tone at its
        // level: a block that a loaded phone filled only in part (a late
        // packet concealed, a gap) holds too few crossings for its length
        // and is left out, as a quiet one is.
        double crossings = 0.0;
        double intervals = 0.0;
        for (size_t block = first; block + kBlock <= last; block += kBlock) {
            if (std::abs(RmsDbfs(heard, block, kBlock) - level) > 1.0) continue;
            // The block's 160 steps, the one into the next block included
            // (last lies five blocks before the end).
            for (size_t i = block + 1; i <= block + kBlock; ++i) {
                if (heard[i - 1] < 0 && heard[i] >= 0) ++crossings;
            }
            intervals += kBlock;
        }
        ASSERT_GT(intervals, 8000.0) << "under a second of tone at its level";
        EXPECT_NEAR(crossings * 8000.0 / intervals, frequency, 5.0);
        EXPECT_NEAR(RmsDbfs(heard, first, last - first), level, 3.0);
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
TYPED_TEST_SUITE(OperatorScenarioTest, Programs, ProgramNames);

// Registration: SIPp registers 6158 with its sample password and the General
// page counts one user while the Status Log names it; a wrong password, a
// login blocked on the login page and an unknown login are refused; a baresip
// phone registers 6159 and the page counts two users.
TYPED_TEST(OperatorScenarioTest, PhonesRegisterAndWrongBlockedOrUnknownLoginsAreRefused) {
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    ASSERT_EQ(program.Status(), program.RunningText());

    EXPECT_EQ(this->SippRegister("6158", this->Password(6158), "register-digest.xml", port), 0);
    EXPECT_TRUE(WaitFor([&] { return program.TotalUsers() == 1; }, seconds(60)))
        << program.TotalUsers();
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("6158")))
        << program.StatusLog().join('\n').toStdString();

    ASSERT_TRUE(program.AddLogin("7002", "Blocked-7002", true));
    struct Refusal {
        const char* what;
        std::string login;
        std::string password;
        const char* scenario;
    };
    for (const Refusal& refusal : {
             Refusal{"wrong password", "6158", this->Password(6158) + "9",
                     "register-digest-forbidden.xml"},
             Refusal{"blocked login", "7002", "Blocked-7002", "register-not-found.xml"},
             // A name no account has is answered as a wrong password is.
             Refusal{"unknown login", "7999", "Unknown-7999", "register-digest-forbidden.xml"},
         }) {
        SCOPED_TRACE(refusal.what);
        EXPECT_EQ(this->SippRegister(refusal.login, refusal.password, refusal.scenario, port), 0);
    }
    EXPECT_TRUE(this->StatusLogHas(program.RefusedLine("6158")))
        << program.StatusLog().join('\n').toStdString();
    EXPECT_FALSE(program.StatusLog().contains(program.RegisteredLine("7002")));

    ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
    BaresipPhone phone;
    ASSERT_TRUE(MakeTone(this->folders_.work / "1000.wav", 1000));
    ASSERT_TRUE(this->StartPhone(phone, 6159, port, this->folders_.work / "1000.wav", true));
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("6159"), seconds(60)))
        << phone.process.Output();
    // SIPp does not refresh its binding, and the registrar grants 30 s: on a
    // loaded machine 6158's binding may have aged out before baresip got
    // through. 6158 registers again, so both bindings are fresh while the
    // page counts them; baresip refreshes its own.
    EXPECT_EQ(this->SippRegister("6158", this->Password(6158), "register-digest.xml", port), 0);
    EXPECT_TRUE(WaitFor([&] { return program.TotalUsers() == 2; }, seconds(60)));
    EXPECT_EQ(program.TotalUsers(), 2);
    phone.process.Kill();
}

// A call: 6158 calls 6159, which answers; a 1 kHz tone crosses both ways, the
// General page counts the call while it lasts and none once 6158 hangs up.
TYPED_TEST(OperatorScenarioTest, TwoPhonesTalkThroughTheProgramAndTheCallCountReturnsToZero) {
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    ASSERT_FALSE(FindProgram("baresip").empty()) << "baresip comes with tools/install-deps";
    ASSERT_TRUE(MakeTone(this->folders_.work / "1000.wav", 1000));
    BaresipPhone caller;
    BaresipPhone callee;
    ASSERT_TRUE(this->StartPhone(callee, 6159, port, this->folders_.work / "1000.wav", true));
    ASSERT_TRUE(this->StartPhone(caller, 6158, port, this->folders_.work / "1000.wav", false));
    ASSERT_TRUE(this->BothRegistered(6158, 6159));
    ASSERT_TRUE(caller.Command("/dial sip:6159@127.0.0.1:" + std::to_string(port)));
    EXPECT_TRUE(WaitFor([&] { return program.TotalCalls() >= 1; }, seconds(60)))
        << program.ErrorLog().join('\n').toStdString() << caller.process.Output();
    EXPECT_TRUE(this->Established({&caller, &callee}))
        << caller.process.Output() << callee.process.Output();
    // The talk: four seconds of tone both ways, as each phone records them.
    EXPECT_TRUE(this->TalkFor({&caller, &callee}, 4));
    ASSERT_TRUE(caller.Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return program.TotalCalls() == 0; }, seconds(60)))
        << program.TotalCalls();
    caller.process.Kill();
    callee.process.Kill();
    {
        SCOPED_TRACE("6158 hears 6159");
        this->ExpectHeard(caller, 1000.0);
    }
    {
        SCOPED_TRACE("6159 hears 6158");
        this->ExpectHeard(callee, 1000.0);
    }
}

// A room: two phones dial the program's sample room and each hears the
// other's tone in it. A program whose sample configuration holds no room gets
// one on its Room page first.
TYPED_TEST(OperatorScenarioTest, TwoPhonesInTheSampleRoomHearEachOther) {
    KIV_SKIP_UNLESS_BUILT(this->Ask(RoomFeature));
    auto& program = *this->program_;
    QString room = program.SampleRoom();
    const int32_t port = this->StartServer();
    if (room.isEmpty()) {
        room = "8888";
        ASSERT_TRUE(program.AddRoom("Sample", room)) << program.Name() << " has no Room page";
    }
    ASSERT_TRUE(MakeTone(this->folders_.work / "1000.wav", 1000));
    ASSERT_TRUE(MakeTone(this->folders_.work / "600.wav", 600));
    BaresipPhone first;
    BaresipPhone second;
    ASSERT_TRUE(this->StartPhone(first, 6158, port, this->folders_.work / "1000.wav", false));
    ASSERT_TRUE(this->StartPhone(second, 6159, port, this->folders_.work / "600.wav", false));
    ASSERT_TRUE(this->BothRegistered(6158, 6159));
    const std::string target =
        "/dial sip:" + room.toStdString() + "@127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(first.Command(target));
    ASSERT_TRUE(second.Command(target));
    EXPECT_TRUE(WaitFor([&] { return program.TotalCalls() >= 2; }, seconds(60)))
        << program.ErrorLog().join('\n').toStdString();
    EXPECT_TRUE(this->Established({&first, &second}))
        << first.process.Output() << second.process.Output();
    // The talk: four seconds of both tones in the room, as each phone records them.
    EXPECT_TRUE(this->TalkFor({&first, &second}, 4));
    ASSERT_TRUE(first.Command("/hangup"));
    ASSERT_TRUE(second.Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return program.TotalCalls() == 0; }, seconds(60)));
    first.process.Kill();
    second.process.Kill();
    {
        SCOPED_TRACE("6158 hears 6159 in the room");
        this->ExpectHeard(first, 600.0);
    }
    {
        SCOPED_TRACE("6159 hears 6158 in the room");
        this->ExpectHeard(second, 1000.0);
    }
}

// Caldrin's settings outlive its window: a login added on the Login(s)
// page of one run is in the engine when a second window on the same folders
// starts, and a phone registers as it with the password typed in run one.
using CaldrinScenarioTest = OperatorScenarioTest<CaldrinProgram>;
TEST_F(CaldrinScenarioTest, ALoginAddedInOneRunRegistersInTheNext) {
    auto& program = *this->program_;
    this->StartServer();
    ASSERT_TRUE(program.AddLogin("7001", "Kept-7001", false));
    program.Close();

    program.Open();
    const int32_t port = this->StartServer();
    ASSERT_EQ(program.Status(), program.RunningText());
    EXPECT_TRUE(program.HasLogin("7001"));
    EXPECT_EQ(this->SippRegister("7001", "Kept-7001", "register-digest.xml", port), 0);
    EXPECT_TRUE(this->StatusLogHas(program.RegisteredLine("7001")))
        << program.StatusLog().join('\n').toStdString();
    EXPECT_TRUE(WaitFor([&] { return program.TotalUsers() == 1; }, seconds(60)))
        << program.TotalUsers();
}

// Caldrin answers no hold request of a room call: 6158 puts its room call
// on hold and takes it off hold again, and it is still in the room, 6159
// hearing its tone at the end of the call (a granted hold takes the asking
// leg out of the room, and taking the call off hold does not bring it back).
TEST_F(CaldrinScenarioTest, TheRoomCallsHoldIsNotAnswered) {
    KIV_SKIP_UNLESS_BUILT(this->Ask(RoomFeature));
    auto& program = *this->program_;
    const int32_t port = this->StartServer();
    ASSERT_TRUE(MakeTone(this->folders_.work / "1000.wav", 1000));
    ASSERT_TRUE(MakeTone(this->folders_.work / "600.wav", 600));
    BaresipPhone holder;
    BaresipPhone listener;
    ASSERT_TRUE(this->StartPhone(holder, 6158, port, this->folders_.work / "1000.wav", false));
    ASSERT_TRUE(this->StartPhone(listener, 6159, port, this->folders_.work / "600.wav", false));
    ASSERT_TRUE(this->BothRegistered(6158, 6159));
    const std::string target =
        "/dial sip:" + program.SampleRoom().toStdString() + "@127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(holder.Command(target));
    ASSERT_TRUE(listener.Command(target));
    ASSERT_TRUE(WaitFor([&] { return program.TotalCalls() >= 2; }, seconds(60)))
        << program.ErrorLog().join('\n').toStdString();
    const auto said = [&](const std::string& text) {
        return WaitFor([&] { return holder.process.Output().find(text) != std::string::npos; },
                       seconds(10));
    };
    ASSERT_TRUE(said("Call established")) << holder.process.Output();
    ASSERT_TRUE(holder.Command("/hold"));
    ASSERT_TRUE(said("call: hold")) << holder.process.Output();
    WaitFor([] { return false; }, seconds(2));
    ASSERT_TRUE(holder.Command("/resume"));
    ASSERT_TRUE(said("call: resume")) << holder.process.Output();
    EXPECT_TRUE(this->TalkFor({&listener}, 4));
    EXPECT_EQ(program.TotalCalls(), 2);
    ASSERT_TRUE(listener.Command("/hangup"));
    ASSERT_TRUE(holder.Command("/hangup"));
    EXPECT_TRUE(WaitFor([&] { return program.TotalCalls() == 0; }, seconds(60)));
    holder.process.Kill();
    listener.process.Kill();
    SCOPED_TRACE("6159 hears 6158 in the room after the hold");
    this->ExpectHeardAtTheEnd(listener, 1000.0);
}

}  // namespace
}  // namespace kiv::test
