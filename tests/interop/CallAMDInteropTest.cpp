// Answering-machine detection through the whole engine: SIPp phones call in,
// are answered alone and, after some seconds of silence, speak with
// rtp_stream what espeak-ng said: a short "Hello?" and then silence is a
// person; a greeting of several seconds is a machine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interop/RoomInterop.h"

namespace kiv::test {
namespace {

using std::chrono::seconds;

// Spoken without a stop: about eight seconds with no pause of half a second.
constexpr const char* kGreeting =
    "Hello you have reached the sales office of Brennic and nobody can take your call right "
    "now so please leave your name and your number and a short message after the tone";

class CallAMDInteropTest : public RoomHostTest {
  protected:
    VARIANT_BOOL Detect(LONG session, LONG channel) {
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->CallSessionDetectAMD(session, channel, -1, 4000, 500, 1, r);
        });
    }
    // The verdicts so far, by channel, for the session.
    std::vector<FiredEvent> Verdicts(LONG session) const {
        std::vector<FiredEvent> out;
        for (const FiredEvent& e : sink_->Of(kOnCallSessionDetectedAMD)) {
            if (e.args[0] == std::to_string(session)) out.push_back(e);
        }
        return out;
    }
    static bool Human(const FiredEvent& verdict) { return verdict.args[2] != "0"; }

    Phone alice_;
    Phone bob_;
};

TEST_F(CallAMDInteropTest, AShortHelloIsAPersonAndALongGreetingAMachine) {
    // The hello waits three seconds, so detection is on before it; the
    // greeting starts at once and is still going when detection starts.
    struct Row {
        const char* what;
        const char* words;
        double lead;
        double tail;
        bool human;
    };
    const Row rows[] = {
        {"a short hello, then silence", "Hello?", 3, 6, true},
        {"a greeting of several seconds", kGreeting, 0, 2, false},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Phone& phone = n == 0 ? alice_ : bob_;
        const std::string user = n == 0 ? "alice" : "bob";
        ++n;
        phone.speech = MakeSpeech(user, row.words, row.lead, row.tail);
        ASSERT_TRUE(Connect(phone, user, 0));
        ASSERT_EQ(Detect(phone.session, 0), 1);
        ASSERT_TRUE(PumpFor([&] { return !Verdicts(phone.session).empty(); }, seconds(20)));
        const auto verdicts = Verdicts(phone.session);
        ASSERT_EQ(verdicts.size(), 1u);
        EXPECT_EQ(verdicts[0].args[1], "0");
        EXPECT_EQ(Human(verdicts[0]), row.human);
    }
}

// With -1 detection runs on both legs: each gets its own verdict; an unknown
// session fails with 222.
TEST_F(CallAMDInteropTest, DetectionOnBothLegsGivesEachLegItsVerdict) {
    alice_.speech = MakeSpeech("alice", "Hello?", 5, 6);
    bob_.speech = MakeSpeech("bob", kGreeting, 0, 2);
    ASSERT_TRUE(Connect(alice_, "alice", 0));
    ASSERT_TRUE(Connect(bob_, "bob", 0));
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->MoveCall(bob_.session, 0, alice_.session, r);
              }),
              1);
    bob_.session = 0;
    const LONG session = alice_.session;
    ASSERT_EQ(Detect(session, -1), 1);
    ASSERT_TRUE(PumpFor([&] { return Verdicts(session).size() >= 2; }, seconds(25)));
    const auto verdicts = Verdicts(session);
    ASSERT_EQ(verdicts.size(), 2u);
    for (const FiredEvent& verdict : verdicts) {
        SCOPED_TRACE(verdict.args[1]);
        EXPECT_EQ(Human(verdict), verdict.args[1] == "0");  // alice on 0, bob on 1
    }
    EXPECT_NE(verdicts[0].args[1], verdicts[1].args[1]);

    EXPECT_EQ(Detect(987654, -1), 0);
    EXPECT_EQ(LastError(), 222);
    EXPECT_EQ(Detect(987654, 0), 0);
    EXPECT_EQ(LastError(), 251);
}

}  // namespace
}  // namespace kiv::test
