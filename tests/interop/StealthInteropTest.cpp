// Stealth listening through the whole engine: erin's call is a supervisor's
// session registered with AddStealthListener for the user bob; SIPp phones
// call in and are answered alone, each with its own sox-made tone, and the
// test hears what each phone hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interop/RoomInterop.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;

constexpr double kAlice = 600;
constexpr double kBob = 1000;
constexpr double kBobAgain = 1400;
constexpr double kCarol = 2600;
constexpr double kErin = 1800;

class StealthInteropTest : public RoomHostTest {
  protected:
    VARIANT_BOOL Listen(const Phone& listener, const std::string& peer, LONG voice_type = 102) {
        Bstr name(peer);
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->AddStealthListener(listener.session, 3001, name, voice_type, r);
        });
    }

    Phone alice_;
    Phone bob_;
    Phone bob_again_;
    Phone carol_;
    Phone erin_;
};

// Registered before bob calls (as "Bob"), erin hears both sides of bob's
// call and neither side hears her; a further call of bob's while the first is
// up takes her along.
TEST_F(StealthInteropTest, TheListenerHearsBothSidesOfTheWatchedUsersCallsUnheard) {
    ASSERT_TRUE(Connect(erin_, "erin", kErin));
    ASSERT_EQ(Listen(erin_, "Bob"), 1);
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    // Alice's leg joins bob's session: the two talk.
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->MoveCall(alice_.session, 0, bob_.session, r);
              }),
              1);
    alice_.session = 0;
    ASSERT_TRUE(
        TalkSteadily({&alice_, &bob_, &erin_}, milliseconds(1500), {&alice_, &bob_, &erin_}))
        << kHeldBackEveryTime;
    EXPECT_TRUE(Hears(erin_, kAlice)) << ToneAmplitude(erin_.heard, kAlice);
    EXPECT_TRUE(Hears(erin_, kBob)) << ToneAmplitude(erin_.heard, kBob);
    EXPECT_TRUE(Hears(alice_, kBob))
        << ToneAmplitude(alice_.heard, kBob) << " in " << alice_.heard.size() << " samples";
    EXPECT_TRUE(Hears(bob_, kAlice))
        << ToneAmplitude(bob_.heard, kAlice) << " in " << bob_.heard.size() << " samples";
    EXPECT_TRUE(Silent(alice_, kErin)) << ToneAmplitude(alice_.heard, kErin);
    EXPECT_TRUE(Silent(bob_, kErin)) << ToneAmplitude(bob_.heard, kErin);

    // Bob calls again while his first call is up: erin joins that call.
    ASSERT_TRUE(Connect(bob_again_, "bob", kBobAgain));
    ASSERT_TRUE(TalkSteadily({&alice_, &bob_, &bob_again_, &erin_}, milliseconds(1500), {&erin_}))
        << kHeldBackEveryTime;
    EXPECT_TRUE(Hears(erin_, kBobAgain)) << ToneAmplitude(erin_.heard, kBobAgain);
    EXPECT_TRUE(Silent(bob_again_, kErin)) << ToneAmplitude(bob_again_.heard, kErin);
}

// Registered while bob's call is up, erin joins it at once; registered again
// for carol, she follows carol's next call and not bob's.
TEST_F(StealthInteropTest, ARegistrationJoinsAtOnceAndASecondOneMovesTheListener) {
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_TRUE(Connect(erin_, "erin", kErin));
    ASSERT_TRUE(TalkSteadily({&bob_, &erin_}, milliseconds(1000))) << kHeldBackEveryTime;
    EXPECT_TRUE(Silent(erin_, kBob));
    ASSERT_EQ(Listen(erin_, "bob"), 1);
    ASSERT_TRUE(TalkSteadily({&bob_, &erin_}, milliseconds(1500), {&erin_})) << kHeldBackEveryTime;
    EXPECT_TRUE(Hears(erin_, kBob)) << ToneAmplitude(erin_.heard, kBob);
    EXPECT_TRUE(Silent(bob_, kErin)) << ToneAmplitude(bob_.heard, kErin);

    ASSERT_EQ(Listen(erin_, "carol"), 1);
    ASSERT_TRUE(Connect(carol_, "carol", kCarol));
    ASSERT_TRUE(TalkSteadily({&bob_, &carol_, &erin_}, milliseconds(1500), {&erin_}))
        << kHeldBackEveryTime;
    EXPECT_TRUE(Hears(erin_, kCarol)) << ToneAmplitude(erin_.heard, kCarol);
    ASSERT_TRUE(Connect(bob_again_, "bob", kBobAgain));
    ASSERT_TRUE(TalkSteadily({&bob_, &bob_again_, &carol_, &erin_}, milliseconds(1500), {&erin_}))
        << kHeldBackEveryTime;
    EXPECT_TRUE(Silent(erin_, kBobAgain)) << ToneAmplitude(erin_.heard, kBobAgain);
    EXPECT_TRUE(Hears(erin_, kCarol)) << ToneAmplitude(erin_.heard, kCarol);
}

// Joined with voice type 100 (as the operator programs register their
// listeners), whose audio a room would give everyone, erin still hears both
// sides of bob's call and neither side hears her.
TEST_F(StealthInteropTest, AListenerJoinedWithTheOrdinaryVoiceTypeIsNotHeardEither) {
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_EQ(Bool([&](VARIANT_BOOL* r) {
                  return engine_->MoveCall(alice_.session, 0, bob_.session, r);
              }),
              1);
    alice_.session = 0;
    ASSERT_TRUE(Connect(erin_, "erin", kErin));
    ASSERT_EQ(Listen(erin_, "bob", 100), 1);
    ASSERT_TRUE(
        TalkSteadily({&alice_, &bob_, &erin_}, milliseconds(1500), {&alice_, &bob_, &erin_}))
        << kHeldBackEveryTime;
    EXPECT_TRUE(Hears(erin_, kAlice)) << ToneAmplitude(erin_.heard, kAlice);
    EXPECT_TRUE(Hears(erin_, kBob)) << ToneAmplitude(erin_.heard, kBob);
    EXPECT_TRUE(Hears(alice_, kBob))
        << ToneAmplitude(alice_.heard, kBob) << " in " << alice_.heard.size() << " samples";
    EXPECT_TRUE(Hears(bob_, kAlice))
        << ToneAmplitude(bob_.heard, kAlice) << " in " << bob_.heard.size() << " samples";
    EXPECT_TRUE(Silent(alice_, kErin)) << ToneAmplitude(alice_.heard, kErin);
    EXPECT_TRUE(Silent(bob_, kErin)) << ToneAmplitude(bob_.heard, kErin);
}

}  // namespace
}  // namespace kiv::test
