// In-process cost of call signalling: no socket, no thread hop, no media.
//  BM_BridgedCallSetup  one bridged call set up: the caller's INVITE with an
//                       offer, the host dialling the second leg, that leg's
//                       200 with SDP and the layer's ACK, the host answering
//                       the caller (180 and 200 with the SDP answer), the
//                       caller's ACK. The far ends' side (formatting their
//                       messages, reading what they need) is inside the
//                       figure; removing the two calls afterwards is not.
//  BM_SdpWriteRead      one SDP offer written and read back (address, port,
//                       codec list) by a call's SDP side.
// With --instructions-call N or --instructions-sdp N the program runs N of
// the one or the other outside the benchmark library, for callgrind
// (--toggle-collect on OneBridgedCall or OneSdpWriteRead).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/media/AudioCodecList.h"
#include "engine/media/VideoCodecList.h"
#include "engine/sip/KivSIPLayerLib.h"
#include "engine/sip/PacketBuildSDP.h"
#include "engine/sip/SIPCallPool.h"
#include "engine/sip/SIPLayerLibImpl.h"
#include "engine/sip/SIPLayerObject.h"

namespace {

constexpr uint32_t kLoopback = 0x0100007fu;
constexpr uint16_t kCallerPort = 5070;
constexpr uint16_t kFarPort = 5080;

// Keeps the texts the far ends answer to: the INVITE of the second leg and
// the 200 to the caller.
class CallTransport : public kiv::SipTransport {
  public:
    void SendTo(const void* data, int32_t length, uint32_t, uint16_t) override {
        const char* text = static_cast<const char*>(data);
        bytes += length;
        if (length > 7 && std::strncmp(text, "INVITE ", 7) == 0) far_invite.assign(text, length);
        if (length > 12 && std::strncmp(text, "SIP/2.0 200 ", 12) == 0) answer.assign(text, length);
    }
    std::string far_invite;
    std::string answer;
    int64_t bytes = 0;
};

// Media that always works and does nothing: the figure is the signalling's.
class SignallingOnlyMedia : public kiv::SipMediaBridge {
  public:
    int32_t Start(int32_t, const char*, int32_t) override { return 0; }
    void Stop() override {}
    void ReleaseCallMedia(int32_t) override {}
    void SuspendMediaChecks(int32_t) override {}
    void ResumeMediaChecks(int32_t) override {}
    int32_t GetErrorCode() const override { return 0; }
    bool CreateCallMedia(int32_t) override { return true; }
    bool OpenCallPorts(int32_t call_id, bool, int32_t* audio, int32_t* video) override {
        *audio = 20000 + 2 * (call_id % 10000);
        *video = -1;
        return true;
    }
};

// The host: dials the second leg for each caller and answers the caller
// once that leg answers.
class BridgeHost : public CKivSIPLayerLib {
  public:
    void OnIncomingCallDirect(int32_t call_id, const char*, const char*, const char*, const char*,
                              const char*, const char*, const char*, int32_t) override {
        caller = call_id;
        far = layer->DialCallToURI("<sip:bridge@127.0.0.1>", "<sip:far@127.0.0.1:5080>",
                                   "<sip:far@127.0.0.1:5080>", "", "", "23", "", 30);
        impl->AddCall(far);  // as the interface does for a dialled call
    }
    void OnCallConnected(int32_t call_id) override {
        if (call_id == far) layer->AcceptCall(caller, "23", "", "", "", 30);
    }
    void OnIncomingCallConnected(int32_t) override { ++connected; }

    CSIPLayerObject* layer = nullptr;
    CSIPLayerLibImpl* impl = nullptr;
    int32_t caller = -1;
    int32_t far = -1;
    int64_t connected = 0;
};

// A header line's value in a message text ("" when absent).
std::string Header(const std::string& text, const char* name) {
    const std::string key = std::string("\r\n") + name + ": ";
    const size_t at = text.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return text.substr(start, text.find("\r\n", start) - start);
}

class BridgeBench {
  public:
    BridgeBench() : impl_(&host_) {
        layer_ = impl_.Layer();
        host_.layer = layer_;
        host_.impl = &impl_;
        layer_->Services().media = std::make_unique<SignallingOnlyMedia>();
        layer_->SetSink(&impl_);
        layer_->SetTransport(&transport_);
        layer_->StoreListenSettings("127.0.0.1", "127.0.0.1", 5060, "");
    }

    // One bridged call from the caller's INVITE to its ACK.
    __attribute__((noinline)) void OneBridgedCall() {
        const long n = ++count_;
        std::snprintf(text_, sizeof text_,
                      "INVITE sip:service@127.0.0.1:5060 SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-%ld-1;rport\r\n"
                      "From: \"Caller\" <sip:alice@127.0.0.1:5070>;tag=c%ld\r\n"
                      "To: <sip:service@127.0.0.1:5060>\r\n"
                      "Call-ID: %ld-bridge@127.0.0.1\r\n"
                      "CSeq: 1 INVITE\r\n"
                      "Contact: <sip:alice@127.0.0.1:5070>\r\n"
                      "Max-Forwards: 70\r\nUser-Agent: bench\r\n"
                      "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s",
                      n, n, n, static_cast<int>(std::strlen(kOffer)), kOffer);
        layer_->OnDatagram(text_, kLoopback, kCallerPort);

        // The second leg answers.
        const std::string& invite = transport_.far_invite;
        std::snprintf(text_, sizeof text_,
                      "SIP/2.0 200 OK\r\nVia: %s\r\nFrom: %s\r\nTo: %s;tag=far%ld\r\n"
                      "Call-ID: %s\r\nCSeq: %s\r\nContact: <sip:far@127.0.0.1:5080>\r\n"
                      "Content-Type: application/sdp\r\nContent-Length: %d\r\n\r\n%s",
                      Header(invite, "Via").c_str(), Header(invite, "From").c_str(),
                      Header(invite, "To").c_str(), n, Header(invite, "Call-ID").c_str(),
                      Header(invite, "CSeq").c_str(), static_cast<int>(std::strlen(kAnswer)),
                      kAnswer);
        layer_->OnDatagram(text_, kLoopback, kFarPort);

        // The caller acknowledges the 200 it got.
        const std::string to = Header(transport_.answer, "To");
        std::snprintf(text_, sizeof text_,
                      "ACK sip:service@127.0.0.1:5060 SIP/2.0\r\n"
                      "Via: SIP/2.0/UDP 127.0.0.1:5070;branch=z9hG4bK-%ld-2;rport\r\n"
                      "From: \"Caller\" <sip:alice@127.0.0.1:5070>;tag=c%ld\r\n"
                      "To: %s\r\nCall-ID: %ld-bridge@127.0.0.1\r\nCSeq: 1 ACK\r\n"
                      "Max-Forwards: 70\r\nContent-Length: 0\r\n\r\n",
                      n, n, to.c_str(), n);
        layer_->OnDatagram(text_, kLoopback, kCallerPort);
    }

    // Both calls out of the pool, so that every call meets the same tables.
    void RemoveCalls() {
        CSIPCallPool* pool = layer_->CallPool();
        pool->Remove(pool->FindById(host_.caller));
        pool->Remove(pool->FindById(host_.far));
    }

    int64_t Connected() const { return host_.connected; }
    int64_t Count() const { return count_; }

  private:
    static constexpr const char* kOffer =
        "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 30000 RTP/AVP 8 0 101\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:0 PCMU/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=sendrecv\r\n";
    static constexpr const char* kAnswer =
        "v=0\r\no=far 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
        "m=audio 31000 RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\n"
        "a=rtpmap:101 telephone-event/8000\r\na=fmtp:101 0-16\r\na=sendrecv\r\n";

    BridgeHost host_;
    CSIPLayerLibImpl impl_;
    CSIPLayerObject* layer_ = nullptr;
    CallTransport transport_;
    char text_[4096];
    int64_t count_ = 0;
};

__attribute__((noinline)) size_t OneSdpWriteRead(CPacketBuildSDP& sdp, const CAudioCodecList& audio,
                                                 const CVideoCodecList& video) {
    kiv::SipArena arena;
    const char* text =
        sdp.BuildSDP("alice", "sendrecv", "127.0.0.1", "127.0.0.1", 30000, -1, audio, video, arena);
    if (!text) return 0;
    const CPacketBuildSDP::SdpParse parse = sdp.ParseSDP(text, arena);
    if (!parse) return 0;
    CAudioCodecList read;
    const int32_t events = sdp.ReadAudioCodecList(0, read);
    return sdp.GetConnectionAddress().size() + static_cast<size_t>(sdp.GetAudioPort(0)) +
           static_cast<size_t>(read.GetCount()) + static_cast<size_t>(events);
}

void BM_BridgedCallSetup(benchmark::State& state) {
    BridgeBench bench;
    for (auto _ : state) {
        bench.OneBridgedCall();
        state.PauseTiming();
        bench.RemoveCalls();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations());
    if (bench.Connected() != bench.Count()) state.SkipWithError("a call was not bridged");
}
BENCHMARK(BM_BridgedCallSetup);

void BM_SdpWriteRead(benchmark::State& state) {
    CPacketBuildSDP sdp;
    CAudioCodecList audio;
    audio.SetFromDigitString("23");
    CVideoCodecList video;
    for (auto _ : state) benchmark::DoNotOptimize(OneSdpWriteRead(sdp, audio, video));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdpWriteRead);

// N runs of one of the two, for an instruction count.
int RunForInstructions(const char* which, long n) {
    if (std::strcmp(which, "--instructions-call") == 0) {
        BridgeBench bench;
        for (long i = 0; i < n; ++i) {
            bench.OneBridgedCall();
            bench.RemoveCalls();
        }
        std::printf("bridged calls %ld, connected %ld\n", n, static_cast<long>(bench.Connected()));
        return bench.Connected() == n ? 0 : 1;
    }
    CPacketBuildSDP sdp;
    CAudioCodecList audio;
    audio.SetFromDigitString("23");
    CVideoCodecList video;
    size_t sum = 0;
    for (long i = 0; i < n; ++i) sum += OneSdpWriteRead(sdp, audio, video);
    std::printf("sdp write and read %ld (%zu)\n", n, sum);
    return sum != 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strncmp(argv[1], "--instructions-", 15) == 0)
        return RunForInstructions(argv[1], std::atol(argv[2]));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
