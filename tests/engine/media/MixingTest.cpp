// The conference mixer stepped by hand: each member's far end sends a
// constant level, and what each member is sent (its call recording, which
// hears exactly what the call sends) shows what it hears.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/media/CallObject.h"
#include "engine/media/MediaCommands.h"
#include "engine/media/RecordWriteThread.h"
#include "engine/media/SessionObject.h"
#include "engine/media/codecs/CodecTables.h"
#include "engine/media/codecs/G711Codec.h"
#include "tests/engine/media/MediaTestHarness.h"

namespace kiv::test {
namespace {

// Recorded blocks by the id they are reported under.
class Recordings : public kiv::RecordedPcmSink {
  public:
    void PostRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                         int32_t length) override {
        std::lock_guard lock(mu_);
        auto& out = samples_[call_id != -1 ? call_id : 1000 + session_id];
        const auto* s = reinterpret_cast<const int16_t*>(pcm.get());
        out.insert(out.end(), s, s + length / 2);
    }
    std::vector<int16_t> Of(int32_t key) {
        std::lock_guard lock(mu_);
        return samples_[key];
    }

  private:
    std::mutex mu_;
    std::map<int32_t, std::vector<int16_t>> samples_;
};

// A room of calls whose far ends send constant levels.
class Room {
  public:
    Room() {
        thread_.SetSink(&recordings_);
        thread_.Start();
    }
    ~Room() {
        for (auto& [id, call] : calls_) {
            if (call->GetSession()) Leave(id);
            thread_.CloseWriter(call->StopRecording());
        }
        thread_.Stop();
    }

    // A call that joins with a voice type; its far end sends the level
    // (as a mu-law code; level 0 sends nothing).
    void Join(int32_t id, int32_t voice_type, int16_t level) {
        auto& call = calls_[id];
        if (!call) {
            call = std::make_unique<CCallObject>(id, static_cast<uint32_t>(id), nullptr);
            CAudioCodecList codecs;
            codecs.Add(kiv::kCodecPCMU, 0);
            call->StartAudio(0, RtpPeer::LoopbackIp(), 4000, codecs, 101);
            call->StartRecording(thread_.OpenWriter("", -1, id), &thread_);
        }
        levels_[id] = level;
        session_.AddCall(call.get());
        call->AttachToSession(&session_, voice_type);
        // Enough buffered for the jitter buffer to start playing.
        for (int i = 0; i < 10; ++i) Send(id);
    }
    void Leave(int32_t id) {
        CCallObject* call = calls_[id].get();
        session_.RemoveCall(call);
        call->DetachFromSession();
    }
    void SetLevel(int32_t id, int16_t level) { levels_[id] = level; }
    void RecordSession() { session_.RecordStart(thread_.OpenWriter("", 1, -1), &thread_); }

    // 20 ms: a packet from every far end that sends, then two steps.
    void Run(int packets) {
        for (int k = 0; k < packets; ++k) {
            for (auto& [id, call] : calls_) {
                if (call->GetSession() && levels_[id] != 0) Send(id);
            }
            session_.Step();
            session_.Step();
        }
    }

    // The level the engine decodes for a far end's level.
    static int16_t Heard(int16_t level) { return kiv::UlawToLinear(kiv::LinearToUlaw(level)); }

    // The last samples a call was sent (what it hears), flushed out.
    std::vector<int16_t> Tail(int32_t id, size_t count) {
        CCallObject* call = calls_[id].get();
        thread_.CloseWriter(call->StopRecording());
        const auto all = recordings_.Of(id);
        call->StartRecording(thread_.OpenWriter("", -1, id), &thread_);
        return Last(all, count);
    }
    std::vector<int16_t> SessionTail(size_t count) {
        thread_.CloseWriter(session_.RecordStop());
        const auto all = recordings_.Of(1001);
        session_.RecordStart(thread_.OpenWriter("", 1, -1), &thread_);
        return Last(all, count);
    }

    CSessionObject& Session() { return session_; }
    CCallObject& Call(int32_t id) { return *calls_[id]; }

  private:
    static std::vector<int16_t> Last(const std::vector<int16_t>& all, size_t count) {
        if (all.size() < count) return all;
        return std::vector<int16_t>(all.end() - static_cast<std::ptrdiff_t>(count), all.end());
    }
    void Send(int32_t id) {
        CCallObject* call = calls_[id].get();
        const std::vector<uint8_t> payload(160, kiv::LinearToUlaw(levels_[id]));
        const auto packet =
            MakeRtp(0, sequence_[id], timestamp_[id], static_cast<uint32_t>(id), payload);
        ++sequence_[id];
        timestamp_[id] += 160;
        auto frame = std::make_unique<CAudioFrameRx>(call);
        if (frame->SetPacket(packet.data(), static_cast<int32_t>(packet.size()))) {
            session_.OnCallFrame(call, *frame);
        }
    }

    Recordings recordings_;
    CRecordWriteThread thread_;
    CSessionObject session_{1};
    std::map<int32_t, std::unique_ptr<CCallObject>> calls_;
    std::map<int32_t, int16_t> levels_;
    std::map<int32_t, uint16_t> sequence_;
    std::map<int32_t, uint32_t> timestamp_;
};

// Every sample of the tail is the value.
::testing::AssertionResult AllAre(const std::vector<int16_t>& tail, int value) {
    if (tail.size() < 400)
        return ::testing::AssertionFailure() << "only " << tail.size() << " samples";
    for (size_t i = 0; i < tail.size(); ++i) {
        if (tail[i] != value) {
            return ::testing::AssertionFailure()
                   << "sample " << i << " is " << tail[i] << ", not " << value;
        }
    }
    return ::testing::AssertionSuccess();
}

struct MixCase {
    const char* name;
    std::function<void(Room&)> run;
};

const int16_t kA = Room::Heard(1000), kB = Room::Heard(2000), kC = Room::Heard(4000);

const MixCase kMixCases[] = {
    {"three 100 calls: each hears the sum of the other two",
     [](Room& r) {
         r.Join(1, 100, 1000);
         r.Join(2, 100, 2000);
         r.Join(3, 100, 4000);
         r.Run(60);
         EXPECT_TRUE(AllAre(r.Tail(1, 800), kB + kC));
         EXPECT_TRUE(AllAre(r.Tail(2, 800), kA + kC));
         EXPECT_TRUE(AllAre(r.Tail(3, 800), kA + kB));
         EXPECT_EQ(r.Call(1).GetBridgeState(), kBridgeConference);
     }},
    {"two at full scale: the third hears the clamped sum, the two hear each other whole",
     [](Room& r) {
         r.Join(1, 100, 32767);
         r.Join(2, 100, 32767);
         r.Join(3, 100, -1000);
         r.Run(60);
         const int full = Room::Heard(32767);
         EXPECT_TRUE(AllAre(r.Tail(3, 800), 32767));
         // The sum saturates only once the call's own part is out: clamped
         // first, the speakers would hear 32767 - full - 1000.
         EXPECT_TRUE(AllAre(r.Tail(1, 800), full + Room::Heard(-1000)));
         EXPECT_TRUE(AllAre(r.Tail(2, 800), full + Room::Heard(-1000)));
     }},
    {"voice types: 100 hears 100 and 101, 101 and 102 hear everyone else",
     [](Room& r) {
         r.Join(1, kVoiceTypeNormal, 1000);
         r.Join(2, kVoiceTypeListenAll, 2000);
         r.Join(3, kVoiceTypeHidden, 4000);
         r.Run(60);
         EXPECT_TRUE(AllAre(r.Tail(1, 800), kB));
         EXPECT_TRUE(AllAre(r.Tail(2, 800), kA + kC));
         EXPECT_TRUE(AllAre(r.Tail(3, 800), kA + kB));
     }},
    {"a voice type outside 100-102 is in no mix and hears mix B whole",
     [](Room& r) {
         r.Join(1, 100, 1000);
         r.Join(2, 102, 2000);
         r.Join(3, 250, 4000);
         r.Run(60);
         // Not its own voice inverted: mix B without anything taken out.
         EXPECT_TRUE(AllAre(r.Tail(3, 800), kA + kB));
         EXPECT_TRUE(AllAre(r.Tail(1, 800), 0));
         EXPECT_TRUE(AllAre(r.Tail(2, 800), kA));
     }},
    {"a member whose jitter buffer is empty contributes nothing and hears the whole mix",
     [](Room& r) {
         r.Join(1, 100, 1000);
         r.Join(2, 100, 2000);
         r.Join(3, 100, 4000);
         r.Run(30);
         r.SetLevel(3, 0);  // its far end stops sending
         r.Run(60);
         EXPECT_TRUE(AllAre(r.Tail(3, 800), kA + kB));
         EXPECT_TRUE(AllAre(r.Tail(1, 800), kB));
     }},
    {"the recording of a room is mix B",
     [](Room& r) {
         r.RecordSession();
         r.Join(1, 100, 1000);
         r.Join(2, 101, 2000);
         r.Join(3, 102, 4000);
         r.Run(60);
         EXPECT_TRUE(AllAre(r.SessionTail(800), kA + kB + kC));
     }},
    {"a session growing from two to three calls and back to two",
     [](Room& r) {
         r.Join(1, 100, 1000);
         r.Join(2, 100, 2000);
         r.Run(30);
         EXPECT_TRUE(AllAre(r.Tail(1, 800), kB));
         EXPECT_EQ(r.Call(1).GetBridgeState(), kBridgePassThrough);
         r.Join(3, 100, 4000);
         r.Run(30);
         EXPECT_TRUE(AllAre(r.Tail(1, 800), kB + kC));
         EXPECT_TRUE(AllAre(r.Tail(3, 800), kA + kB));
         r.Leave(2);
         r.Run(30);
         EXPECT_TRUE(AllAre(r.Tail(1, 800), kC));
         EXPECT_TRUE(AllAre(r.Tail(3, 800), kA));
         EXPECT_EQ(r.Session().GetCallCount(), 2);
     }},
};

TEST(MixingTest, EdgeCases) {
    for (const MixCase& c : kMixCases) {
        SCOPED_TRACE(c.name);
        Room room;
        c.run(room);
    }
}

}  // namespace
}  // namespace kiv::test
