// Conference rooms through the whole engine: SIPp phones call in, the host
// answers each alone and puts the sessions into room "Sales"; every phone
// sends its own sox-made tone and the test hears what each phone hears.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/interop/RoomInterop.h"

namespace kiv::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kAlice = 600;
constexpr double kBob = 1000;
constexpr double kCarol = 1400;

class ConfRoomInteropTest : public RoomHostTest {
  protected:
    VARIANT_BOOL Open(const std::string& name) {
        Bstr room(name);
        return Bool([&](VARIANT_BOOL* r) { return engine_->OpenConferenceRoom(room, r); });
    }
    VARIANT_BOOL Add(const std::string& name, const Phone& phone, LONG voice_type) {
        Bstr room(name);
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->AddCallSessionToConferenceRoom(room, phone.session, voice_type, r);
        });
    }
    VARIANT_BOOL Remove(const Phone& phone) {
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->RemoveCallSessionFromConferenceRoom(phone.session, r);
        });
    }
    void Close(const std::string& name) {
        Bstr room(name);
        engine_->CloseConferenceRoom(room);
    }
    VARIANT_BOOL Adjust(const Phone& phone, LONG channel, LONG voice_type) {
        return Bool([&](VARIANT_BOOL* r) {
            return engine_->AdjustCallSessionVoiceType(phone.session, channel, voice_type, r);
        });
    }
    // Who hears whom, one row per phone: the tones it must hear; every other
    // tone of the three, its own among them, it must not.
    void ExpectHearing(const std::vector<Phone*>& phones,
                       const std::vector<std::vector<double>>& heard) {
        Talk(phones, milliseconds(1500));
        for (size_t i = 0; i < phones.size(); ++i) {
            SCOPED_TRACE(phones[i]->user);
            for (double f : {kAlice, kBob, kCarol}) {
                SCOPED_TRACE(f);
                const bool expected =
                    std::find(heard[i].begin(), heard[i].end(), f) != heard[i].end();
                if (expected) {
                    EXPECT_TRUE(Hears(*phones[i], f)) << ToneAmplitude(phones[i]->heard, f);
                } else {
                    EXPECT_TRUE(Silent(*phones[i], f)) << ToneAmplitude(phones[i]->heard, f);
                }
            }
        }
    }

    Phone alice_;
    Phone bob_;
    Phone carol_;
};

// Three callers in "Sales": who hears whom follows the voice types (a 100
// member does not hear a 102 member; 101 and 102 hear everyone; nobody hears
// himself), through adds and changes on one channel and on -1; then the room
// loses its members one way after the other.
TEST_F(ConfRoomInteropTest, MembersHearEachOtherByTheirVoiceTypesAndLeaveTheRoomEveryWay) {
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_TRUE(Connect(carol_, "carol", kCarol));
    const std::vector<Phone*> all = {&alice_, &bob_, &carol_};
    // Each alone in its own session hears nothing of the others.
    ExpectHearing(all, {{}, {}, {}});

    ASSERT_EQ(Open("Sales"), 1);
    struct Row {
        const char* what;
        std::function<void()> change;
        std::vector<std::vector<double>> heard;  // alice, bob, carol
    };
    const Row rows[] = {
        {"added as 100, 101 and 102",
         [&] {
             ASSERT_EQ(Add("Sales", alice_, 100), 1);
             ASSERT_EQ(Add("sales", bob_, 101), 1);
             ASSERT_EQ(Add("SALES", carol_, 102), 1);
         },
         {{kBob}, {kAlice, kCarol}, {kAlice, kBob}}},
        {"carol made 100 on -1",
         [&] { ASSERT_EQ(Adjust(carol_, -1, 100), 1); },
         {{kBob, kCarol}, {kAlice, kCarol}, {kAlice, kBob}}},
        {"alice made 102 on channel 0",
         [&] { ASSERT_EQ(Adjust(alice_, 0, 102), 1); },
         {{kBob, kCarol}, {kAlice, kCarol}, {kBob}}},
        {"all three 100",
         [&] {
             ASSERT_EQ(Adjust(alice_, -1, 100), 1);
             ASSERT_EQ(Adjust(bob_, 0, 100), 1);
         },
         {{kBob, kCarol}, {kAlice, kCarol}, {kAlice, kBob}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.change();
        ExpectHearing(all, row.heard);
    }

    // Taken out of the room, alice's session is outside any media session:
    // she hears nobody and nobody hears her.
    ASSERT_EQ(Remove(alice_), 1);
    ExpectHearing(all, {{}, {kCarol}, {kBob}});
    EXPECT_EQ(Remove(alice_), 0);
    EXPECT_EQ(LastError(), 253);

    // Bob's session closes: it leaves the room.
    VARIANT_BOOL ok = 0;
    engine_->CloseCallSession(bob_.session, &ok);
    ASSERT_TRUE(PumpFor([&] { return !bob_.sipp.Running(); }, seconds(10)));
    EXPECT_EQ(bob_.sipp.Wait(seconds(5)), 0) << bob_.sipp.Output();
    EXPECT_EQ(Remove(bob_), 0);
    EXPECT_EQ(LastError(), 253);
    bob_.session = 0;

    // Closing the room leaves carol's session up, outside any media session.
    Close("Sales");
    EXPECT_EQ(Long([&](LONG* r) { return engine_->GetConferenceRoomCount(r); }), 0);
    ExpectHearing({&alice_, &carol_}, {{}, {}});
    EXPECT_TRUE(carol_.sipp.Running());
    EXPECT_EQ(Remove(carol_), 0);
    EXPECT_EQ(LastError(), 253);
    // Closing it again, or any unknown room, does nothing.
    Close("Sales");
    EXPECT_TRUE(carol_.sipp.Running());
}

// A session added to a second room moves there: closing the first room
// leaves it sounding in the second; closing the second takes it out.
TEST_F(ConfRoomInteropTest, ASessionAddedToASecondRoomSoundsThereUntilThatRoomCloses) {
    ASSERT_TRUE(Connect(alice_, "alice", kAlice));
    ASSERT_TRUE(Connect(bob_, "bob", kBob));
    ASSERT_EQ(Open("A"), 1);
    ASSERT_EQ(Open("B"), 1);
    ASSERT_EQ(Add("B", bob_, 100), 1);
    ASSERT_EQ(Add("A", alice_, 100), 1);
    ASSERT_EQ(Add("B", alice_, 100), 1);
    Close("A");
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_TRUE(Hears(bob_, kAlice)) << ToneAmplitude(bob_.heard, kAlice);
    EXPECT_TRUE(Hears(alice_, kBob)) << ToneAmplitude(alice_.heard, kBob);
    Close("B");
    Talk({&alice_, &bob_}, milliseconds(1500));
    EXPECT_TRUE(Silent(bob_, kAlice)) << ToneAmplitude(bob_.heard, kAlice);
    EXPECT_TRUE(Silent(alice_, kBob)) << ToneAmplitude(alice_.heard, kBob);
    EXPECT_EQ(Remove(alice_), 0);
    EXPECT_EQ(LastError(), 253);
}

}  // namespace
}  // namespace kiv::test
