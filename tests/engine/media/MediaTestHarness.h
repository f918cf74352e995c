// Test harness of the media core: an engine thread that runs test code,
// a media entrance that records its events, RTP peers on 127.0.0.1 and the
// signal checks the bridge tests make at the far peer.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/frame/KivThreadUI.h"
#include "engine/media/MediaObjectLib.h"
#include "engine/media/PacketRTP.h"

class CAudioCodecPool;
class CCallPoolObject;
class CPlayWaveFile;
class CSessionPoolObject;

namespace kiv::test {

using Clock = std::chrono::steady_clock;

// Stands in for the engine thread: runs test code on a worker thread, waiting,
// after whatever was posted to the thread before (media events).
class EngineThread : public CKivThreadUI {
  public:
    EngineThread();
    ~EngineThread() override;
    void Run(const std::function<void()>& fn);
    void OnThreadMessage(int32_t id, void* first, void* second) override;
};

struct DigitEvent {
    int32_t call_id;
    int32_t digit;
    bool with_session;
};

struct VoiceLostEvent {
    int32_t call_id;
    Clock::time_point at;
};

struct AmdEvent {
    int32_t call_id;
    bool is_human;
    Clock::time_point at;
};

struct WaveDoneEvent {
    CPlayWaveFile* wave;
    int32_t session_id;  // -1: none
    int32_t call_id;     // -1: none
};

struct RecordedPcmEvent {
    int32_t session_id;
    int32_t call_id;
    std::vector<int16_t> samples;
};

// The media entrance with its event slots recorded (they run on the engine thread).
class RecordingMediaLib : public CMediaObjectLib {
  public:
    void OnDigitDetected(CSessionPoolObject* session, CCallPoolObject* call,
                         int32_t digit) override;
    void OnVoiceLost(CCallPoolObject* call) override;
    void OnDetectedAMD(CCallPoolObject* call, bool is_human) override;
    void OnPlayWaveDone(CPlayWaveFile* wave, CSessionPoolObject* session,
                        CCallPoolObject* call) override;
    void OnRecordedPCM(int32_t session_id, int32_t call_id, std::unique_ptr<uint8_t[]> pcm,
                       int32_t length) override;

    std::vector<DigitEvent> Digits() const;
    std::vector<VoiceLostEvent> VoiceLost() const;
    std::vector<AmdEvent> DetectedAMD() const;
    std::vector<WaveDoneEvent> WavesDone() const;
    std::vector<RecordedPcmEvent> RecordedPcm() const;
    // Every recorded sample of one session or call, in the order of the events.
    std::vector<int16_t> RecordedSamples(int32_t session_id, int32_t call_id) const;

  private:
    mutable std::mutex mu_;
    std::vector<DigitEvent> digits_;
    std::vector<VoiceLostEvent> voice_lost_;
    std::vector<AmdEvent> amd_;
    std::vector<WaveDoneEvent> waves_done_;
    std::vector<RecordedPcmEvent> recorded_;
};

struct ReceivedPacket {
    std::vector<uint8_t> data;
    Clock::time_point at;
    uint16_t from_port = 0;
    kiv::HeaderRTP header;
    bool valid = false;
    const uint8_t* Payload() const { return data.data() + header.payload_position; }
};

// A UDP endpoint on 127.0.0.1 with a receiving thread and a paced sender.
class RtpPeer {
  public:
    // Bound to a free port of the loopback address given (127.0.0.x).
    explicit RtpPeer(const char* ip = "127.0.0.1");
    ~RtpPeer();
    RtpPeer(const RtpPeer&) = delete;
    RtpPeer& operator=(const RtpPeer&) = delete;

    uint16_t Port() const { return port_; }
    uint32_t Ip() const { return ip_; }  // network order
    static uint32_t LoopbackIp();

    void SendTo(uint16_t port, const std::vector<uint8_t>& packet);
    std::vector<ReceivedPacket> Received() const;
    size_t Count() const;
    void Clear();

    // Sends make(i) for i in 0..count-1 to the port, one every interval, on
    // absolute deadlines, from a thread of its own; an empty packet is a
    // slot in which nothing is sent.
    void StartStream(uint16_t to_port, int count, std::chrono::microseconds interval,
                     std::function<std::vector<uint8_t>(int)> make);
    void WaitStream();
    Clock::time_point LastSent() const;
    // When each packet of the last stream left, in order (a slot without a
    // packet has none): a test sees from them where a busy machine held its
    // sender back.
    std::vector<Clock::time_point> StreamSent() const;
    // The longest time in ms between two packets of the last stream leaving:
    // the interval on a quiet machine, more where a busy one held the sender.
    double LongestStreamGapMs() const;
    // Returns once every datagram that reached the peer before the call is
    // in Received(): a marker sent to itself queues behind them and is not
    // recorded. False when the marker does not come back in time.
    bool Flush();

  private:
    void ReceiveLoop();

    int fd_ = -1;
    uint32_t ip_ = 0;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    uint64_t flush_sent_ = 0;
    std::atomic<uint64_t> flush_seen_{0};
    std::thread receiver_;
    std::thread sender_;
    mutable std::mutex mu_;
    std::vector<ReceivedPacket> received_;
    std::atomic<int64_t> last_sent_ns_{0};
    std::vector<Clock::time_point> stream_sent_;  // under mu_
};

std::vector<uint8_t> MakeRtp(int32_t payload_type, uint16_t sequence, uint32_t timestamp,
                             uint32_t ssrc, const std::vector<uint8_t>& payload,
                             bool marker = false);

// A sine tone of 16-bit samples, starting at sample index first.
std::vector<int16_t> Tone(double frequency, double amplitude, int first, int count);
double RmsDbfs(const std::vector<int16_t>& samples);
// The share (0..1) of the signal's energy at one frequency (Goertzel).
double ToneShare(const std::vector<int16_t>& samples, double frequency);
// The frequency from the count of rising zero crossings.
double ZeroCrossingFrequency(const std::vector<int16_t>& samples);

// A stream of a 1 kHz tone in one codec: packet i carries samples_per_packet
// samples from sample i x samples_per_packet on.
class ToneStream {
  public:
    ToneStream(int32_t codec, int32_t samples_per_packet, double amplitude);
    ~ToneStream();
    std::vector<uint8_t> Packet(int index);

  private:
    int32_t codec_;
    int32_t samples_;
    double amplitude_;
    uint32_t ssrc_;
    std::mutex mu_;
    std::unique_ptr<::CAudioCodecPool> pool_;
};

// The decoded voice of received packets of one codec, in arrival order;
// other payload types are skipped.
std::vector<int16_t> DecodeVoice(const std::vector<ReceivedPacket>& packets, int32_t codec);

// A media core opened on an engine thread, with helpers to make calls towards peers.
class MediaBench {
  public:
    explicit MediaBench(int32_t threads = 2, int32_t start_port = -1,
                        const std::string& listen_ip = "127.0.0.1");
    ~MediaBench();

    struct Leg {
        CCallPoolObject* call = nullptr;
        int32_t port = -1;
        std::unique_ptr<RtpPeer> peer;
    };

    EngineThread& Engine() { return engine_; }
    RecordingMediaLib& Lib() { return *lib_; }
    void Run(const std::function<void()>& fn) { engine_.Run(fn); }
    // Waits until every media thread has run the given number of further
    // 10 ms steps: media time, which a loaded machine stretches along with
    // the work that the steps do. False when that takes more than 30 s.
    bool WaitSteps(int steps);
    // The latest any media thread has handled a tick so far, in ms: a late
    // tick is caught up at once, so steps that should be 10 ms apart may run
    // back to back by up to this much.
    double MaxTickLatenessMs();
    // Holds every media thread for a while, as a busy machine that does not
    // run them would: a signal to each, whose handler sleeps. Returns at once.
    void HoldMediaThreads(std::chrono::milliseconds hold);
    // Returns once every media thread has handled the commands sent to it
    // before (settings such as digit detection are posted without waiting),
    // and the engine thread the events the media threads posted meanwhile.
    void Sync();
    // A session of one call (so that it runs on a media thread) whose
    // start-up silence has gone out: the peer hears nothing more from it
    // until something is played or bridged to it.
    CSessionPoolObject* Settle(CCallPoolObject* call, int32_t session_id);

    // A call with its ports, its audio started towards a new peer in the
    // codec (payload type of the codec, telephone events as given).
    Leg MakeLeg(int32_t call_id, int32_t codec, int32_t event_payload_type = 101);
    // A session with the calls in it.
    CSessionPoolObject* Bridge(const std::vector<CCallPoolObject*>& calls, int32_t session_id = 1);

  private:
    EngineThread engine_;
    std::unique_ptr<RecordingMediaLib> lib_;
};

}  // namespace kiv::test
