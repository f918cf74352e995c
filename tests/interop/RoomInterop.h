// What the room, wave and stealth host tests share: an engine created by class
// identifier whose host authorises registrations and answers every incoming
// call alone, and SIPp phones (room-caller.xml) whose media is a socket of the
// test. Each phone sends its own tone, made by sox as A-law, every 20 ms and
// keeps what it hears decoded to linear samples; Goertzel filters tell which
// tones a phone heard.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "brennic/KivTolvane.h"
#include "tests/interop/CallInterop.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/EngineHost.h"
#include "tests/support/RecordingEventSink.h"

namespace kiv::test {

constexpr DISPID kOnRegisterUser = 1;
constexpr DISPID kOnIncomingCall = 5;
constexpr DISPID kOnCallSessionConnected = 7;
constexpr DISPID kOnCallSessionClosed = 8;
constexpr DISPID kOnCallSessionPlayWaveDone = 33;
constexpr DISPID kOnConferenceRoomPlayWaveDone = 34;
constexpr DISPID kOnCallSessionDetectedAMD = 45;
constexpr DISPID kOnCallSessionRecordedPCM = 50;
constexpr DISPID kOnConferenceRoomRecordedPCM = 51;

// The engine library under test (BRENNIC_LIBRARY).
std::string EngineLibrary();
// The linear sample of an A-law byte (G.711).
int16_t AlawToLinear(uint8_t a);
// The amplitude of the frequency's sine in the samples (Goertzel).
double ToneAmplitude(const std::vector<int16_t>& samples, double frequency);
// The 16-bit samples of a wave file's data chunk (empty when unreadable).
std::vector<int16_t> ReadWaveSamples(const std::string& path);
// A recording paused at paused_at, resumed at resumed_at and stopped at
// stopped_at handed out `after` bytes of 8 kHz 16-bit PCM after the resume:
// no more than the time from the resume to the stop holds, with half the
// paused time as room for media steps a busy machine made late. More, and
// the recording went on while paused.
void ExpectNothingRecordedWhilePaused(size_t after, std::chrono::steady_clock::time_point paused_at,
                                      std::chrono::steady_clock::time_point resumed_at,
                                      std::chrono::steady_clock::time_point stopped_at);

struct Phone {
    std::string user;
    double frequency = 0;  // of the tone it sends; 0 sends silence
    ChildProcess sipp;
    RtpEndpoint rtp;
    std::string log_path;
    std::string tone;  // A-law bytes
    size_t tone_pos = 0;
    uint16_t server_port = 0;
    LONG session = 0;
    std::vector<int16_t> heard;
    // The longest time in the last talk between two of its frames, or from
    // its last frame to the talk's end: more than 20 ms where a busy machine
    // held the test's sending back.
    std::chrono::milliseconds longest_send_gap{0};
    // A speaking phone (speaking-caller.xml) plays this mu-law wave from
    // SIPp's own media port instead of the test's tone.
    std::string speech;
};

// The failure of a check that no talk of TalkSteadily went steadily.
inline constexpr const char* kHeldBackEveryTime = "the machine held the phones back in every talk";

class RoomHostTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A phone registered as user calling the engine; it is answered and in a
    // session of its own once this returns true. A phone given a speech file
    // first speaks it instead.
    bool Connect(Phone& phone, const std::string& user, double frequency);
    // Every phone sends its tone and listens for the time; what each heard
    // during it replaces what it heard before (the first 300 ms are dropped:
    // the jitter buffers fill and the graph settles). Each of the listeners
    // (phones that receive for the whole talk) must have heard as much as
    // the time would give them: on a busy machine, where the room's audio
    // comes late, the talk goes on until they have, up to ten times as long.
    // With none named, each phone that has heard anything is a listener.
    void Talk(const std::vector<Phone*>& phones, std::chrono::milliseconds time,
              const std::vector<const Phone*>& listeners = {});
    // Talks, and talks again while the machine held the phones back for
    // longer than a jitter buffer bridges: such a talk has stretches where
    // the phones themselves were silent, and what they heard of each other
    // says nothing of what the engine passes on. False when every try was
    // held back (bounded).
    bool TalkSteadily(const std::vector<Phone*>& phones, std::chrono::milliseconds time,
                      const std::vector<const Phone*>& listeners = {});
    bool Hears(const Phone& phone, double frequency) const;
    bool Silent(const Phone& phone, double frequency) const;
    // A sox-made wave file (8 kHz, 16-bit, mono) of a sine of that length.
    std::string MakeToneWave(const std::string& name, double frequency, double seconds);
    // espeak-ng's words as mu-law at 8 kHz, after lead seconds of silence and
    // followed by tail seconds of it.
    std::string MakeSpeech(const std::string& name, const std::string& words, double lead,
                           double tail);
    // SIPp as the phone, on SIP and media ports found free now.
    bool StartPhone(Phone& phone, const std::string& sipp, const std::string& scenario,
                    const std::string& work, const std::string& label);
    // Pumps until the phone's call is connected and its server port known,
    // or the phone ends (bounded).
    bool WaitConnected(Phone& phone);

    VARIANT_BOOL Bool(const std::function<HRESULT(VARIANT_BOOL*)>& call);
    LONG Long(const std::function<HRESULT(LONG*)>& call);
    LONG LastError();

    EngineHost host_{EngineLibrary()};
    ComPtr<IKivTolvane> engine_;
    ComPtr<RecordingEventSink> sink_;
    uint16_t port_ = 0;
    std::string dir_;
    std::vector<Phone*> started_;
};

// A BSTR of the text, freed when the holder goes.
class Bstr {
  public:
    explicit Bstr(const std::string& text);
    ~Bstr();
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return value_; }

  private:
    BSTR value_;
};

}  // namespace kiv::test
